// The scratch directory of a fuzz target process: memory-backed when there
// is a /dev/shm, named after the process, and removed at exit. A fuzzer
// that dies on a finding (or is killed by its fork-mode parent) cannot
// remove its own, so each start first removes the directories of processes
// that are gone.
#ifndef CORVANE_CONFIG_TESTING_FUZZ_SCRATCH_H_
#define CORVANE_CONFIG_TESTING_FUZZ_SCRATCH_H_

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/testing/test_files.h"

namespace corvane {
namespace fuzz_scratch {

using testing_files::ReadWholeFile;
using testing_files::RemoveTree;

inline std::string& Directory() {
  static std::string directory;
  return directory;
}

// Removes the directories "<prefix>.<pid>" in `parent` whose process is gone.
inline void RemoveStale(const std::string& parent, const std::string& prefix) {
  DIR* dir = opendir(parent.c_str());
  if (dir == nullptr) return;
  const std::string start = prefix + ".";
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, start.c_str(), start.size()) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name + start.size(), &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      RemoveTree(parent + "/" + entry->d_name);
    }
  }
  closedir(dir);
}

// Makes this process's scratch directory "<parent>/<prefix>.<pid>" and
// answers its path, or "" when none can be made.
inline std::string Make(const char* prefix) {
  for (const char* parent : {"/dev/shm", "/tmp"}) {
    RemoveStale(parent, prefix);
    const std::string path =
        std::string(parent) + "/" + prefix + "." + std::to_string(static_cast<long>(getpid()));
    RemoveTree(path);
    if (mkdir(path.c_str(), 0700) == 0) {
      Directory() = path;
      std::atexit([] { RemoveTree(Directory()); });
      return path;
    }
  }
  return "";
}

}  // namespace fuzz_scratch
}  // namespace corvane

#endif  // CORVANE_CONFIG_TESTING_FUZZ_SCRATCH_H_
