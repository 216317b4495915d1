// A last step before a save's rename: the new file is complete and on disk
// beside the target, and one party may still refuse it (a farm publishes
// it first). The party sees the file's bytes while they are written, so
// that it can work on them as they come. Set only for the span of one
// save; null the rest of the time.
#ifndef CORVANE_ARCHIVE_COMMIT_GATE_H_
#define CORVANE_ARCHIVE_COMMIT_GATE_H_

#include <cstddef>

namespace corvane {

class CommitGate {
 public:
  virtual ~CommitGate() = default;
  // The new file's next `size` bytes at `data`, in order from its first.
  virtual void Take(const unsigned char* data, std::size_t size) = 0;
  // Every byte of the new file taken, and the file on disk at `tempPath`:
  // false refuses the save, and the target stays as it was.
  virtual bool MayCommit(const char* tempPath) = 0;
};

// The gate the next save passes (null: none).
void SetCommitGate(CommitGate* gate);
CommitGate* CurrentCommitGate();
// Asks the gate, if one is set, about the file written at `tempPath`;
// `fed` is the gate that was handed the bytes while they were written
// (null: none), any other is handed the file now. True when none is set.
bool PassCommitGate(const char* tempPath, CommitGate* fed);

}  // namespace corvane

#endif  // CORVANE_ARCHIVE_COMMIT_GATE_H_
