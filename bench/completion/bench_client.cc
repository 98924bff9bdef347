// Load generator for the chat-completions benchmark. It compares two targets,
// A and B, taking turns between them so that both see the same machine load.
// A target is PORT PATH BODY_FILE KEY (KEY "-" for no authorization header).
//
//   bench_client stream REQUESTS TARGET_A TARGET_B
//     Sends each target's request REQUESTS times, alternating, one at a time,
//     and prints one line per target, in milliseconds:
//     "first_byte_median first_content_median first_content_p90 total_median total_p90".
//   bench_client plain CLIENTS SECONDS TARGET_A TARGET_B
//     CLIENTS threads send a target's request back to back; the targets take
//     turns in slices of half a second until each has had SECONDS. Prints one
//     line per target: "requests_per_second failures".
//
// Every request goes on a fresh connection and is read until the peer closes it.
#include <arpa/inet.h>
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
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
  bool ok = false;
  double firstByteMs = -1;
  double firstContentMs = -1;
  double totalMs = 0;
};

Timing once(int port, const std::string& request) {
  Timing t;
  auto start = Clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return t;
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(n));
    if (t.firstByteMs < 0) {
      t.firstByteMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    if (t.firstContentMs < 0 && answer.find("\"content\"") != std::string::npos) {
      t.firstContentMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  ::close(fd);
  t.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  t.ok = answer.starts_with("HTTP/1.1 200") && t.firstContentMs >= 0;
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
  if ((mode != "stream" && mode != "plain") || argc != first + 8) {
    std::fprintf(stderr, "usage: see the comment at the top of bench_client.cc\n");
    return 2;
  }
  Target targets[2] = {target(argv + first), target(argv + first + 4)};
  if (mode == "stream") {
    int requests = std::atoi(argv[2]);
    std::vector<double> firstByte[2], firstContent[2], total[2];
    for (int i = 0; i < requests; ++i) {
      for (int k = 0; k < 2; ++k) {
        auto t = once(targets[k].port, targets[k].request);
        if (!t.ok) {
          std::fprintf(stderr, "request %d to target %d failed\n", i, k);
          return 1;
        }
        firstByte[k].push_back(t.firstByteMs);
        firstContent[k].push_back(t.firstContentMs);
        total[k].push_back(t.totalMs);
      }
    }
    for (int k = 0; k < 2; ++k) {
      std::printf("%.3f %.3f %.3f %.3f %.3f\n", percentile(firstByte[k], 0.5),
                  percentile(firstContent[k], 0.5), percentile(firstContent[k], 0.9),
                  percentile(total[k], 0.5), percentile(total[k], 0.9));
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
