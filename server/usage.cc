/*
 * Prints how the program is started, then ends it without returning.
 */
#include "server/usage.h"

#include "platform/streams.h"

namespace server {

void usageFailure() {
  platform::streams::writeError("usage: vessik-apple-intelligence --port <port>\n");
  platform::streams::exitProcess(2);
}

}  // namespace server
