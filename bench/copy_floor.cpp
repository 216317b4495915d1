// The floor of saving a configuration file: a minimal program that reads the
// file named by its argument line by line with std::getline, writes each
// line to a new file beside it, flushes that file to disk and renames it
// over the old one. A submit that loads, changes and rewrites the same file
// is compared with it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string path = argv[1];
  const std::string temp = path + ".copy-floor";
  std::ifstream in(path);
  if (!in) return 1;
  std::FILE* out = std::fopen(temp.c_str(), "w");
  if (out == nullptr) return 1;
  std::string line;
  while (std::getline(in, line)) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
  }
  if (std::fflush(out) != 0 || fsync(fileno(out)) != 0) return 1;
  if (std::fclose(out) != 0) return 1;
  return std::rename(temp.c_str(), path.c_str()) == 0 ? 0 : 1;
}
