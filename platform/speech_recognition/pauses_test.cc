/*
 * Exercises cutsAtPauses on 16 kHz samples from two sides: where it must cut and where it must
 * return no cuts. The first test walks the cuts of one long reading in order, measuring each piece
 * and the loudness around each cut against the room's level. The second feeds it input with no
 * usable pause, or too little of it, and expects an empty list.
 */
#include "platform/speech_recognition/pauses.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/speech_recognition/long_reading.h"

namespace {

using platform::speech_recognition::cutsAtPauses;
using speech_testing::levelDb;
using speech_testing::reading;

TEST(CutsAtPauses, CutsALongReadingOnlyWhereItIsQuiet) {
  auto r = reading();
  ASSERT_GT(r.samples.size(), 50u * 16000);
  struct Case {
    std::size_t pieces;
    std::size_t shortest;  // samples
    std::size_t fewestCuts;
  };
  // With 2 pieces the two bounds on the count, at least 1 and fewer than 2, leave exactly one cut.
  const Case cases[] = {
      {2, 15 * 16000, 1},
      {4, 15 * 16000, 1},
      {8, 15 * 16000, 1},
      {32, 15 * 16000, 1},
      // Utterances: the ten clips read, apart at each of the nine pauses between them.
      {64, 5 * 16000 / 2, 9},
  };
  for (const auto& c : cases) {
    auto cuts = cutsAtPauses(r.samples, c.pieces, c.shortest);
    EXPECT_GE(cuts.size(), c.fewestCuts) << c.pieces;
    EXPECT_LT(cuts.size(), c.pieces);
    // Starting at 0 measures the first piece from the recording's start and rejects a cut at
    // sample 0.
    std::size_t previous = 0;
    for (std::size_t cut : cuts) {
      EXPECT_GT(cut, previous) << c.pieces;
      // No piece shorter than asked.
      EXPECT_GE(cut - previous, c.shortest) << c.pieces;
      previous = cut;
      // A tenth of a second either side of the cut is as quiet as the room.
      ASSERT_GE(cut, 1600u);
      // Fatal, since the 3200-sample span built next would otherwise reach outside the recording.
      ASSERT_LE(cut + 1600, r.samples.size());
      std::span<const std::int16_t> around(r.samples.data() + cut - 1600, 3200);
      EXPECT_LE(levelDb(around), r.roomDb + 3) << "cut at " << cut / 16000.0 << " s";
    }
    EXPECT_GE(r.samples.size() - previous, c.shortest) << c.pieces;
  }
}

TEST(CutsAtPauses, LeavesWholeWhatItCannotTellApart) {
  std::mt19937 generator(3);
  std::normal_distribution<double> noise(0, 3000);
  // 60 s has room for several 15 s pieces, so length cannot explain an empty result.
  std::vector<std::int16_t> hiss(60 * 16000);
  for (auto& s : hiss)
    s = static_cast<std::int16_t>(std::clamp(noise(generator), -32768.0, 32767.0));
  const std::vector<std::int16_t> silence(60 * 16000, 0);
  const std::vector<std::int16_t> nothing;
  auto r = reading();
  struct Case {
    const char* note;
    const std::vector<std::int16_t>& samples;
    std::size_t pieces;
  };
  const Case cases[] = {
      {"loud noise throughout", hiss, 8},
      {"digital silence", silence, 8},
      {"one piece asked for", r.samples, 1},
      {"nothing at all", nothing, 8},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(cutsAtPauses(c.samples, c.pieces, 15 * 16000).empty()) << c.note;
  // Shorter than two pieces of the shortest length.
  std::vector<std::int16_t> short_(r.samples.begin(), r.samples.begin() + 25 * 16000);
  // 25 s is under 2 × 15 s, so any cut would leave one side too short.
  EXPECT_TRUE(cutsAtPauses(short_, 8, 15 * 16000).empty());
}

}  // namespace
