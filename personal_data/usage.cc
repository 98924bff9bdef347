/*
 * Prints the accepted arguments, then ends the process.
 */
#include "personal_data/usage.h"

#include "platform/streams.h"

namespace personal_data {

void usageFailure() {
  platform::streams::writeError("usage: vessik-personal-data status|request <kind>|contacts|events\n");
  // This call must not return, since the function is declared [[noreturn]].
  platform::streams::exitProcess(2);
}

}  // namespace personal_data
