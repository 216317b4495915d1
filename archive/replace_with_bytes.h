// Replaces a file by given bytes with the same steps as a save of the
// configuration: a temporary file beside the target, the target's owner,
// group and permission bits kept, flushed to disk, then renamed over it.
#ifndef CORVANE_ARCHIVE_REPLACE_WITH_BYTES_H_
#define CORVANE_ARCHIVE_REPLACE_WITH_BYTES_H_

#include <cstddef>

#include "archive/replace_file.h"

namespace corvane {

// Replaces the file `path` names (through symbolic links) by the `size`
// bytes at `data`. Answers kNone on success; otherwise the problem, and the
// target is untouched.
ReplaceProblem ReplaceWithBytes(const char* path, const unsigned char* data, std::size_t size);

// Writes all `size` bytes at `data` to `fd`; false when a write fails.
bool WriteAllBytes(int fd, const void* data, std::size_t size);

}  // namespace corvane

#endif  // CORVANE_ARCHIVE_REPLACE_WITH_BYTES_H_
