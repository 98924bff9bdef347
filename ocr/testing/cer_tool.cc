// Prints the character error rate of a reading (file 1) against the known
// text (file 2), for the benchmark.
#include <fstream>
#include <iostream>
#include <sstream>

#include "ocr/testing/sample_documents.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ocr-cer READING REFERENCE\n";
    return 2;
  }
  auto slurp = [](const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::cout << ocr_samples::characterErrorRate(slurp(argv[1]), slurp(argv[2])) << "\n";
  return 0;
}
