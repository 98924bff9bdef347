#include "platform/text_recognition/engine_pool.h"

#include <leptonica/allheaders.h>
#include <omp.h>

#include <algorithm>
#include <vector>

#include "platform/environment.h"
#include "platform/text_recognition/language_data.h"

namespace platform::text_recognition {
namespace {

// An automatic page uses up to three engines (a Latin language, script
// detection, the page's own language), and a fourth when it tries a second
// script.
constexpr std::size_t maxEngines = 4;

}  // namespace

EnginePool::EnginePool() {
  // Tesseract's LSTM runs its inner loops on up to ten OpenMP threads.
  // Measured on whole pages, that spends two to three times the CPU for no
  // gain in wall time, so the recogniser stays on one thread unless
  // OMP_THREAD_LIMIT says otherwise. The limit must come before the first
  // parallel region; libgomp has read its environment long before main(), so
  // it is set through the API. Setting it again for another pool is harmless.
  if (!platform::environment::variable("OMP_THREAD_LIMIT")) omp_set_max_active_levels(0);
  // Leptonica writes its errors to standard error by itself.
  setMsgSeverity(L_SEVERITY_NONE);
}

std::expected<Engine*, std::string> EnginePool::engine(const std::string& dataNames,
                                                       bool dictionaries,
                                                       tesseract::OcrEngineMode mode) {
  std::string key = dataNames + (dictionaries ? "" : "|plain");
  if (auto found = started_.find(key); found != started_.end()) {
    found->second.lastUse = ++uses_;
    return found->second.engine.get();
  }
  if (started_.size() >= maxEngines) {
    auto oldest = std::min_element(started_.begin(), started_.end(), [](auto& a, auto& b) {
      return a.second.lastUse < b.second.lastUse;
    });
    started_.erase(oldest);
  }

  auto engine = std::make_unique<Engine>();
  // The recogniser reads horizontal lines; Tesseract's search for vertical
  // text otherwise takes dense CJK paragraphs for columns of vertical text.
  std::vector<std::string> names{"debug_file", "textord_tabfind_vertical_text"};
  std::vector<std::string> values{"/dev/null", "0"};
  if (!dictionaries) {
    for (const char* name : {"load_system_dawg", "load_freq_dawg", "load_punc_dawg",
                             "load_number_dawg", "load_unambig_dawg", "load_bigram_dawg"}) {
      names.emplace_back(name);
      values.emplace_back("0");
    }
  }
  std::string folder = dataFolder();
  if (engine->Init(folder.c_str(), dataNames.c_str(), mode, nullptr, 0, &names, &values, false) !=
      0) {
    return std::unexpected("the recognition data " + dataNames + " could not be loaded");
  }
  Engine* made = engine.get();
  started_.emplace(key, Started{.engine = std::move(engine), .lastUse = ++uses_});
  return made;
}

}  // namespace platform::text_recognition
