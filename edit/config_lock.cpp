#include "edit/config_lock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "edit/messages.h"
#include "archive/replace_file.h"
#include "base/text_functions.h"

namespace corvane {

namespace {

constexpr char kLockSuffix[] = ".lock";

// Pauses between two tries: short, since most holders finish within a few
// milliseconds, and never long, so that a request that has waited long
// tries about as often as one that has just come and is not passed over
// again and again.
constexpr long kFirstPauseMicroseconds = 250;
constexpr long kLongestPauseMicroseconds = 2000;

int waitLimitForTesting = -1;

// The wait limit: the one the settings give the lock, unless a test has
// shortened it.
long WaitLimitMilliseconds(long setting) {
  if (waitLimitForTesting >= 0) return waitLimitForTesting;
  return setting;
}

long MillisecondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

// Opens (creating it when missing) the lock file. A lock file that this
// account may not write, such as one another account created, still locks:
// flock needs no write access.
int OpenLockFile(const char* lockPath) {
  int fd = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) fd = open(lockPath, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  return fd;
}

// Tries flock until it succeeds or the wait limit has passed: 1 when held,
// 0 when others held it all the time, -1 when the file cannot be locked.
int LockWithinLimit(int fd, int operation, long setting) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  long pause = kFirstPauseMicroseconds;
  const long limit = WaitLimitMilliseconds(setting);
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return 1;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (MillisecondsSince(start) >= limit) return 0;
    usleep(static_cast<useconds_t>(pause));
    if (pause < kLongestPauseMicroseconds) pause *= 2;
  }
}

}  // namespace

ConfigLock::~ConfigLock() { Release(); }

char* ConfigLock::LockPathFor(const char* configPath) {
  if (configPath == nullptr || configPath[0] == '\0') return nullptr;
  // Beside the real file, so that every path naming it shares one lock.
  char* target = ResolveLinkTarget(configPath);
  if (target == nullptr) return nullptr;
  std::size_t length = std::strlen(target);
  char* lockPath = AllocateText(length + sizeof kLockSuffix);
  if (lockPath != nullptr) {
    std::memcpy(lockPath, target, length);
    std::memcpy(lockPath + length, kLockSuffix, sizeof kLockSuffix);
  }
  ReleaseText(target);
  return lockPath;
}

int ConfigLock::Acquire(const char* configPath, bool exclusive) {
  Release();
  exclusive_ = exclusive;
  state_ = State::kUnavailable;
  char* lockPath = LockPathFor(configPath);
  if (lockPath == nullptr) return 0;
  fd_ = OpenLockFile(lockPath);
  ReleaseText(lockPath);
  if (fd_ < 0) return 0;
  const int locked = LockWithinLimit(fd_, exclusive ? LOCK_EX : LOCK_SH, waitLimit_);
  if (locked != 1) {
    close(fd_);
    fd_ = -1;
    state_ = locked == 0 ? State::kBusy : State::kUnavailable;
    return 0;
  }
  state_ = State::kHeld;
  if (exclusive) {
    char* target = ResolveLinkTarget(configPath);
    if (target != nullptr) RemoveTempsBeside(target);
    ReleaseText(target);
  }
  return 1;
}

void ConfigLock::Release() {
  // Closing the descriptor drops the lock.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  state_ = State::kNotTried;
}

const char* ConfigLock::RefusalOfChange() const {
  if (HoldsExclusive()) return nullptr;
  return state_ == State::kBusy ? kMsgConfigBusy : kMsgConfigNotLockable;
}

void ConfigLock::SetWaitLimitForTesting(int milliseconds) { waitLimitForTesting = milliseconds; }

}  // namespace corvane
