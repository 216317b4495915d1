// A backup's container: the POSIX tar format (ustar), so that `tar tf`
// lists a backup and `tar xf` takes one apart by hand, written and read
// here rather than by running tar: the reader takes only regular files
// with names it is told to expect and never creates a path from the
// archive, so no member can reach outside what the restore writes; and
// nothing depends on which tar is installed or how it treats owners.
#ifndef CORVANE_CTL_TAR_ARCHIVE_H_
#define CORVANE_CTL_TAR_ARCHIVE_H_

#include <string>
#include <vector>

namespace corvane {

struct TarMember {
  std::string name;  // at most 99 bytes
  std::string bytes;
  unsigned mode = 0600;
  long long time = 0;  // modification time, seconds since the epoch
};

// The archive of `members`, in order, closed by the two empty blocks.
// False when a name or a size does not fit a header.
bool WriteTar(const std::vector<TarMember>& members, std::string* archive);

// Reads every member of `archive`; false with `*problem` for anything
// but whole, checksummed headers of regular files, each with its whole
// content, up to the closing blocks.
bool ReadTar(const std::string& archive, std::vector<TarMember>* members, std::string* problem);

}  // namespace corvane

#endif  // CORVANE_CTL_TAR_ARCHIVE_H_
