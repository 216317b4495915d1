#include "archive/commit_gate.h"

#include <cstdio>
#include <cstdlib>

namespace corvane {

namespace {
CommitGate* gate = nullptr;
}  // namespace

void SetCommitGate(CommitGate* next) { gate = next; }

CommitGate* CurrentCommitGate() { return gate; }

bool PassCommitGate(const char* tempPath) {
  if (gate == nullptr) return true;
  std::FILE* file = std::fopen(tempPath, "rb");
  if (file == nullptr) return false;
  unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  bool ok = true;
  for (;;) {
    if (size == capacity) {
      capacity = capacity == 0 ? 64 * 1024 : capacity * 2;
      void* bigger = std::realloc(data, capacity);
      if (bigger == nullptr) {
        ok = false;
        break;
      }
      data = static_cast<unsigned char*>(bigger);
    }
    const std::size_t n = std::fread(data + size, 1, capacity - size, file);
    size += n;
    if (n == 0) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  ok = ok && gate->MayCommit(data, size);
  std::free(data);
  return ok;
}

}  // namespace corvane
