/*
 * Builds the WAV header field by field in memory and appends the samples, with no padding.
 */
#include "platform/testing/wav.h"

namespace testing_support {

std::string monoWav(std::uint32_t rate, std::string_view samples) {
  auto le32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  auto size = static_cast<std::uint32_t>(samples.size());
  // 36 counts the header bytes after the size field: 4 + 8 + 16 + 8.
  return "RIFF" + le32(36 + size) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
         le32(rate * 2) + le16(2) + le16(16) + "data" + le32(size) + std::string(samples);
}

}  // namespace testing_support
