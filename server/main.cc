#include "server/usage.h"

// The server is not built yet: every command line is refused as unusable.
int main() { server::usageFailure(); }
