#include "server/cli.h"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(Port, ReadsTheDecimalFormsAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"8080", 8080},   // plain
      {"+8080", 8080},  // a leading plus sign
      {"08080", 8080},  // leading zeros
      {"0000000008080", 8080},
      {"65535", 65535},  // the largest port
      {"0", 0},          // the system chooses
      {"-0", 0},         // after a minus only zero fits
      {"-000", 0},
      {"65536", std::nullopt},  // refused, never wrapped
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"80a", std::nullopt},
      {"a80", std::nullopt},
      {"+", std::nullopt},  // a lone sign
      {"-", std::nullopt},
      {"", std::nullopt},
      {"80 80", std::nullopt},  // a blank inside
      {" 8080", std::nullopt},
      {"8080 ", std::nullopt},
      {"++8080", std::nullopt},  // one sign at most
      {"+-8080", std::nullopt},
      {"0x50", std::nullopt},
      {"８０", std::nullopt},  // digits other than ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsePort(c.text), c.port) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace server
