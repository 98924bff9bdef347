#include "ocr/usage.h"

// Recognition is not built yet: every command line is refused with the usage text.
int main() { ocr::usageFailure(); }
