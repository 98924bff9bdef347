/*
 * Makes random identifiers and reads the system clock.
 */
#include "platform/identity.h"

#include <sys/random.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <random>

namespace platform::identity {

std::string randomUuid() {
  std::array<unsigned char, 16> b{};
  if (getrandom(b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) {
    // getrandom only fails before the kernel's pool is ready; fall back rather than repeat an id.
    std::random_device rd;
    for (auto& byte : b) byte = static_cast<unsigned char>(rd());
  }
  // The high four bits become the version: 0xAB turns into 0x4B, so the third group starts with 4.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // The top two bits become 10, the variant, so the fourth group starts with 8, 9, A or B.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 digits, 4 hyphens and the terminating zero.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

std::int64_t nowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace platform::identity
