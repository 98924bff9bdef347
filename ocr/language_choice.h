#pragma once
// Which recognition languages a page is read with: the automatic order, the
// mapping of user language codes, and the East Asian second-pass choice.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ocr {

// The tool's own languages, in the order that ends every automatic order and
// decides between Japanese and Chinese for Han-only text.
extern const std::vector<std::string> appLanguages;

// The recognition code to try for a code as users and systems write it
// ("pt_PT" -> "pt-BR", "zh-HK" -> "zh-Hant", "EN-gb" -> "en-US"); a code of
// no known base comes back unchanged.
std::string visionLanguage(std::string_view code);

// The automatic language order, without duplicates: `prefer`, then the user's
// `preferred` languages, then appLanguages, each mapped by visionLanguage and
// matched against `supported`. Pure.
std::vector<std::string> languageOrder(const std::optional<std::string>& prefer,
                                       const std::vector<std::string>& supported,
                                       const std::vector<std::string>& preferred);

// The same, asking the recogniser for its supported languages (appLanguages
// when it cannot say) and the system for the user's preferred languages.
std::vector<std::string> languageOrder(const std::optional<std::string>& prefer);

// "ko-KR", "ja-JP", "zh-Hans" or "zh-Hant" when the first-pass `text` is
// substantially Korean, Japanese or Chinese; none otherwise. `order` decides
// for Han-only text.
std::optional<std::string> eastAsian(std::string_view text, const std::vector<std::string>& order);

// True when a second pass of `secondCount` characters replaces a first pass
// of `firstCount`: it may be shorter by up to thirty percent.
bool secondPassWins(std::size_t firstCount, std::size_t secondCount);

}  // namespace ocr
