#include "speech/usage.h"

// The commands are not built yet: every command line gets the usage error document.
int main() { speech::usageFailure(); }
