#pragma once
// What the commands of vessik-speech answer: a JSON document and an exit code
// (see cli.h for how the run ends with it). Nothing here writes to standard
// error.

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace speech {

// The name of this program, which the temporary files it makes carry.
inline constexpr std::string_view programName = "vessik-speech";

struct Outcome {
  platform::json::Value document;
  int exitCode = 0;
};

// The error document {"error": code}, with "message" only when one is given.
platform::json::Value errorDocument(std::string_view code,
                                    std::optional<std::string_view> message = std::nullopt);

}  // namespace speech
