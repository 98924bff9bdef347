#pragma once
// WAV files written by hand, for the tests of audio and speech.

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// A 16-bit mono PCM WAV file whose header claims `rate` samples a second,
// followed by `samples` (little-endian bytes) as they are.
std::string monoWav(std::uint32_t rate, std::string_view samples);

}  // namespace testing_support
