/*
 * Checks how a request is cut from bytes, whole and in pieces, and what is done after each read.
 * Literal tables pin down parse(); the piecewise test then takes parse() as its reference, so a
 * change to parse() also shifts what RequestReader must return. The last test feeds a reader, asks
 * afterRead() for the next action and then takes the request out, in that order.
 */
#include "server/request.h"

#include <gtest/gtest.h>

#include "server/exchange.h"

namespace server {
namespace {

using Headers = std::map<std::string, std::string>;

// Each row pairs a buffer with the request that parse() must cut from it. A length that cannot be
// used counts as zero, so such a row still yields a request, with an empty body, instead of
// waiting for more bytes. For example, 9223372036854775808 is one above the largest signed 64-bit
// value, so the body is empty although "abc" follows. The header map still holds the value as it
// was sent.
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
    // The lines below dereference the request, so a row without one ends the whole test here; the
    // later checks only record a failure and go on.
    ASSERT_TRUE(request) << c.name;
    EXPECT_EQ(request->method, c.method) << c.name;
    EXPECT_EQ(request->path, c.path) << c.name;
    // Whole maps are compared, so a header too many fails the row just as a missing one does.
    EXPECT_EQ(request->headers, c.headers) << c.name;
    EXPECT_EQ(request->body, c.body) << c.name;
  }
}

// parse() answers none both for bytes that may still grow into a request and for a head that no
// later byte can repair. In the last row 9223372036854775807 still fits a signed 64-bit integer,
// so unlike the next higher number it counts as a length, and three body bytes fall short of it.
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

// The cut falls in turn inside the request line, the header, the terminator and the body. Even the
// longest prefix, which ends in "bod", gives nothing, because four body bytes were announced.
TEST(Parse, FindsNothingInAnyPrefixOfARequest) {
  std::string whole = "POST /v1/chat/completions HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody";
  for (std::size_t n = 0; n < whole.size(); ++n) {
    EXPECT_FALSE(parse(std::string_view(whole).substr(0, n))) << n;
  }
  // The uncut bytes do parse, which shows that the prefixes failed only for want of bytes.
  auto request = parse(whole);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body, "body");
}

// Fed in pieces, the reader finds the request that parse() finds in the
// whole, at the same byte, and hands it over once.
TEST(RequestReader, AgreesWithParseWhateverThePieces) {
  // Two Content-Length lines give the later value, 4, so that body is "abcd". In the last two rows
  // no header is named exactly "content-length": one name ends in a blank, one line has no colon,
  // and "X: Content-Length: 3" is split at its first colon. Their bodies are therefore empty and
  // the requests are complete at the end of the head.
  const std::string requests[] = {
      "GET /v1/models HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\n0123456789",
      "POST /p\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nabcdef",
      "POST /p HTTP/1.1\r\nContent-Length: -3\r\n\r\nabc",
      "POST /p HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc",
      "G\r\n\r\nGET / HTTP/1.1\r\n\r\n",            // a first head that is never readable
      "GET / HTTP/1.1\r\nX: \xff\r\n\r\n",          // nor one that is not UTF-8
      "GET / HTTP/1.1\r\n\r\r\n\r\n",               // a terminator that starts twice
      "GET / HTTP/1.1\r\nContent-Length: 1\r\n\r",  // never complete
      // The length is found as the header map would hold it.
      "POST /p\r\ncontent-LENGTH: 3\r\nX: y\r\n\r\nabcd",
      "POST /p\r\nContent-Length:\u3000 2 \u3000\r\n\r\nabc",
      "POST /p\r\nContent-Length: 1\r\nCont\u00e9nt-Length: 3\r\n\r\nabc",
      "POST /p\r\nContent-Length : 3\r\nContent-Length 2\r\n\r\nabc",
      "POST /p\r\nX: Content-Length: 3\r\n\r\nabc",
  };
  for (const auto& whole : requests) {
    // Pieces of 1 to 3 bytes are shorter than the four-byte terminator, so it always straddles
    // appends and the reader has to search back into bytes it already holds. A piece of 1000
    // exceeds every request here and delivers it in one append.
    for (std::size_t piece : {1u, 2u, 3u, 4u, 7u, 1000u}) {
      SCOPED_TRACE(testing::Message() << whole << " in pieces of " << piece);
      RequestReader reader;
      std::optional<Request> found;
      std::size_t foundAt = 0;
      for (std::size_t at = 0; at < whole.size(); at += piece) {
        reader.append(std::string_view(whole).substr(at, piece));
        // The last piece may be short: the first request has 36 bytes, so in pieces of 7 the final
        // append brings 1 byte and the count is 36, not 42.
        std::size_t received = std::min(whole.size(), at + piece);
        EXPECT_EQ(reader.received(), received);
        // take() is tried after every append, also once the request is out, so a second handover
        // would be caught by the assertion.
        if (auto taken = reader.take()) {
          ASSERT_FALSE(found) << "handed over twice";
          found = std::move(taken);
          foundAt = received;
        }
      }
      // The first prefix that parse() completes is where the reader completed.
      std::optional<Request> expected;
      std::size_t expectedAt = 0;
      // parse() is tried at the same piece boundaries as the reader, which makes the two positions
      // comparable. The request with length 5 is complete after 44 bytes, so pieces of 3 find it
      // at 45 and pieces of 7 at 49. A request that never completes leaves by the break, with
      // `expected` still empty.
      for (std::size_t at = piece; !expected; at += piece) {
        std::size_t end = std::min(whole.size(), at);
        expected = parse(std::string_view(whole).substr(0, end));
        expectedAt = end;
        if (end == whole.size()) break;
      }
      ASSERT_EQ(found.has_value(), expected.has_value());
      // Both found nothing, so there are no fields to compare.
      if (!found) continue;
      EXPECT_EQ(foundAt, expectedAt);
      EXPECT_EQ(found->method, expected->method);
      EXPECT_EQ(found->path, expected->path);
      EXPECT_EQ(found->headers, expected->headers);
      EXPECT_EQ(found->body, expected->body);
    }
  }
}

