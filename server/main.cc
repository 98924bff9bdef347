#include <string>
#include <vector>

#include "server/startup.h"

int main(int argc, char** argv) { server::run(std::vector<std::string>(argv, argv + argc)); }
