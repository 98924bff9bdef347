#include <malloc.h>

#include "platform/ending.h"
#include "server/cli.h"

int main(int argc, char** argv) {
  // A request buffer can grow to several MiB. glibc raises its threshold for
  // mapping such blocks once one is freed, after which big buffers come from
  // the arenas of the connection threads and are never handed back: a few
  // large requests left the server hundreds of MiB above its baseline for
  // good. A fixed threshold keeps big buffers mapped, so freeing returns them.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // The ending is finished at once: open connections and answers in progress
  // are cut off, as the end of the process promises.
  platform::runTool(argc, argv, server::run);
}
