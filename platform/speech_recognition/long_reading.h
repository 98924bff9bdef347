#pragma once
// A long recording of one reader for the tests: the LibriVox clips of
// pocketsphinx-testdata read twice over, with pauses of the room's own tone
// between them (0.4 to 1.4 seconds), about a minute at 16 kHz.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace speech_testing {

struct Reading {
  std::vector<std::int16_t> samples;
  double roomDb = 0;  // the level of the loudest room tone in the pauses
  std::string words;  // what was read, lower case, words apart by spaces
};

Reading reading();

// The mean power of the samples in decibels above one.
double levelDb(std::span<const std::int16_t> samples);

}  // namespace speech_testing