// The two answers are independent. A head that asks to continue but gives no length is complete at
// once, so the reader waits for nothing and yet still reports the question. Of two Expect lines
// the later decides, even when it withdraws the earlier one.
TEST(RequestReader, TellsWhenTheHeadAsksToContinue) {
  struct Case {
    const char* name;
    std::string head;
    bool waits, asks;
  } cases[] = {
      {"asked, body to come",
       "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n", true, true},
      {"asked in capitals", "POST / HTTP/1.1\r\nEXPECT: 100-CONTINUE\r\nContent-Length: 3\r\n\r\n",
       true, true},
      {"something else expected", "POST / HTTP/1.1\r\nExpect: x\r\nContent-Length: 3\r\n\r\n", true,
       false},
      {"asked with no body to come", "POST / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n", false,
       true},
      {"not asked", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\n", true, false},
      {"asked, then something else",
       "POST / HTTP/1.1\r\nExpect: 100-continue\r\nexpect: x\r\nContent-Length: 3\r\n\r\n", true,
       false},
      {"asked with blanks around",
       "POST / HTTP/1.1\r\nExpect:  100-Continue \r\nContent-Length: 3\r\n\r\n", true, true},
  };
  for (const auto& c : cases) {
    // A reader serves one request and its stage never goes back to the head, so every row needs a
    // fresh one.
    RequestReader reader;
    reader.append(c.head);
    EXPECT_EQ(reader.waitsForBody(), c.waits) << c.name;
    EXPECT_EQ(reader.asksToContinue(), c.asks) << c.name;
  }
}

// A head of many headers that arrives a few bytes at a time is read once,
// not once per piece: this would take hours if each piece read it all again.
TEST(RequestReader, ReadsAHugeHeadOnce) {
  std::string head = "POST /v1/chat/completions HTTP/1.1\r\n";
  while (head.size() < 7'000'000) head += "X-Filler: some value here\r\n";
  // The length stands in the last line, after some 259,000 filler lines of 27 bytes, so finding it
  // takes a pass over the entire head.
  head += "Content-Length: 2\r\n\r\n";
  RequestReader reader;
  // Ten bytes at a time makes about 700,000 appends, nearly all of which end without a terminator.
  for (std::size_t at = 0; at < head.size(); at += 10) {
    reader.append(std::string_view(head).substr(at, 10));
  }
  EXPECT_TRUE(reader.waitsForBody());
  reader.append("ok");
  auto request = reader.take();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body, "ok");
  // All filler lines share one name, so the map holds a single entry for them.
  EXPECT_EQ(request->headers.at("x-filler"), "some value here");
}

// The rows expect a complete request to be handed over whatever the status and size. Only an
// incomplete one is judged further: it reads on while the connection is open and at most
// maxBufferedBytes have arrived, and is cancelled otherwise.
TEST(ReadStep, LooksForTheRequestBeforeTheEndTheErrorAndTheLimit) {
  using Action = ReadOutcome;
  std::string complete = "GET / HTTP/1.1\r\n\r\n";
  std::string incomplete = "GET / HTTP/1.1\r\n";
  // A run of "x" holds no terminator, so the reader stays in the head at any size.
  auto filler = [](std::size_t n) { return std::string(n, 'x'); };
  // A complete request of up to the limit plus one more read.
  std::string head = "POST / HTTP/1.1\r\nContent-Length: ";
  // A buffer exactly at the limit may still read once more, so a request can grow to 8388608 +
  // 1048576 = 9437184 bytes before it is judged.
  std::size_t total = maxBufferedBytes + maxReadBytes;
  // The 11 stands for the seven digits of the length and the four bytes of the terminator. The
  // text before the digits has 33 bytes, so the length is 9437184 - 33 - 11 = 9437140. An
  // eight-digit length would leave the filler one byte short and the request incomplete.
  std::string largest = head + std::to_string(total - head.size() - 11) + "\r\n\r\n";
  largest += filler(total - largest.size());
  // Pins the sum of the two limits; when it changes, the digit count assumed above has to be
  // checked again.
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
    // afterRead() has to come before take(), because a reader whose request was taken no longer
    // counts as complete. The take() that follows also shows that the decision left the request in
    // the reader.
    EXPECT_EQ(afterRead(reader, c.status), c.action) << c.name;
    EXPECT_EQ(reader.take().has_value(), c.action == Action::handOver) << c.name;
  }
}

}  // namespace
}  // namespace server
