/*
 * Builds the error body as a JSON value, not as text.
 */
#include "completion/responder.h"

namespace completion {

platform::json::Value errorBody(std::string_view message, std::string_view code) {
  return {{"error", {{"message", message}, {"code", code}}}};
}

}  // namespace completion
