/*
 * Hands the command line to ocr::run through platform::runTool.
 */
#include "ocr/cli.h"
#include "platform/ending.h"

int main(int argc, char** argv) { platform::runTool(argc, argv, ocr::run); }
