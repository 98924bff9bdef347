#include "completion/chat_completions.h"

#include "server/response.h"

namespace completion {

void complete(const std::shared_ptr<server::Exchange>& exchange, const server::Request&) {
  exchange->respond(500, server::errorBody("not implemented", "failed"));
}

}  // namespace completion
