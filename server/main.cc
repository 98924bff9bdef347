#include <malloc.h>

#include <string>
#include <vector>

#include "platform/ending.h"
#include "platform/streams.h"
#include "server/startup.h"

int main(int argc, char** argv) {
  platform::streams::keepLibrariesOffStandardError();
  // A request buffer can grow to several MiB. glibc raises its threshold for
  // mapping such blocks once one is freed, after which big buffers come from
  // the arenas of the connection threads and are never handed back: a few
  // large requests left the server hundreds of MiB above its baseline for
  // good. A fixed threshold keeps big buffers mapped, so freeing returns them.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  auto ending = server::run(std::vector<std::string>(argv, argv + argc));
  // At once: open connections and answers in progress are cut off, as the
  // end of the process promises.
  platform::finish(ending);
}
