#include "platform/speech_recognition/pauses.h"

#include <algorithm>
#include <cmath>

namespace platform::speech_recognition {
namespace {

constexpr std::size_t samplesPerFrame = 160;  // 10 ms at 16 kHz
constexpr std::size_t shortestPauseFrames = 33;
// Below this spread between loud and quiet frames the detector cannot tell
// speech from background (noise throughout, or silence throughout).
constexpr double leastContrastDb = 12;

double frameLevelDb(std::span<const std::int16_t> frame) {
  double sum = 0;
  for (std::int16_t s : frame) sum += static_cast<double>(s) * s;
  return 10 * std::log10(sum / static_cast<double>(frame.size()) + 1);
}

double percentile(std::vector<double> values, double fraction) {
  auto at = values.begin() + static_cast<std::ptrdiff_t>(fraction * (values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

}  // namespace

std::vector<std::size_t> cutsAtPauses(std::span<const std::int16_t> samples, std::size_t pieces,
                                      std::size_t shortest) {
  std::size_t shortestPieceFrames = shortest / samplesPerFrame;
  std::vector<std::size_t> cuts;
  std::size_t frameCount = samples.size() / samplesPerFrame;
  if (pieces < 2 || frameCount < 2 * shortestPauseFrames) return cuts;
  std::vector<double> levels(frameCount);
  for (std::size_t f = 0; f < frameCount; ++f) {
    levels[f] = frameLevelDb(samples.subspan(f * samplesPerFrame, samplesPerFrame));
  }
  double background = percentile(levels, 0.1);
  double loud = percentile(levels, 0.9);
  if (loud - background < leastContrastDb) return cuts;
  // Two thresholds: a frame must rise well above the background to start
  // speech, and fall close to it to end it, so that the soft ends of words
  // and short gaps between them never count as a pause.
  double speechStarts = background + 0.5 * (loud - background);
  double speechEnds = background + 0.25 * (loud - background);

  std::size_t pieceFrames = std::max(frameCount / pieces, shortestPieceFrames);
  std::size_t lastCut = 0;
  bool inSpeech = false;
  bool heardSpeech = false;
  std::size_t quietSince = 0;
  auto pauseEnds = [&](std::size_t end) {
    if (!heardSpeech || end - quietSince < shortestPauseFrames) return;
    std::size_t middle = (quietSince + end) / 2;
    if (middle - lastCut >= pieceFrames && frameCount - middle >= shortestPieceFrames &&
        cuts.size() + 1 < pieces) {
      cuts.push_back(middle * samplesPerFrame);
      lastCut = middle;
    }
  };
  for (std::size_t f = 0; f < frameCount; ++f) {
    if (inSpeech) {
      if (levels[f] < speechEnds) {
        inSpeech = false;
        quietSince = f;
      }
    } else if (levels[f] > speechStarts) {
      pauseEnds(f);
      inSpeech = true;
      heardSpeech = true;
    } else if (levels[f] >= speechEnds) {
      // Between the thresholds: no longer quiet, not yet speech.
      pauseEnds(f);
      quietSince = f + 1;
    }
  }
  return cuts;
}

}  // namespace platform::speech_recognition
