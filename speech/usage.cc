/*
 * Ends the process after writing a JSON error document and a newline.
 */
#include "speech/usage.h"

#include "platform/json.h"
#include "platform/streams.h"

namespace speech {

void usageFailure() {
  platform::json::Value doc = {
      {"error", "failed"},
      {"message", "usage: vessik-speech status|request|transcribe <file.wav> [--locale fr-FR]"}};
  auto text = platform::json::write(doc, platform::json::KeyOrder::sorted);
  // If the document can't be written as text, the output is still valid JSON.
  platform::streams::writeOutput(text ? *text : "{}");
  platform::streams::writeOutput("\n");
  platform::streams::exitProcess(2);
}

}  // namespace speech
