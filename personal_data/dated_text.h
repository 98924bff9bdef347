#pragma once
// Fixture texts whose dates stand relative to today, so that the stores'
// tests fall inside the tool's default window whenever they run.

#include <ctime>
#include <regex>
#include <string>

namespace testing_support {

// "{D-14}" becomes the local date 14 days before today, "{D+7}" a week on.
inline std::string dated(std::string text) {
  static const std::regex token(R"(\{D([+-]\d+)\})");
  std::smatch m;
  while (std::regex_search(text, m, token)) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_mday += std::stoi(m[1].str());
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &tm);
    text.replace(m.position(0), m.length(0), day);
  }
  return text;
}

}  // namespace testing_support
