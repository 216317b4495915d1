/*
 * Keeps one pointer to the current gate, borrowed rather than owned, and puts a finished temporary
 * file before that gate, feeding it the file's bytes first unless it already had them.
 */
#include "archive/commit_gate.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {
CommitGate* gate = nullptr;
}  // namespace

void SetCommitGate(CommitGate* next) { gate = next; }

CommitGate* CurrentCommitGate() { return gate; }

bool PassCommitGate(const char* tempPath, CommitGate* fed) {
  if (gate == nullptr) return true;
  if (gate == fed) return gate->MayCommit(tempPath);
  // Mapped, not copied: the file was just written and is in the page cache.
  const int fd = open(tempPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  // An empty file is not mapped, since mmap refuses length 0: data stays null, Take is skipped,
  // and MayCommit still decides.
  void* data = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  close(fd);
  if (data == MAP_FAILED) return false;
  if (data != nullptr) {
    gate->Take(static_cast<const unsigned char*>(data), size);
    munmap(data, size);
  }
  return gate->MayCommit(tempPath);
}

}  // namespace corvane
