/*
 * Tests the scripted engine over real loopback connections, first inside the test process and then
 * as a separate program. The helpers send raw HTTP text and return the raw reply, so the tests can
 * check status lines, headers and chunk framing as they were sent. Engines listen on a port the
 * system chooses, which keeps tests that run at the same time from colliding. The program test
 * learns that port from the first line the child prints.
 */
#include "platform/testing/fake_engine/fake_engine.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testing/fake_engine/loopback_http.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace {

using platform::json::Value;

std::string roundTrip(int port, const std::string& request) {
  auto r = testing_support::exchange(port, request);
  // Stands in for an empty reply, so that a failing expectation has something to print.
  return r.raw.empty() ? "connect failed" : r.raw;
}

std::string post(int port, const std::string& body) {
  return roundTrip(port, "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Needs an answer with a complete head. For a streamed answer the chunk sizes stay in the result.
std::string bodyOf(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

TEST(FakeEngine, ListsModelsAsScripted) {
  testing_support::FakeEngine engine(Value::parse(R"({"models":{"ids":["a","b"]}})"));
  auto answer = roundTrip(engine.port(), "GET /v1/models HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  auto list = Value::parse(bodyOf(answer));
  EXPECT_EQ(list["data"][1]["id"], "b");

  engine.setScript(Value::parse(R"({"models":{"status":503,"body":"loading"}})"));
  answer = roundTrip(engine.port(), "GET /models HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 503 ")) << answer;
  EXPECT_EQ(bodyOf(answer), "loading");
  // Both paths were counted, and replacing the script did not reset the count.
  EXPECT_EQ(engine.modelRequestCount(), 2);
}

TEST(FakeEngine, StreamsChunkedEventsAndRecordsTheRequest) {
  testing_support::FakeEngine engine(Value::parse(R"({"chat":{"deltas":["Hel","lo"]}})"));
  std::string body = R"({"model":"m","stream":true,"messages":[]})";
  auto answer = post(engine.port(), body);
  EXPECT_NE(answer.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_NE(answer.find(R"("delta":{"content":"Hel"})"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("finish_reason":"stop")"), std::string::npos);
  // The two newlines end the event, the next "\r\n" ends its chunk, and "0\r\n\r\n" ends the
  // transfer.
  EXPECT_NE(answer.find("data: [DONE]\n\n\r\n0\r\n\r\n"), std::string::npos);
  EXPECT_EQ(engine.lastChatRequest(), body);
  EXPECT_EQ(bodyOf(roundTrip(engine.port(), "GET /__last-request HTTP/1.1\r\n\r\n")), body);
}

TEST(FakeEngine, AnswersPlainRequestsWithTheWholeText) {
  testing_support::FakeEngine engine(Value::parse(R"({"chat":{"deltas":["Hel","lo"]}})"));
  // Without "stream" the two deltas arrive joined in a single JSON object.
  auto reply = Value::parse(bodyOf(post(engine.port(), R"({"messages":[]})")));
  EXPECT_EQ(reply["choices"][0]["message"]["content"], "Hello");
}

TEST(FakeEngine, PlaysAnswersInTurnAndDropsMidStream) {
  testing_support::FakeEngine engine(Value::parse(R"({"chat":[
      {"status":400,"body":{"error":{"message":"too big","type":"exceed_context_size_error"}}},
      {"events":[{"delta":"A"},{"drop":true},{"delta":"never"}]}]})"));
  auto first = post(engine.port(), R"({"stream":true})");
  EXPECT_TRUE(first.starts_with("HTTP/1.1 400 ")) << first;
  EXPECT_NE(first.find("exceed_context_size_error"), std::string::npos);
  // The second and third requests see the answer index at 1 and 2, and both are limited to 1.
  for (int i = 0; i < 2; ++i) {  // the last answer repeats
    auto dropped = post(engine.port(), R"({"stream":true})");
    EXPECT_NE(dropped.find(R"("content":"A")"), std::string::npos) << dropped;
    EXPECT_EQ(dropped.find("never"), std::string::npos);
    // A dropped stream must lack the final zero chunk, which is how a client can tell it from a
    // finished one.
    EXPECT_FALSE(dropped.ends_with("0\r\n\r\n"));
  }
}

TEST(FakeEngine, ChoosesAnAnswerByTheLastMessage) {
  testing_support::FakeEngine engine(Value::parse(R"({
      "chat_when":[{"prompt_contains":"fail","answer":{"status":500,"body":"no"}}],
      "chat":{"deltas":["fine"]}})"));
  auto failing =
      post(engine.port(), R"({"messages":[{"content":"ok"},{"content":"please fail"}]})");
  EXPECT_TRUE(failing.starts_with("HTTP/1.1 500 ")) << failing;
  // The same text in an earlier message must not match, since only the last one is searched.
  auto fine = post(engine.port(), R"({"messages":[{"content":"please fail"},{"content":"ok"}]})");
  EXPECT_NE(fine.find("fine"), std::string::npos) << fine;
}

TEST(FakeEngineProgram, PrintsItsPortAndServesUntilTerminated) {
  testing_support::TempDir dir;
  auto script = dir.write("script.json", R"({"models":{"ids":["from-file"]}})");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes its standard output into the pipe, and the next action closes the read end it
  // has no use for.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string path = script.string();
  const char* argv[] = {FAKE_ENGINE_BIN, "--script", path.c_str(), "--port", "0", nullptr};
  pid_t pid;
  ASSERT_EQ(
      posix_spawn(&pid, FAKE_ENGINE_BIN, &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's write end is closed by now, so reading ends with end of file if the program exits
  // without printing a line. Otherwise the loop would block for good.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line;
  int port = std::stoi(line.substr(line.rfind(':') + 1));
  EXPECT_GT(port, 0);
  auto answer = roundTrip(port, "GET /v1/models HTTP/1.1\r\n\r\n");
  EXPECT_NE(answer.find("from-file"), std::string::npos) << answer;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The program has to handle SIGTERM and exit with 0; death by the signal itself would fail this
  // check.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FakeEngineProgram, RefusesAScriptThatIsNotAnObject) {
  testing_support::TempDir dir;
  auto script = dir.write("script.json", "[1]");
  auto missing = (dir.path() / "missing.json").string();
  // The first file is valid JSON but an array, so it fails the object check; the second cannot be
  // read at all.
  EXPECT_FALSE(testing_support::readScript(script));
  EXPECT_FALSE(testing_support::readScript(missing));
}

}  // namespace
