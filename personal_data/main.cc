#include "personal_data/usage.h"

// The commands are not built yet: every command line is refused with the usage line.
int main() { personal_data::usageFailure(); }
