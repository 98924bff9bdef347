// Reading requests and answering them, against the real server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/test_support/running_server.h"
#include "server/test_support/server_process.h"

namespace server_testing {
namespace {

// The key the servers are started with and authorized() sends. Several requests below spell it out
// in their own text, so a change here has to be made there too.
constexpr const char* key = "s3cret-key";
// Compared byte for byte, so the order of the headers counts as well. The 62 is the length of the
// JSON text on the last line; a change to that text changes the number with it.
const std::string modelsOk =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 62\r\n"
    "Connection: close\r\n\r\n"
    R"({"object":"list","data":[],"unavailable_reason":"not_enabled"})";

// Builds a whole request head. `more` holds complete header lines, each with its own CR LF,
// because the last CR LF added here is the blank line that ends the head. A body is appended to
// the result by the caller.
std::string authorized(std::string requestLine, std::string more = "") {
  return requestLine + "\r\nAuthorization: Bearer " + key + "\r\n" + more + "\r\n";
}

// How requests are read, whatever the route: each answered request here asks for the model list
// with the right key, so the expected answer is the same and a difference can only come from the
// reading. The tests share one server process but open their own connections.
class Reading : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Started once, before the first test of the suite. The key has to be in its environment,
    // since a server without one answers 401 to these requests too.
    server_ = new RunningServer(startServer(SERVER_BIN, {{"VESSIK_AI_KEY", key}}));
  }
  static void TearDownTestSuite() { delete server_; }
  std::uint16_t port() { return server_->port(); }
  static RunningServer* server_;
};
RunningServer* Reading::server_ = nullptr;

TEST_F(Reading, OneBytePerReadIsAnsweredOnceTheLastByteHasArrived) {
  // A body of three bytes makes the single-byte reads cross from the head into the body; the byte
  // held back below is the "c".
  std::string request = authorized("GET /v1/models HTTP/1.1", "Content-Length: 3\r\n") + "abc";
  Client client(port());
  // Stops one short of the end: the last byte is sent only after the silence has been checked.
  for (std::size_t i = 0; i + 1 < request.size(); ++i) {
    ASSERT_TRUE(client.send(request.substr(i, 1)));
    // Wait until the server has taken the byte, so that every read holds one.
    auto deadline = std::chrono::steady_clock::now() + generous;
    while (client.unreadByServer() != 0) {
      // The deadline is set anew for each byte. An ASSERT leaves the test at once, so a server
      // that no longer reads fails here instead of keeping the loop running.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "the server stopped reading at " << i;
      std::this_thread::yield();
    }
  }
  // With the "c" missing the head is complete but the body holds two of its three bytes, so an
  // answer now would mean that Content-Length was not waited for.
  EXPECT_EQ(client.receiveAll(milliseconds(0)), "");  // nothing answered yet
  EXPECT_FALSE(client.closedByServer());
  client.send(request.substr(request.size() - 1));
  EXPECT_EQ(client.receiveAll(), modelsOk);
}

// The interim answer is due only while the body is missing after the read that completed the head.
// The two spellings differ in case alone, so the value has to be compared without regard to case.
TEST_F(Reading, AHeadThatAsksWhetherToSendItsBodyIsToldToContinue) {
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  for (const char* expect : {"100-continue", "100-Continue"}) {
    SCOPED_TRACE(expect);
    Client client(port());
    ASSERT_TRUE(
        client.send(authorized("GET /v1/models HTTP/1.1",
                               "Expect: " + std::string(expect) + "\r\nContent-Length: 3\r\n")));
    // Takes exactly the interim bytes, so that receiveAll() below sees the final answer alone. The
    // body is sent after this, as a waiting client would do it.
    EXPECT_EQ(client.receive(interim.size()), interim);
    client.send("abc");
    EXPECT_EQ(client.receiveAll(), modelsOk);
  }
  // Asked with the body already there, or for nothing else, nothing comes in between.
  for (const std::string& more : {std::string("Expect: 100-continue\r\nContent-Length: 3\r\n"),
                                  std::string("Expect: 100-continue\r\n"),
                                  std::string("Expect: something\r\nContent-Length: 3\r\n")}) {
    SCOPED_TRACE(more);
    Client client(port());
    // The flags are read from the header text. The first row has a body and asks, the second asks
    // without a body, and the third has a body but expects something else.
    bool hasBody = more.find("Length") != std::string::npos;
    bool asks = more.find("100") != std::string::npos;
    // Only the first row sends "abc" along with the head, in one send, so the body is there when
    // the server looks. The second row's head is a complete request by itself, and the third row's
    // body is held back.
    ASSERT_TRUE(
        client.send(authorized("GET /v1/models HTTP/1.1", more) + (hasBody && asks ? "abc" : "")));
    if (hasBody && !asks) {
      // Not asked: the server waits for the body without a word.
      EXPECT_EQ(client.receiveAll(milliseconds(0)), "");
      // Completes the third row's request. The comparison below then also shows that no interim
      // answer was sent late, since it would stand before the status line.
      client.send("abc");
    }
    EXPECT_EQ(client.receiveAll(), modelsOk);
  }
}

