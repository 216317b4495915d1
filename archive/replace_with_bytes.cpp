/*
 * Carries one ReplaceProblem through the whole replacement: the bytes are written only while it is
 * kNone, and a failure once the temporary file exists removes that file.
 */
#include "archive/replace_with_bytes.h"

#include <unistd.h>

#include <cstdio>

#include "archive/commit_gate.h"
#include "base/text_functions.h"

namespace corvane {

bool WriteAllBytes(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // write may take fewer bytes than asked: of 10 bytes, if 4 go out, the next call starts at
    // offset 4 with 6 left.
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

ReplaceProblem ReplaceWithBytes(const char* path, const unsigned char* data, std::size_t size) {
  char* target = ResolveLinkTarget(path);
  if (target == nullptr) return ReplaceProblem::kFailed;
  ReplaceProblem problem = CheckReplaceable(target);
  char* temp = nullptr;
  const int fd = problem == ReplaceProblem::kNone ? CreateTempBeside(target, &temp) : -1;
  if (problem == ReplaceProblem::kNone && fd < 0) problem = ReplaceProblem::kFailed;
  if (fd >= 0) {
    problem = KeepModeOfTarget(fd, target);
    const bool written =
        problem == ReplaceProblem::kNone && WriteAllBytes(fd, data, size) && fsync(fd) == 0;
    CommitGate* gate = CurrentCommitGate();
    if (written && gate != nullptr) gate->Take(data, size);
    const bool passed = written && (gate == nullptr || gate->MayCommit(temp));
    // close stands first so that the descriptor is released on every path. A refusal by the gate
    // leaves problem at kNone, hence the kFailed below.
    if (close(fd) != 0 || !passed || std::rename(temp, target) != 0) {
      if (problem == ReplaceProblem::kNone) problem = ReplaceProblem::kFailed;
      unlink(temp);
    } else {
      SyncDirectoryOf(target);
    }
  }
  ReleaseText(temp);
  ReleaseText(target);
  return problem;
}

}  // namespace corvane
