// The floor of reading a configuration file: a minimal program that reads
// the file named by its argument line by line with std::getline and prints
// the number of lines. A request that loads the same file is compared with
// it.
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1]);
  if (!in) return 1;
  std::string line;
  long lines = 0;
  while (std::getline(in, line)) ++lines;
  std::cout << lines << '\n';
  return 0;
}