TEST_F(Reading, WholeAnswersWhateverFollowsTheRequest) {
  // Only a head that announces five bytes; the rows append the body and what follows it. In the
  // second-request row "01234" is the whole body, and an answer to the request behind it would add
  // a 404 to the bytes compared.
  std::string request = authorized("GET /v1/models HTTP/1.1", "Content-Length: 5\r\n");
  struct Case {
    const char* name;
    std::string bytes;
    bool endSending;
  } cases[] = {
      {"the end of sending in the same read", authorized("GET /v1/models HTTP/1.1"), true},
      {"a body longer than Content-Length", request + "0123456789", false},
      {"a second request", request + "01234" + authorized("GET /nowhere HTTP/1.1"), false},
      // Unread input when the server closes would make the kernel reset the
      // connection, and the reset could destroy the answer on its way.
      {"a megabyte more than Content-Length", request + std::string(1 << 20, 'x'), false},
      {"a negative Content-Length counts as none",
       authorized("GET /v1/models HTTP/1.1", "Content-Length: -5\r\n") + "hello", false},
  };
  for (const auto& c : cases) {
    Client client(port());
    client.send(c.bytes);
    // Ends only the sending side, so the answer can still be received. The server may learn of the
    // end in the read that completes the request, which is why afterRead() looks for a complete
    // request before it looks at the status.
    if (c.endSending) client.shutdownSending();
    EXPECT_EQ(client.receiveAll(), modelsOk) << c.name;
    EXPECT_TRUE(client.closedByServer()) << c.name;
  }
}

// An unreadable request gets no error answer: to the server it is the same as one that has not
// fully arrived. Each row therefore checks for silence twice, before and after the client ends its
// sending.
TEST_F(Reading, NoAnswerWithoutACompleteReadableRequest) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a one-word request line", "GET\r\n\r\n"},
      {"a head ended by LF LF", "GET /v1/models HTTP/1.1\nAuthorization: Bearer s3cret-key\n\n"},
      {"a head that is not UTF-8", authorized("GET /v1/models\xff HTTP/1.1")},
      {"fewer body bytes than Content-Length",
       authorized("GET /v1/models HTTP/1.1", "Content-Length: 10\r\n") + "short"},
      {"nothing at all", ""},
  };
  for (const auto& c : cases) {
    Client client(port());
    client.send(c.bytes);
    // The server keeps reading until the peer has finished sending, then
    // closes without a word.
    EXPECT_EQ(client.receiveAll(milliseconds(0)), "") << c.name;
    // Still open at this point, so the silence is that of a server waiting for more and not of one
    // that has given up.
    EXPECT_FALSE(client.closedByServer()) << c.name;
    // The read now reports the end of the peer's sending, and without a complete request
    // afterRead() turns that into a cancel.
    client.shutdownSending();
    EXPECT_EQ(client.receiveAll(), "") << c.name;
    EXPECT_TRUE(client.closedByServer()) << c.name;
  }
}

