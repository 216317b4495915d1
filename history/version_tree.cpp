/*
 * Turns the bytes of a stored version into a configuration tree by writing them to an in-memory
 * file and letting Section load that file by its /proc path.
 */
#include "history/version_tree.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "config/section.h"

namespace corvane {

Section* ReadVersionTree(const unsigned char* data, std::size_t size) {
  // The reader takes a path: an anonymous file in memory has one.
  const int fd = memfd_create("corvane-version", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  std::size_t done = 0;
  // A write may take fewer bytes than asked, so the loop resumes at `done`.
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  Section* tree = nullptr;
  if (done == size) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    tree = new (std::nothrow) Section(kBoundToFile, path, 0);
    if (tree != nullptr && tree->Load() == 0) {
      delete tree;
      tree = nullptr;
    }
  }
  close(fd);
  return tree;
}

}  // namespace corvane
