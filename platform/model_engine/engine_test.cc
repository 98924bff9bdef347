#include "platform/model_engine/engine.h"

#include <gtest/gtest.h>

namespace platform::model_engine {
namespace {

TEST(LoopbackCheck, AcceptsOnlyHttpOnALoopbackHost) {
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:8080/v1", true},
      {"http://127.0.0.1/v1", true},
      {"http://127.255.255.254:1/", true},  // all of 127.0.0.0/8
      {"http://127.0.0.2", true},
      {"http://[::1]:8080/v1", true},
      {"http://localhost:11434/v1", true},
      {"http://LocalHost:11434/v1", true},
      {"HTTP://127.0.0.1:8080/v1", true},  // the scheme is not case-sensitive
      {"http://user:pw@127.0.0.1:8080/v1", true},
      {"https://127.0.0.1:8080/v1", false},  // only plain http
      {"ftp://127.0.0.1/", false},
      {"http://128.0.0.1/", false},
      {"http://10.0.0.1:8080/v1", false},
      {"http://0.0.0.0:8080/v1", false},
      {"http://[::]:8080/", false},
      {"http://[::ffff:127.0.0.1]:8080/", false},
      {"http://[::2]/", false},
      {"http://127.0.0.1.example:8080/", false},  // a name that merely starts like one
      {"http://localhost.example/", false},
      {"http://example.localhost/", false},
      {"http://127.0.0.1@10.0.0.1/", false},  // user information is not the host
      {"http://10.0.0.1#@127.0.0.1/", false},
      {"http://127.1/", true},  // numeric forms libcurl reads as 127.0.0.1
      {"http://2130706433/", true},
      {"http://0x7f000001/", true},
      {"http://167772161/", false},  // 10.0.0.1
      {"127.0.0.1:8080", false},     // no scheme
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLoopbackUrl(c.url), c.accepted) << c.url;
  }
}

}  // namespace
}  // namespace platform::model_engine
