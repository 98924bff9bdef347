#pragma once
// The chat-completions endpoint.

#include <memory>

#include "server/exchange.h"
#include "server/request.h"

namespace completion {

// Answers one POST to "/v1/chat/completions" or "/chat/completions" on
// `exchange`, whose access check has passed. Everything it produces goes out
// through exchange->send() and exchange->respond(); it must end the exchange
// either with respond() or with a last send() whose follow-up calls
// exchange->cancel(), so that the connection is closed.
//
// Threads: called on the request's own task thread (the shared executor of
// asynchronous tasks), never on a connection's queue or the main queue. It may
// block for as long as the model takes: reads, writes and other requests go on
// meanwhile. It returns when its answer has been handed to the connection;
// the exchange stays alive for as long as the writes or follow-ups hold it.
void complete(const std::shared_ptr<server::Exchange>& exchange, const server::Request& request);

}  // namespace completion
