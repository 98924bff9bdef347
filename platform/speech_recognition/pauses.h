#pragma once
// Where a recording may be cut so that its pieces can be recognised apart:
// in the middle of pauses, never inside speech.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::speech_recognition {

// Sample positions, ascending, at which to cut `samples` (16 kHz mono) into
// at most `pieces` parts of roughly equal length, none shorter than
// `shortest` samples. A cut lies in the middle of a pause of at least a
// third of a second, told by an energy detector with hysteresis: speech
// starts when a frame is well above the recording's background level and
// lasts until frames stay near that level. A recording without pauses, or
// without a clear difference between speech and background, is not cut at
// all.
std::vector<std::size_t> cutsAtPauses(std::span<const std::int16_t> samples, std::size_t pieces,
                                      std::size_t shortest);

}  // namespace platform::speech_recognition
