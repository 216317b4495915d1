// The file-system steps of an atomic save: find the file a path really names
// (through symbolic links), create a private temporary file beside it, give
// it the target's permission bits, make a rename durable, and clear away
// the temporary files of saves that were killed half-way.
#ifndef CORVANE_ARCHIVE_REPLACE_FILE_H_
#define CORVANE_ARCHIVE_REPLACE_FILE_H_

namespace corvane {

// The path that `path` names after following symbolic links (the final link
// may point to a file that does not exist yet), as a new heap text; null
// when a link cannot be read, the chain is too long, or memory runs out.
char* ResolveLinkTarget(const char* path);

// Creates an empty temporary file in the directory of `target`; answers its
// descriptor and stores its path (a new heap text) in `*tempPath`, or
// answers -1 with `*tempPath` null.
int CreateTempBeside(const char* target, char** tempPath);

// Removes the temporary files that CreateTempBeside made for `target` and
// that are still there: leftovers of saves that were killed before they
// could clean up. Only names of exactly that pattern, and only regular
// files, are touched. Call it only while no save of `target` can be under
// way (the caller holds the lock that serializes saves). Answers how many
// were removed, or -1 when the directory cannot be read.
int RemoveTempsBeside(const char* target);

// Why a file could not be replaced. The filter reads the file through its
// owner, group and permission bits, so a replacement that cannot keep them,
// or that would cut the file off its other names, is not made.
enum class ReplaceProblem {
  kNone,
  kFailed,           // creating, writing, flushing or renaming failed
  kReadOnly,         // the target's permission bits forbid this process to write it
  kOtherNames,       // the target has hard links: they would keep the old content
  kOwnerNotKept,     // the new file cannot be given the target's owner
  kGroupNotKept,     // the new file cannot be given the target's group
  kEditedMeanwhile,  // the target was rewritten in place since it was read
};

// The problem that forbids replacing `target` (the path after links), known
// before anything is written: kReadOnly when none of its write bits is set or
// this process may not write it, kOtherNames when it has more than one link.
// kNone for a target that does not exist yet (it is created).
ReplaceProblem CheckReplaceable(const char* target);

// Gives the open file `fd` the owner, group and permission bits of `target`;
// a target that does not exist yet gets 0666 less the process's umask.
// kOwnerNotKept or kGroupNotKept when the owner or group cannot be given
// (a process without privileges can give only its own user, and only its
// groups), kFailed when the bits cannot be set.
ReplaceProblem KeepModeOfTarget(int fd, const char* target);

// Flushes the directory entry of `target` to disk; failures are ignored,
// since the rename itself has already happened.
void SyncDirectoryOf(const char* target);

}  // namespace corvane

#endif  // CORVANE_ARCHIVE_REPLACE_FILE_H_
