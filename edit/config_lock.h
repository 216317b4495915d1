// The lock that keeps requests of the tool from undoing each other's
// changes: an advisory lock (flock) on a lock file beside the configuration
// file, "<file>.lock" next to the file the path names after symbolic links.
// A request that changes the file holds it exclusively from before the
// load until its response is written; requests that only read share it.
// The kernel drops the lock when the process ends, however it ends, so a
// killed request never blocks the next one. The lock file is never deleted:
// a request waiting on the old file would otherwise lock a file nobody else
// sees.
#ifndef CORVANE_EDIT_CONFIG_LOCK_H_
#define CORVANE_EDIT_CONFIG_LOCK_H_

namespace corvane {

class ConfigLock {
 public:
  enum class State {
    kNotTried,     // Acquire not called, or the lock released
    kHeld,         // held, shared or exclusive as asked
    kBusy,         // another request held it for the whole wait
    kUnavailable,  // the lock file can be neither opened nor created, or not locked
  };

  // How long Acquire waits for a lock that another request holds, unless
  // CORVANE_LOCK_WAIT_MS (0 to kLongestWaitMilliseconds) says otherwise.
  static constexpr int kWaitMilliseconds = 5000;
  static constexpr int kLongestWaitMilliseconds = 60000;

  ConfigLock() = default;
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;
  // Releases the lock.
  ~ConfigLock();

  // Takes the lock of the configuration file `configPath`, exclusive or
  // shared, polling for at most the wait limit. The holder of an exclusive
  // lock also clears away temporary files that killed saves left beside the
  // file: no save can be under way then. Answers 1 when the lock is held,
  // else 0 (see GetState). A lock already held is released first.
  int Acquire(const char* configPath, bool exclusive);
  // Lets go of the lock (the lock file stays).
  void Release();

  // How long the next Acquire may wait.
  void SetWaitLimit(long milliseconds) { waitLimit_ = milliseconds; }

  State GetState() const { return state_; }
  bool HoldsExclusive() const { return state_ == State::kHeld && exclusive_; }

  // The message that refuses a change of the configuration file when the
  // exclusive lock is not held, or null when the change may go ahead.
  const char* RefusalOfChange() const;

  // The lock file's path for `configPath` (a new heap text), or null when
  // the path's links cannot be followed or memory runs out.
  static char* LockPathFor(const char* configPath);

  // Tests shorten the wait limit for this process; a negative value
  // restores the setting's.
  static void SetWaitLimitForTesting(int milliseconds);

 private:
  int fd_ = -1;
  long waitLimit_ = kWaitMilliseconds;
  bool exclusive_ = false;
  State state_ = State::kNotTried;
};

}  // namespace corvane

#endif  // CORVANE_EDIT_CONFIG_LOCK_H_
