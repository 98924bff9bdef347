// The server at its limit of requests answered at once: one more is refused
// at once with 503 busy, and every request it took is answered to its end.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/tasks.h"
#include "platform/json.h"
#include "platform/testing/fake_engine/fake_engine.h"
#include "platform/testing/fake_engine/loopback_http.h"
#include "server/test_support/running_server.h"

namespace {

using platform::json::Value;
using server_testing::Client;

std::string request(std::string_view method, std::string_view path, std::string_view body = {}) {
  std::string head = std::string(method) + " " + std::string(path) +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer secret\r\n";
  if (!body.empty()) {
    head +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return head + "\r\n" + std::string(body);
}

// Reads from `client` until `marker` has come; what came, or less at the end
// of the connection.
std::string receiveUntil(Client& client, std::string_view marker) {
  std::string seen;
  while (seen.find(marker) == std::string::npos) {
    std::string byte = client.receive(1);
    if (byte.empty()) break;
    seen += byte;
  }
  return seen;
}

// The soft and hard "Max open files" of a process, from /proc.
std::pair<std::string, std::string> openFilesLimits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

// Started with the soft limit of a desktop session, the server takes the hard
// limit, so that descriptors do not run out before its tasks do.
TEST(TaskLimit, TheServerTakesAsManyDescriptorsAsTheSystemAllows) {
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max <= 1024) GTEST_SKIP() << "the hard limit of open files is 1024 or less";
  rlimit session = files;
  session.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &session), 0);
  auto server = server_testing::startServer(SERVER_BIN, {{"VESSIK_AI_KEY", "secret"}});
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_TRUE(server.readyLine.starts_with("listening on")) << server.readyLine;
  auto [soft, hard] = openFilesLimits(server.process->pid());
  EXPECT_EQ(hard, std::to_string(files.rlim_max));
  EXPECT_EQ(soft, hard);
}

TEST(TaskLimit, OneRequestMoreIsRefusedAtOnceAndEveryOtherIsAnswered) {
  // Each held stream is a socket here for the client and one for the engine.
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  constexpr rlim_t needed = 4 * platform::dispatch::maxTasks;
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < needed) {
    GTEST_SKIP() << "the hard limit of open files is below " << needed;
  }
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < needed) {
    files.rlim_cur = needed;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  testing_support::FakeEngine engine(Value::parse(R"({"chat":{"events":[
      {"role":"assistant"},{"delta":"held"},{"hold":true},{"delta":" and done"},
      {"finish":"stop"},{"done":true}]}})"));
  auto server = server_testing::startServer(SERVER_BIN, {{"VESSIK_AI_KEY", "secret"},
                                                         {"VESSIK_AI_ENGINE_URL", engine.baseUrl()},
                                                         {"VESSIK_AI_ENGINE_MODEL", "fake-model"}});
  ASSERT_TRUE(server.readyLine.ends_with("(available)")) << server.readyLine;

  const std::string stream =
      request("POST", "/v1/chat/completions",
              R"({"stream":true,"messages":[{"role":"user","content":"Hi"}]})");
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < platform::dispatch::maxTasks; ++i) {
    held.push_back(std::make_unique<Client>(server.port()));
    ASSERT_TRUE(held.back()->send(stream)) << i;
  }
  // Each answer has its first piece out, and its task waits on the engine.
  for (int i = 0; i < platform::dispatch::maxTasks; ++i) {
    ASSERT_NE(receiveUntil(*held[i], "held").find("held"), std::string::npos) << i;
  }

  const std::string busy = R"({"error":{"message":"Apple Intelligence is busy","code":"busy"}})";
  for (const std::string& extra : {request("GET", "/v1/models"),
                                   request("POST", "/v1/chat/completions",
                                           R"({"messages":[{"role":"user","content":"Hi"}]})")}) {
    // A request that were taken would wait for a release: the time limit
    // only keeps that fault from hanging the test.
    Client client(server.port());
    ASSERT_TRUE(client.send(extra));
    std::string answer = client.receiveAll(server_testing::generous);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 503 ")) << extra << answer;
    auto body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer;
    EXPECT_EQ(Value::parse(answer.substr(body + 4)), Value::parse(busy)) << answer;
  }

  for (int i = 0; i < platform::dispatch::maxTasks; ++i) engine.release();
  for (int i = 0; i < platform::dispatch::maxTasks; ++i) {
    std::string rest = held[i]->receiveAll();
    EXPECT_NE(rest.find(" and done"), std::string::npos) << i << ": " << rest;
    EXPECT_TRUE(rest.ends_with("data: [DONE]\n\n")) << i << ": " << rest;
  }
  held.clear();
  auto after = testing_support::exchange(server.port(), request("GET", "/v1/models"));
  EXPECT_EQ(after.status, 200) << after.raw;
}

}  // namespace
