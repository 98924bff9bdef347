/*
 * Passes speech::run to platform::runTool as the callback that handles the arguments.
 */
#include "platform/ending.h"
#include "speech/cli.h"

int main(int argc, char** argv) { platform::runTool(argc, argv, speech::run); }
