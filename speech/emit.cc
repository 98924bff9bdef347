/*
 * Serialises before writing anything, so a document that cannot be serialised leaves no partial
 * text ahead of "{}".
 */
#include "speech/emit.h"

#include "platform/streams.h"

namespace speech {

void emit(const platform::json::Value& document) {
  auto text = platform::json::write(document, platform::json::KeyOrder::sorted);
  platform::streams::writeOutput(text ? *text : "{}");
  platform::streams::writeOutput("\n");
}

}  // namespace speech
