#include "server/request.h"

#include <gtest/gtest.h>

#include "server/exchange.h"

namespace server {
namespace {

using Headers = std::map<std::string, std::string>;

TEST(Parse, CutsOutTheRequest) {
  struct Case {
    const char* name;
    std::string buffer;
    std::string method, path;
    Headers headers;
    std::string body;
  } cases[] = {
      {"a plain GET",
       "GET /v1/models HTTP/1.1\r\nHost: x\r\n\r\n",
       "GET",
       "/v1/models",
       {{"host", "x"}},
       ""},
      {"runs of blanks and a query",
       "GET   /v1/models?a=b&c   HTTP/1.1\r\n\r\n",
       "GET",
       "/v1/models",
       {},
       ""},
      {"blanks around the request line", "  GET /x  \r\n\r\n", "GET", "/x", {}, ""},
      {"a target that starts with a question mark", "GET ?q HTTP/1.1\r\n\r\n", "GET", "", {}, ""},
      {"no protocol version", "get /models\r\n\r\n", "get", "/models", {}, ""},
      {"extra pieces after the version", "GET /a HTTP/1.1 junk\r\n\r\n", "GET", "/a", {}, ""},
      {"no decoding and no trimmed solidus",
       "GET /v1/models%2F/ HTTP/1.1\r\n\r\n",
       "GET",
       "/v1/models%2F/",
       {},
       ""},
      {"the body is exactly Content-Length bytes",
       "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\n0123456789",
       "POST",
       "/p",
       {{"content-length", "5"}},
       "01234"},
      {"a second request is never read",
       "POST /p HTTP/1.1\r\nContent-Length: 2\r\n\r\nabGET /q HTTP/1.1\r\n\r\n",
       "POST",
       "/p",
       {{"content-length", "2"}},
       "ab"},
      {"the name in capitals counts",
       "POST /p\r\nCONTENT-LENGTH: 3\r\n\r\nabcdef",
       "POST",
       "/p",
       {{"content-length", "3"}},
       "abc"},
      {"a blank before the colon is part of the name",
       "POST /p\r\nContent-Length : 3\r\n\r\nabc",
       "POST",
       "/p",
       {{"content-length ", "3"}},
       ""},
      {"a plus sign counts",
       "POST /p\r\nContent-Length: +2\r\n\r\nabc",
       "POST",
       "/p",
       {{"content-length", "+2"}},
       "ab"},
      {"letters are no length",
       "POST /p\r\nContent-Length: five\r\n\r\nabc",
       "POST",
       "/p",
       {{"content-length", "five"}},
       ""},
      {"digits then letters are no length",
       "POST /p\r\nContent-Length: 2a\r\n\r\nabc",
       "POST",
       "/p",
       {{"content-length", "2a"}},
       ""},
      {"a blank inside digits is no length",
       "POST /p\r\nContent-Length: 1 2\r\n\r\nabc",
       "POST",
       "/p",
       {{"content-length", "1 2"}},
       ""},
      {"beyond the signed 64-bit range is no length",
       "POST /p\r\nContent-Length: 9223372036854775808\r\n\r\nabc",
       "POST",
       "/p",
       {{"content-length", "9223372036854775808"}},
       ""},
      {"a negative length counts as none",
       "POST /p\r\nContent-Length: -5\r\n\r\nabc",
       "POST",
       "/p",
       {{"content-length", "-5"}},
       ""},
      {"the most negative length counts as none",
       "POST /p\r\nContent-Length: -9223372036854775808\r\n\r\nabc",
       "POST",
       "/p",
       {{"content-length", "-9223372036854775808"}},
       ""},
      {"minus zero is zero",
       "POST /p\r\nContent-Length: -0\r\n\r\nabc",
       "POST",
       "/p",
       {{"content-length", "-0"}},
       ""},
      {"values are trimmed of blanks and tabs, not of other characters",
       "GET /\r\nA: \t x y \u00a0\r\nB:\x0b"
       "z\r\n\r\n",
       "GET",
       "/",
       {{"a", "x y"},
        {"b",
         "\x0b"
         "z"}},
       ""},
      {"a line without a colon is skipped",
       "GET /\r\nnocolon\r\nA: 1\r\n\r\n",
       "GET",
       "/",
       {{"a", "1"}},
       ""},
      {"the later of two names wins, in any mix of capitals",
       "GET /\r\nX-A: 1\r\nx-a: 2\r\n\r\n",
       "GET",
       "/",
       {{"x-a", "2"}},
       ""},
      {"an empty name is kept", "GET /\r\n: v\r\n\r\n", "GET", "/", {{"", "v"}}, ""},
      {"only the first colon splits",
       "GET /\r\nHost: a:1\r\n\r\n",
       "GET",
       "/",
       {{"host", "a:1"}},
       ""},
      {"names are lower-cased beyond ASCII",
       "GET /\r\n\u00c4rger: 1\r\n\r\n",
       "GET",
       "/",
       {{"\u00e4rger", "1"}},
       ""},
      {"a lone LF stays inside a value",
       "GET /\r\nA: x\ny\r\n\r\n",
       "GET",
       "/",
       {{"a", "x\ny"}},
       ""},
      {"a tab is no separator in the request line",
       "GET\t/ HTTP/1.1 /b\r\n\r\n",
       "GET\t/",
       "HTTP/1.1",
       {},
       ""},
      {"a body that is not UTF-8 is carried as bytes",
       "POST /p\r\nContent-Length: 2\r\n\r\n\xff\xfe",
       "POST",
       "/p",
       {{"content-length", "2"}},
       "\xff\xfe"},
  };
  for (const auto& c : cases) {
    auto request = parse(c.buffer);
    ASSERT_TRUE(request) << c.name;
    EXPECT_EQ(request->method, c.method) << c.name;
    EXPECT_EQ(request->path, c.path) << c.name;
    EXPECT_EQ(request->headers, c.headers) << c.name;
    EXPECT_EQ(request->body, c.body) << c.name;
  }
}

TEST(Parse, FindsNothingUntilTheRequestIsCompleteAndReadable) {
  struct Case {
    const char* name;
    std::string buffer;
  } cases[] = {
      {"empty", ""},
      {"a head without its end", "GET / HTTP/1.1\r\nHost: x\r\n"},
      {"a head ended by LF LF", "GET / HTTP/1.1\nHost: x\n\n"},
      {"a head ended by CR CR", "GET / HTTP/1.1\r\r"},
      {"a one-word request line", "GET\r\n\r\n"},
      {"a request line of blanks", "   \r\nHost: x\r\n\r\n"},
      {"an empty request line", "\r\n\r\n"},
      {"a head that is not UTF-8", "GET /\xff HTTP/1.1\r\n\r\n"},
      {"fewer body bytes than the length", "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabc"},
      {"the largest length", "POST /\r\nContent-Length: 9223372036854775807\r\n\r\nabc"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse(c.buffer)) << c.name;
  }
}

TEST(Parse, FindsNothingInAnyPrefixOfARequest) {
  std::string whole = "POST /v1/chat/completions HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody";
  for (std::size_t n = 0; n < whole.size(); ++n) {
    EXPECT_FALSE(parse(std::string_view(whole).substr(0, n))) << n;
  }
  auto request = parse(whole);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body, "body");
}

TEST(ReadStep, LooksForTheRequestBeforeTheEndTheErrorAndTheLimit) {
  using Action = ReadOutcome::Action;
  std::string complete = "GET / HTTP/1.1\r\n\r\n";
  std::string incomplete = "GET / HTTP/1.1\r\n";
  auto filler = [](std::size_t n) { return std::string(n, 'x'); };
  // A complete request of up to the limit plus one more read.
  std::string head = "POST / HTTP/1.1\r\nContent-Length: ";
  std::size_t total = maxBufferedBytes + maxReadBytes;
  std::string largest = head + std::to_string(total - head.size() - 11) + "\r\n\r\n";
  largest += filler(total - largest.size());
  ASSERT_EQ(largest.size(), 9437184u);
  using enum ReadStatus;
  struct Case {
    const char* name;
    std::string buffer;
    ReadStatus status;
    Action action;
  } cases[] = {
      {"a complete request", complete, open, Action::handOver},
      {"with the end of sending", complete, peerFinished, Action::handOver},
      {"with an error", complete, failed, Action::handOver},
      {"incomplete", incomplete, open, Action::readMore},
      {"incomplete, peer finished", incomplete, peerFinished, Action::cancel},
      {"incomplete, an error", incomplete, failed, Action::cancel},
      {"incomplete, at the limit", filler(maxBufferedBytes), open, Action::readMore},
      {"incomplete, beyond the limit", filler(maxBufferedBytes + 1), open, Action::cancel},
      {"complete, a read beyond the limit", largest, open, Action::handOver},
  };
  for (const auto& c : cases) {
    RequestReader reader;
    reader.append(c.buffer);
    auto outcome = afterRead(reader, c.status);
    EXPECT_EQ(outcome.action, c.action) << c.name;
    EXPECT_EQ(outcome.request.has_value(), c.action == Action::handOver) << c.name;
  }
}

}  // namespace
}  // namespace server
