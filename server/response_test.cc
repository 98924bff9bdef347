/*
 * Compares the produced bytes with literal text, so a change in header order, spacing or line
 * endings fails here too. No connection is opened; the functions are called directly.
 */
#include "server/response.h"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(ResponseBytes, FramesTheBodyWithItsLength) {
  struct Case {
    int status;
    platform::json::Value value;
    // The complete response. In the first case the writer escapes the solidus, so {"a":"x\/y"}
    // counts 12 bytes, not 11.
    std::string bytes;
  } cases[] = {
      {200,
       {{"a", "x/y"}},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n"
       "Connection: close\r\n\r\n{\"a\":\"x\\/y\"}"},
      {401, errorBody("unauthorized", "unauthorized"),
       "HTTP/1.1 401 Error\r\nContent-Type: application/json\r\nContent-Length: 58\r\n"
       "Connection: "
       "close\r\n\r\n{\"error\":{\"message\":\"unauthorized\",\"code\":\"unauthorized\"}}"},
      {404, errorBody("not found", "not_found"),
       "HTTP/1.1 404 Error\r\nContent-Type: application/json\r\nContent-Length: 52\r\n"
       "Connection: close\r\n\r\n{\"error\":{\"message\":\"not found\",\"code\":\"not_found\"}}"},
      {503, platform::json::Value::array(),
       "HTTP/1.1 503 Error\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
       "Connection: close\r\n\r\n[]"},
      // A string that is not UTF-8 cannot be written: the body is empty.
      {500,
       {{"a", "\xff"}},
       "HTTP/1.1 500 Error\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
       "Connection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(responseBytes(c.status, c.value), c.bytes);
  }
}

TEST(ResponseBytes, StreamsAndInterimAnswersHaveTheirOwnHeads) {
  EXPECT_EQ(streamHead(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            "Connection: close\r\n\r\n");
  // With each CR LF counted: 17 for the status line, 33, 25 and 19 for the headers, 2 for the
  // empty line.
  EXPECT_EQ(streamHead().size(), 96u);
  EXPECT_EQ(continueBytes(), "HTTP/1.1 100 Continue\r\n\r\n");
}

TEST(ResponseBytes, CountsBytesNotCharacters) {
  // The text is 3 code points but 10 bytes in UTF-8: 2 for the accented letter and 4 for each
  // regional indicator. The 8 bytes of {"t":""} around it make 18.
  auto bytes = responseBytes(200, {{"t", "\u00e9\U0001F1EB\U0001F1F7"}});
  EXPECT_NE(bytes.find("Content-Length: 18\r\n"), std::string::npos) << bytes;
}

}  // namespace
}  // namespace server
