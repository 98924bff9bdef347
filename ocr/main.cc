#include "ocr/driver.h"
#include "ocr/options.h"

int main(int argc, char** argv) { ocr::run(ocr::parseOptions(argc, argv)); }
