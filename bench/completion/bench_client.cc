// Load generator for the chat-completions benchmark.
// A target is PORT PATH BODY_FILE KEY (KEY "-" for no authorization header).
//
//   bench_client stream RUNS TARGET...
//     Sends each target's streamed request RUNS times, the targets taking
//     turns, one request at a time, as a client sees it: a fresh connection,
//     the request, then the time at which each content event (an event whose
//     chunk holds "content") has arrived whole, from just before the connect.
//     Prints one line per target, medians over the runs, in milliseconds:
//     "first_byte total event_1 event_2 ... event_K", K content events (the most
//     that a run had; each event's median is over the runs that had it).
//     With GAP_MS set, each round of turns waits that long first.
//   bench_client plain CLIENTS SECONDS TARGET_A TARGET_B
//     CLIENTS threads send a target's request back to back; the targets take
//     turns in slices of half a second until each has had SECONDS. Prints one
//     line per target: "requests_per_second failures".
//
// Every request goes on a fresh connection and is read until the peer closes it.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/testing/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
  bool ok = false;
  double firstByteMs = -1;
  std::vector<double> contentMs;  // when each content event had arrived whole
  double totalMs = 0;
};

Timing once(int port, const std::string& request) {
  Timing t;
  auto start = Clock::now();
  int fd = testing_support::connectLoopback(static_cast<std::uint16_t>(port));
  if (fd < 0) return t;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  answer.reserve(1 << 20);
  std::size_t examined = 0;  // events before this are counted
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    answer.append(buffer, static_cast<std::size_t>(n));
    if (t.firstByteMs < 0) t.firstByteMs = now;
    // Events end with a blank line; a chunked body's size lines fall between them.
    for (std::size_t end; (end = answer.find("\n\n", examined)) != std::string::npos;) {
      if (std::string_view(answer).substr(examined, end - examined).find("\"content\"") !=
          std::string_view::npos) {
        t.contentMs.push_back(now);
      }
      examined = end + 2;
    }
  }
  ::close(fd);
  t.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  t.ok = answer.starts_with("HTTP/1.1 200") && answer.find("\"content\"") != std::string::npos;
  return t;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * (v.size() - 1) + 0.5)];
}

}  // namespace

struct Target {
  int port;
  std::string request;
};

Target target(char** at) {
  std::ifstream in(at[2]);
  std::stringstream body;
  body << in.rdbuf();
  std::string key = at[3];
  std::string request = "POST " + std::string(at[1]) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (key != "-") request += "Authorization: Bearer " + key + "\r\n";
  request +=
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.str().size()) +
      "\r\n\r\n" + body.str();
  return {std::atoi(at[0]), request};
}

// Requests completed and failed by `clients` threads in `seconds`.
std::pair<long, long> load(const Target& t, int clients, double seconds) {
  std::atomic<long> done{0}, failed{0};
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      while (Clock::now() < until) {
        if (once(t.port, t.request).ok) {
          ++done;
        } else {
          ++failed;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return {done.load(), failed.load()};
}

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  int first = mode == "stream" ? 3 : 4;  // where the targets begin
  int targetCount = (argc - first) / 4;
  bool fits = (argc - first) % 4 == 0 && (mode == "stream" ? targetCount >= 1 : targetCount == 2);
  if ((mode != "stream" && mode != "plain") || !fits) {
    std::fprintf(stderr, "usage: see the comment at the top of bench_client.cc\n");
    return 2;
  }
  std::vector<Target> targets;
  for (int k = 0; k < targetCount; ++k) targets.push_back(target(argv + first + 4 * k));
  if (mode == "stream") {
    int runs = std::atoi(argv[2]);
    const char* gap = std::getenv("GAP_MS");
    auto pause = std::chrono::milliseconds(gap ? std::atoi(gap) : 0);
    struct Seen {
      std::vector<double> firstByte, total;
      std::vector<std::vector<double>> content;  // per event, over the runs
    };
    std::vector<Seen> seen(targets.size());
    for (int i = 0; i < runs; ++i) {
      std::this_thread::sleep_for(pause);
      for (std::size_t k = 0; k < targets.size(); ++k) {
        auto t = once(targets[k].port, targets[k].request);
        if (!t.ok) {
          std::fprintf(stderr, "request %d to target %zu failed\n", i, k);
          return 1;
        }
        auto& s = seen[k];
        s.firstByte.push_back(t.firstByteMs);
        s.total.push_back(t.totalMs);
        // A proxy that joins events sends fewer, as many as timing decides:
        // each event's median is over the runs that had it.
        if (s.content.size() < t.contentMs.size()) s.content.resize(t.contentMs.size());
        for (std::size_t e = 0; e < t.contentMs.size(); ++e) s.content[e].push_back(t.contentMs[e]);
      }
    }
    for (const auto& s : seen) {
      std::printf("%.3f %.3f", percentile(s.firstByte, 0.5), percentile(s.total, 0.5));
      for (const auto& e : s.content) std::printf(" %.3f", percentile(e, 0.5));
      std::printf("\n");
    }
    return 0;
  }
  int clients = std::atoi(argv[2]);
  double seconds = std::atof(argv[3]);
  long done[2] = {0, 0}, failed[2] = {0, 0};
  double spent[2] = {0, 0};
  constexpr double slice = 0.5;
  while (spent[0] < seconds) {
    for (int k = 0; k < 2; ++k) {
      auto start = Clock::now();
      auto [ok, bad] = load(targets[k], clients, slice);
      spent[k] += std::chrono::duration<double>(Clock::now() - start).count();
      done[k] += ok;
      failed[k] += bad;
    }
  }
  for (int k = 0; k < 2; ++k) {
    std::printf("%.1f %ld\n", static_cast<double>(done[k]) / spent[k], failed[k]);
  }
  return 0;
}