TEST_F(Reading, MoreThanTheLimitWithoutARequestIsClosedUnanswered) {
  // The client does not end its sending in this test, so the close can only come from the size
  // limit. The 8392704 bytes are 4096 over it and contain no line end, so no head can be found in
  // them.
  Client client(port());
  // A head that never ends: the server gives up once it holds more than 8 MiB.
  client.send(std::string(8388608 + 4096, 'x'));
  EXPECT_EQ(client.receiveAll(), "");
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(Reading, ARequestOfExactlyTheLimitIsAnswered) {
  std::string head = authorized("GET /v1/models HTTP/1.1", "Content-Length: ");
  // Content-Length is the last header here; place the length before its CR LF.
  head = head.substr(0, head.size() - 2);
  // Leaves room for the seven digits of the length and the four bytes of CR LF CR LF. The head is
  // 75 bytes up to the number, so the body gets 8388608 - 75 - 7 - 4 = 8388522 bytes.
  std::size_t bodySize = 8388608 - head.size() - 7 - 4;
  std::string request = head + std::to_string(bodySize) + "\r\n\r\n";
  // The subtraction above took seven digits for granted. A length with another number of digits
  // would move the total off the limit, and the test would no longer check the boundary.
  ASSERT_EQ(std::to_string(bodySize).size(), 7u);
  request += std::string(bodySize, 'b');
  ASSERT_EQ(request.size(), 8388608u);
  // The limit itself is still allowed, since only more than that many received bytes without a
  // request ends the connection.
  EXPECT_EQ(exchange(port(), request), modelsOk);
}

// Access check and routing: the exact bytes of each answer.
class Answering : public testing::Test {
 protected:
  // Three servers that differ only in the key's variable: set to the test key, not given, and
  // given without a key. The last two are expected to behave alike.
  static void SetUpTestSuite() {
    withKey_ = new RunningServer(startServer(SERVER_BIN, {{"VESSIK_AI_KEY", key}}));
    withoutKey_ = new RunningServer(startServer(SERVER_BIN));
    emptyKey_ = new RunningServer(startServer(SERVER_BIN, {{"VESSIK_AI_KEY", ""}}));
  }
  static void TearDownTestSuite() {
    delete withKey_;
    delete withoutKey_;
    delete emptyKey_;
  }
  static RunningServer* withKey_;
  static RunningServer* withoutKey_;
  static RunningServer* emptyKey_;
};
RunningServer* Answering::withKey_ = nullptr;
RunningServer* Answering::withoutKey_ = nullptr;
RunningServer* Answering::emptyKey_ = nullptr;

// Bodies are compared as text, so the order of members and the absence of blanks are part of what
// is expected. The model list is also the body inside modelsOk, and the two have to change
// together.
const std::string unauthorized = R"({"error":{"message":"unauthorized","code":"unauthorized"}})";
const std::string notFound = R"({"error":{"message":"not found","code":"not_found"}})";
const std::string modelList = R"({"object":"list","data":[],"unavailable_reason":"not_enabled"})";

// The rows without a key on an unknown path and on the completion route get 401, which shows that
// routing has not been reached. The rest fix how the header is read: its name in any case, the
// scheme exactly as written with one blank behind it, and the last of several headers deciding.
TEST_F(Answering, TheAccessCheckComesFirst) {
  struct Case {
    const char* name;
    std::string request;
    // The reason phrase is "Error" for refusals of whatever status, so the number is what tells a
    // 401 from a 404.
    std::string statusLine, body;
  } cases[] = {
      {"the scheme and the key",
       "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer s3cret-key\r\n\r\n", "HTTP/1.1 200 OK",
       modelList},
      {"the header name in any case",
       "GET /v1/models HTTP/1.1\r\naUTHORIZATION: Bearer s3cret-key\r\n\r\n", "HTTP/1.1 200 OK",
       modelList},
      {"blanks after the key are trimmed",
       "GET /v1/models HTTP/1.1\r\nAuthorization:   Bearer s3cret-key  \t\r\n\r\n",
       "HTTP/1.1 200 OK", modelList},
      {"no authorization header", "GET /v1/models HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Error",
       unauthorized},
      {"the scheme in lower case",
       "GET /v1/models HTTP/1.1\r\nAuthorization: bearer s3cret-key\r\n\r\n", "HTTP/1.1 401 Error",
       unauthorized},
      {"two blanks after the scheme",
       "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer  s3cret-key\r\n\r\n", "HTTP/1.1 401 Error",
       unauthorized},
      {"the key alone", "GET /v1/models HTTP/1.1\r\nAuthorization: s3cret-key\r\n\r\n",
       "HTTP/1.1 401 Error", unauthorized},
      {"a wrong key", "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer s3cret-kez\r\n\r\n",
       "HTTP/1.1 401 Error", unauthorized},
      {"two headers, the later one wrong",
       "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer s3cret-key\r\nauthorization: Bearer "
       "x\r\n\r\n",
       "HTTP/1.1 401 Error", unauthorized},
      {"two headers, the later one right",
       "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer x\r\nAUTHORIZATION: Bearer "
       "s3cret-key\r\n\r\n",
       "HTTP/1.1 200 OK", modelList},
      {"no key on a path without a route", "GET /nowhere HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Error",
       unauthorized},
      {"no key on the completion route", "POST /v1/chat/completions HTTP/1.1\r\n\r\n",
       "HTTP/1.1 401 Error", unauthorized},
  };
  for (const auto& c : cases) {
    auto bytes = exchange(withKey_->port(), c.request);
    auto response = parseResponse(bytes);
    EXPECT_EQ(response.statusLine, c.statusLine) << c.name;
    EXPECT_EQ(response.body, c.body) << c.name;
  }
}

// A server without a key is closed to everyone, not open. The first two requests matter most: a
// header with the scheme and nothing behind it must not count as equal to the missing key.
TEST_F(Answering, WithoutAKeyEveryRequestIsRefused) {
  const char* requests[] = {
      "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer \r\n\r\n",
      "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer\r\n\r\n",
      "GET /v1/models HTTP/1.1\r\n\r\n",
      "POST /v1/chat/completions HTTP/1.1\r\nAuthorization: Bearer s3cret-key\r\n\r\n",
      "GET /nowhere HTTP/1.1\r\n\r\n",
  };
  // Each request goes to both servers, on a connection of its own. The request text in the message
  // does not say which of the two failed.
  for (auto* server : {withoutKey_, emptyKey_}) {
    for (const char* request : requests) {
      auto response = parseResponse(exchange(server->port(), request));
      EXPECT_EQ(response.statusLine, "HTTP/1.1 401 Error") << request;
      EXPECT_EQ(response.body, unauthorized) << request;
    }
  }
}

// The requests carry the right key, so a 404 here comes from the routing. Method and path are
// matched with case, the query is cut off at the question mark, and runs of blanks between the
// parts count as one. "GET ?/v1/models" is not found because nothing is left before its question
// mark.
TEST_F(Answering, RoutesByTheExactMethodAndPath) {
  struct Case {
    std::string requestLine;
    std::string statusLine, body;
  } cases[] = {
      {"GET /v1/models HTTP/1.1", "HTTP/1.1 200 OK", modelList},
      {"GET /models HTTP/1.1", "HTTP/1.1 200 OK", modelList},
      {"GET /v1/models?limit=1&x HTTP/1.1", "HTTP/1.1 200 OK", modelList},
      {"GET   /v1/models?a   HTTP/1.1", "HTTP/1.1 200 OK", modelList},
      {"GET /v1/models", "HTTP/1.1 200 OK", modelList},              // no protocol version needed
      {"GET /v1/models/ HTTP/1.1", "HTTP/1.1 404 Error", notFound},  // a trailing solidus
      {"GET /V1/models HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"get /v1/models HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"HEAD /v1/models HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"POST /v1/models HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"GET /v1/chat/completions HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"GET /chat/completions HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"post /v1/chat/completions HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"POST /v1/chat/completions/ HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"GET / HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      // The version prefix comes once, whole, and before a solidus.
      {"GET /v1/v1/models HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"GET /v1models HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"GET /v1 HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"GET /v2/models HTTP/1.1", "HTTP/1.1 404 Error", notFound},
      {"GET ?/v1/models HTTP/1.1", "HTTP/1.1 404 Error", notFound},
  };
  for (const auto& c : cases) {
    auto bytes = exchange(withKey_->port(), authorized(c.requestLine));
    auto response = parseResponse(bytes);
    EXPECT_EQ(response.statusLine, c.statusLine) << c.requestLine;
    EXPECT_EQ(response.body, c.body) << c.requestLine;
  }
}

// Both spellings of the path are tried, with and without the version prefix. The two-byte body
// "{}" is a complete request that lacks what a completion needs, so an error object is the
// expected answer.
TEST_F(Answering, TheCompletionRoutesReachTheEndpoint) {
  for (const char* path : {"/v1/chat/completions", "/chat/completions"}) {
    auto response = parseResponse(exchange(
        withKey_->port(),
        authorized(std::string("POST ") + path + " HTTP/1.1", "Content-Length: 2\r\n") + "{}"));
    // What the endpoint answers is its own affair; that it is not the router's
    // refusal or its not-found is the point here.
    EXPECT_TRUE(response.wellFormed) << path;
    EXPECT_NE(response.statusLine, "HTTP/1.1 404 Error") << path;
    EXPECT_NE(response.statusLine, "HTTP/1.1 401 Error") << path;
    // The router's own refusals carry an error object as well, so this check says something only
    // together with the two status checks before it.
    EXPECT_NE(response.body.find(R"("error":{)"), std::string::npos) << path;
  }
}

// The three requests bring a 200, a 404 and a 401, so the framing is compared across success, a
// missing route and a refused key.
TEST_F(Answering, EveryAnswerIsFramedTheSameWayAndEndsTheConnection) {
  const std::string requests[] = {
      authorized("GET /v1/models HTTP/1.1"),
      authorized("GET /nowhere HTTP/1.1"),
      "GET /v1/models HTTP/1.1\r\n\r\n",
  };
  for (const auto& request : requests) {
    // Uses a Client instead of exchange(), because the connection has to be asked afterwards
    // whether the server closed it.
    Client client(withKey_->port());
    client.send(request);
    auto response = parseResponse(client.receiveAll());
    EXPECT_TRUE(client.closedByServer()) << request;
    // An ASSERT, since the lines below index the three headers and would read past the end of a
    // shorter list.
    ASSERT_EQ(response.headers.size(), 3u) << request;
    using Header = std::pair<std::string, std::string>;
    EXPECT_EQ(response.headers[0], Header("Content-Type", "application/json"));
    EXPECT_EQ(response.headers[1].first, "Content-Length");
    // The body is what arrived up to the close, so a length that is too small or too large shows
    // up here.
    EXPECT_EQ(response.headers[1].second, std::to_string(response.body.size()));
    EXPECT_EQ(response.headers[2], Header("Connection", "close"));
  }
}

}  // namespace
}  // namespace server_testing
