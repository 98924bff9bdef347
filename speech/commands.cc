/*
 * Builds error documents, leaving out "message" when none is given; an empty message still counts
 * as given.
 */
#include "speech/commands.h"

namespace speech {

platform::json::Value errorDocument(std::string_view code,
                                    std::optional<std::string_view> message) {
  platform::json::Value document = {{"error", code}};
  if (message) document["message"] = *message;
  return document;
}

}  // namespace speech
