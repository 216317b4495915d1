#include "sync/sync_agent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <functional>
#include <utility>

#include "farm/rollout.h"

#include "archive/commit_gate.h"
#include "archive/replace_with_bytes.h"
#include "base/settings.h"
#include "farm/farm_link.h"
#include "farm/digest.h"
#include "sync/agent_metrics.h"

namespace corvane {

namespace {

long long Now() { return static_cast<long long>(std::time(nullptr)); }

// The wall clock's seconds rounded up: a soak counted from an apply so
// stamped is never cut short.
long long NowRoundedUp() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) + (now.tv_nsec > 0 ? 1 : 0);
}

long long WallMs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The first line of `output`, without control characters, cut to a
// length a report line can show.
std::string FirstLine(const std::string& output) {
  std::string line;
  for (char c : output) {
    if (c == '\n') break;
    if (line.size() >= 200) {
      line += "...";
      break;
    }
    line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '?')) line.pop_back();
  return line;
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// The digest of the file at `path`; "" when it cannot be read.
std::string FileDigest(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string();
  Sha256 sha;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) sha.Update(buffer, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  if (!ok) return std::string();
  char hex[Sha256::kHexSize];
  sha.FinishHex(hex);
  return hex;
}

// The whole file at `path`; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// Lets a version's file take the place of the old one only when it loads
// whole, and then when the check command (if any) passes it.
class WholeFileGate : public CommitGate {
 public:
  using Check = std::function<bool(const char* tempPath, std::string* problem)>;
  explicit WholeFileGate(Check check) : check_(std::move(check)) {}
  void Take(const unsigned char*, std::size_t) override {}
  bool MayCommit(const char* tempPath) override {
    refused_ = !FileLoadsWhole(tempPath);
    checkFailed_ = !refused_ && check_ && !check_(tempPath, &problem_);
    return !refused_ && !checkFailed_;
  }
  bool Refused() const { return refused_; }
  bool CheckFailed() const { return checkFailed_; }
  const std::string& Problem() const { return problem_; }

 private:
  Check check_;
  bool refused_ = false;
  bool checkFailed_ = false;
  std::string problem_;
};

const char* Usage() {
  return "usage: corvane-syncd [--farm NAME] [--endpoints URLS] [--file PATH] [--host NAME]\n"
         "                     [--after-apply COMMAND] [--repair-drift] [--lease SECONDS]\n"
         "                     [--reload-timeout SECONDS] [--trusted-keys FILES]\n"
         "                     [--wave 0-9] [--check COMMAND] [--health COMMAND]\n"
         "Each option may be set in the environment instead: CORVANE_FARM,\n"
         "CORVANE_ETCD_ENDPOINTS, CORVANE_SYNC_FILE, CORVANE_SYNC_HOST,\n"
         "CORVANE_SYNC_AFTER_APPLY, CORVANE_SYNC_REPAIR_DRIFT=1,\n"
         "CORVANE_SYNC_RELOAD_TIMEOUT (default 30), CORVANE_SYNC_TRUSTED_KEYS,\n"
         "CORVANE_SYNC_WAVE (default 1; 0 is the canary), CORVANE_SYNC_CHECK,\n"
         "CORVANE_SYNC_HEALTH.\n";
}

}  // namespace

bool SyncSettings::FromCommandLine(int argc, char** argv, SyncSettings* settings,
                                   std::string* problem) {
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  settings->farm.name = env("CORVANE_FARM");
  settings->farm.endpoints = env("CORVANE_ETCD_ENDPOINTS");
  settings->file = env("CORVANE_SYNC_FILE");
  settings->host = env("CORVANE_SYNC_HOST");
  settings->afterApply = env("CORVANE_SYNC_AFTER_APPLY");
  settings->repairDrift = env("CORVANE_SYNC_REPAIR_DRIFT") == "1";
  std::string trustedKeys = env("CORVANE_SYNC_TRUSTED_KEYS");
  const bool trustedKeysSet = std::getenv("CORVANE_SYNC_TRUSTED_KEYS") != nullptr;
  bool trustedKeysGiven = false;
  std::string reloadTimeout = env("CORVANE_SYNC_RELOAD_TIMEOUT");
  std::string wave = env("CORVANE_SYNC_WAVE");
  const bool waveSet = std::getenv("CORVANE_SYNC_WAVE") != nullptr;
  bool waveGiven = false;
  settings->check = env("CORVANE_SYNC_CHECK");
  settings->health = env("CORVANE_SYNC_HEALTH");
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    std::string* target = nullptr;
    if (option == "--farm") target = &settings->farm.name;
    if (option == "--endpoints") target = &settings->farm.endpoints;
    if (option == "--file") target = &settings->file;
    if (option == "--host") target = &settings->host;
    if (option == "--after-apply") target = &settings->afterApply;
    if (option == "--reload-timeout") target = &reloadTimeout;
    if (option == "--check") target = &settings->check;
    if (option == "--health") target = &settings->health;
    if (option == "--wave") {
      target = &wave;
      waveGiven = true;
    }
    if (option == "--trusted-keys") {
      target = &trustedKeys;
      trustedKeysGiven = true;
    }
    if (option == "--repair-drift") {
      settings->repairDrift = true;
      continue;
    }
    if (option == "--lease" && i + 1 < argc) {
      settings->leaseSeconds = std::atoi(argv[++i]);
      continue;
    }
    if (option == "--help") {
      *problem = Usage();
      return false;
    }
    if (target == nullptr || i + 1 >= argc) {
      *problem = "corvane-syncd: unknown option or missing value: " + option + "\n" + Usage();
      return false;
    }
    *target = argv[++i];
  }
  if (settings->host.empty()) {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) == 0) settings->host = name;
  }
  if (!FarmSettings::IsFarmName(settings->farm.name.c_str())) {
    *problem =
        "corvane-syncd: the farm's name (CORVANE_FARM) is missing or not letters, digits, "
        "'.', '_' and '-'\n";
  } else if (settings->farm.endpoints.empty()) {
    *problem = "corvane-syncd: no etcd endpoints (CORVANE_ETCD_ENDPOINTS)\n";
  } else if (settings->file.empty()) {
    *problem = "corvane-syncd: no file to keep (CORVANE_SYNC_FILE)\n";
  } else if (!FarmSettings::IsFarmName(settings->host.c_str())) {
    *problem =
        "corvane-syncd: the host's name (CORVANE_SYNC_HOST) is missing or not letters, "
        "digits, '.', '_' and '-'\n";
  } else if (settings->leaseSeconds < 2 || settings->leaseSeconds > 3600) {
    *problem = "corvane-syncd: --lease takes seconds from 2 to 3600\n";
  } else if (!reloadTimeout.empty() &&
             (reloadTimeout.size() > 4 ||
              reloadTimeout.find_first_not_of("0123456789") != std::string::npos ||
              std::atoi(reloadTimeout.c_str()) < 1 || std::atoi(reloadTimeout.c_str()) > 3600)) {
    *problem =
        "corvane-syncd: the reload's time (CORVANE_SYNC_RELOAD_TIMEOUT, --reload-timeout) takes "
        "seconds from 1 to 3600\n";
  } else if ((waveSet || waveGiven) &&
             (wave.size() != 1 || wave[0] < '0' || wave[0] > '0' + HostReport::kLastWave)) {
    *problem =
        "corvane-syncd: the wave (CORVANE_SYNC_WAVE, --wave) takes a whole number from 0 (the "
        "canary) to 9\n";
  } else if ((trustedKeysSet || trustedKeysGiven) &&
             !settings->farm.keys.LoadTrustedKeys(trustedKeys, problem)) {
    // Set and unusable: never run unchecked in its place.
    *problem =
        "corvane-syncd: the trusted keys (CORVANE_SYNC_TRUSTED_KEYS, --trusted-keys): " + *problem +
        "\n";
  } else if (!FarmSettings::ReadAccess(Settings::FromProcess(), &settings->farm, problem)) {
    // TLS and etcd's user come from the settings file as well, as the
    // tool's do: an agent never falls back to plain HTTP or no user.
    *problem = "corvane-syncd: " + *problem + "\n";
  } else {
    if (!reloadTimeout.empty()) settings->reloadTimeoutSeconds = std::atoi(reloadTimeout.c_str());
    if (waveSet || waveGiven) settings->wave = wave[0] - '0';
    return true;
  }
  return false;
}

SyncAgent::SyncAgent(const SyncSettings& settings)
    : settings_(settings),
      store_(settings.farm),
      logSettings_(AgentLogSettings::FromEnvironment()),
      log_(logSettings_),
      events_(&log_, settings.file, settings.farm.endpoints) {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ >= 0) {
    std::string directory = settings_.file;
    const std::size_t slash = directory.rfind('/');
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
    inotify_add_watch(inotify_, directory.c_str(),
                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MODIFY);
  }
}

SyncAgent::~SyncAgent() {
  if (inotify_ >= 0) close(inotify_);
}

bool SyncAgent::RunAfterApply(long long version, std::string* problem, int* exitStatus) {
  *exitStatus = -1;
  if (settings_.afterApply.empty()) return true;
  return RunCommand("the reload command", settings_.afterApply, std::string(), false, version,
                    problem, exitStatus);
}

bool SyncAgent::RunCommand(const char* what, const std::string& command,
                           const std::string& argument, bool clean, long long version,
                           std::string* problem, int* exitStatus) {
  *exitStatus = -1;
  // Everything the child needs is made before the fork.
  const std::string number = std::to_string(version);
  // The argument reaches the command as "$1", never as shell text.
  const std::string script = argument.empty() ? command : command + " \"$1\"";
  const std::string fileVariable = "CORVANE_SYNC_FILE=" + settings_.file;
  const std::string versionVariable = "CORVANE_SYNC_VERSION=" + number;
  const char* arguments[] = {"sh", "-c", script.c_str(), "sh", argument.c_str(), nullptr};
  if (argument.empty()) arguments[3] = nullptr;
  const char* environment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", fileVariable.c_str(),
                               versionVariable.c_str(), nullptr};
  int errors[2];
  int output[2] = {-1, -1};
  if (pipe2(errors, O_CLOEXEC) != 0) {
    *problem = std::string(what) + " could not be started";
    return false;
  }
  if (clean && pipe2(output, O_CLOEXEC) != 0) {
    close(errors[0]);
    close(errors[1]);
    *problem = std::string(what) + " could not be started";
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(errors[0]);
    close(errors[1]);
    if (clean) {
      close(output[0]);
      close(output[1]);
    }
    *problem = std::string(what) + " could not be started";
    return false;
  }
  if (child == 0) {
    // A group of its own, so that a command run over its time is killed
    // with everything it started.
    setpgid(0, 0);
    dup2(errors[1], 2);
    signal(SIGPIPE, SIG_DFL);
    if (clean) {
      dup2(output[1], 1);
      const int null = open("/dev/null", O_RDONLY);
      if (null >= 0) dup2(null, 0);
      execve("/bin/sh", const_cast<char* const*>(arguments), const_cast<char* const*>(environment));
      _exit(127);
    }
    setenv("CORVANE_SYNC_VERSION", number.c_str(), 1);
    setenv("CORVANE_SYNC_FILE", settings_.file.c_str(), 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(child, child);
  close(errors[1]);
  fcntl(errors[0], F_SETFL, O_NONBLOCK);
  if (clean) {
    close(output[1]);
    fcntl(output[0], F_SETFL, O_NONBLOCK);
  }
  std::string errorText;
  std::string outputText;
  const long long deadline = NowMs() + settings_.reloadTimeoutSeconds * 1000LL;
  long long nextRenewal = NowMs() + settings_.leaseSeconds * 1000LL / 3;
  int status = 0;
  bool ended = false;
  bool overran = false;
  auto drain = [](int fd, std::string* text) {
    char buffer[1024];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
      if (text->size() < 4096) text->append(buffer, static_cast<std::size_t>(n));
    }
  };
  while (!ended) {
    pollfd wait[2] = {{errors[0], POLLIN, 0}, {output[0], POLLIN, 0}};
    poll(wait, clean ? 2 : 1, 100);
    drain(errors[0], &errorText);
    drain(output[0], &outputText);
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      ended = true;
    } else if (NowMs() >= deadline) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      overran = true;
      ended = true;
    } else if (NowMs() >= nextRenewal && lease_ != 0) {
      // A long command keeps the host shown alive.
      bool alive = false;
      store_.Client().KeepLeaseAlive(lease_, &alive);
      nextRenewal = NowMs() + settings_.leaseSeconds * 1000LL / 3;
    }
  }
  drain(errors[0], &errorText);
  drain(output[0], &outputText);
  close(errors[0]);
  if (clean) close(output[0]);
  if (!overran && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (overran) {
    *problem = std::string(what) + " ran over its " +
               std::to_string(settings_.reloadTimeoutSeconds) + " s and was killed";
  } else if (WIFEXITED(status)) {
    *exitStatus = WEXITSTATUS(status);
    *problem = std::string(what) + " failed (exit status " + std::to_string(*exitStatus) + ")";
  } else {
    *problem = std::string(what) + " was killed by signal " + std::to_string(WTERMSIG(status));
  }
  std::string first = FirstLine(errorText);
  if (first.empty()) first = FirstLine(outputText);
  if (!first.empty()) *problem += ": " + first;
  return false;
}

void SyncAgent::ScheduleRetry() {
  retryDelayMs_ = retryDelayMs_ == 0 ? 1000 : std::min(retryDelayMs_ * 2, kMostRetryMs);
  retryAtMs_ = NowMs() + retryDelayMs_;
}

void SyncAgent::Reload() {
  std::string problem;
  int status = -1;
  if (RunAfterApply(appliedVersion_, &problem, &status)) {
    result_ = AgentResult::kApplied;
    error_.clear();
    exitStatus_ = -1;
    retry_ = Retry::kNone;
    retryDelayMs_ = 0;
  } else {
    result_ = AgentResult::kReloadFailed;
    error_ = problem;
    exitStatus_ = status;
    failedVersion_ = appliedVersion_;
    retry_ = Retry::kReload;
    ScheduleRetry();
  }
  reportDue_ = true;
}

void SyncAgent::RetryIfDue() {
  if (retry_ == Retry::kNone || NowMs() < retryAtMs_) return;
  if (retry_ == Retry::kReload) {
    Reload();
  } else {
    // The next Apply writes the version again.
    refusedDigest_.clear();
  }
}

void SyncAgent::Recall() {
  if (recalled_) return;
  HostReport last;
  const FarmStatus found = store_.ReadReport(settings_.host, &last);
  if (found == FarmStatus::kUnreachable || found == FarmStatus::kRefused) return;
  recalled_ = true;
  // The version this host applied before a restart: no lower one is taken.
  if (found == FarmStatus::kOk) {
    reportedVersion_ = last.version;
    recalledAppliedTime_ = last.appliedTime;
    failedVersion_ = last.failedVersion;
  }
  if (found == FarmStatus::kOk && last.result == AgentResult::kRolledBack) {
    // A version that failed its health command is not tried again after a
    // restart either: it would only fail and be put back again.
    skipVersion_ = last.failedVersion;
    if (last.digest.empty() || FileDigest(settings_.file) != last.digest) return;
    appliedVersion_ = last.version;
    appliedDigest_ = last.digest;
    appliedTime_ = last.appliedTime;
    written_ = StampOfFile();
    result_ = AgentResult::kRolledBack;
    error_ = last.error;
    exitStatus_ = last.exitStatus;
    reportDue_ = true;
    return;
  }
  if (found == FarmStatus::kOk &&
      (last.result == AgentResult::kApplied || last.result == AgentResult::kWaiting) &&
      last.version > 0 && !last.digest.empty() && FileDigest(settings_.file) == last.digest) {
    // The file holds what this host applied before: while the rollout holds
    // a newer version back, that is what the host runs and reports.
    appliedVersion_ = last.version;
    appliedDigest_ = last.digest;
    appliedTime_ = last.appliedTime;
    written_ = StampOfFile();
    result_ = AgentResult::kApplied;
    reportDue_ = true;
    return;
  }
  if (found != FarmStatus::kOk || last.result != AgentResult::kReloadFailed) return;
  // The filter may still run an older file than the one on disk: the
  // reload is owed until it succeeds.
  if (last.digest.empty() || FileDigest(settings_.file) != last.digest) return;
  appliedVersion_ = last.version;
  appliedDigest_ = last.digest;
  written_ = StampOfFile();
  result_ = AgentResult::kReloadFailed;
  error_ = last.error;
  exitStatus_ = last.exitStatus;
  retry_ = Retry::kReload;
  retryAtMs_ = NowMs();
  reportDue_ = true;
}

void SyncAgent::Refuse(const std::string& problem) {
  if (result_ == AgentResult::kRefused && error_ == problem) return;
  result_ = AgentResult::kRefused;
  error_ = problem;
  exitStatus_ = -1;
  if (retry_ == Retry::kWrite) retry_ = Retry::kNone;
  reportDue_ = true;
}

std::string RecordRefusal(const FarmStore& store, const FarmVersion& current, long long applied) {
  // An old record copied back over `current` would roll the host back
  // silently: the way back is a new version.
  if (current.version < applied) {
    return "version " + std::to_string(current.version) + " is lower than version " +
           std::to_string(applied) +
           ", which this host applied: the way back is a new version (a restore)";
  }
  std::string problem = store.SignatureRefusal(current);
  if (problem.empty()) problem = FarmStore::LimitRefusal(current);
  return problem;
}

bool SyncAgent::Apply(const FarmVersion& current) {
  waiting_ = false;
  if (current.digest == appliedDigest_ && current.version == appliedVersion_) return true;
  // Checked for every record, before anything is read or the file is
  // compared: its content may be good and its record not.
  const std::string refusal =
      RecordRefusal(store_, current, std::max(appliedVersion_, reportedVersion_));
  if (!refusal.empty()) {
    if (result_ != AgentResult::kRefused || error_ != refusal) failedVersion_ = current.version;
    Refuse(refusal);
    return true;
  }
  // The file holds this version already (a restart, or a host set up by
  // hand): nothing to write. A file known to hold the version applied
  // (not drifted) is not read again for it.
  const bool known = !appliedDigest_.empty() && !drifted_;
  if (!known && FileDigest(settings_.file) == current.digest) {
    appliedTime_ = recalledAppliedTime_;
    stampDue_ = current.version != reportedVersion_ || recalledAppliedTime_ == 0;
    waiting_ = false;
    appliedVersion_ = current.version;
    appliedDigest_ = current.digest;
    refusedDigest_.clear();
    drifted_ = false;
    result_ = AgentResult::kApplied;
    error_.clear();
    exitStatus_ = -1;
    retry_ = Retry::kNone;
    retryDelayMs_ = 0;
    reportDue_ = true;
    return true;
  }
  if (current.digest == refusedDigest_ || current.version == skipVersion_) return true;
  bool reached = true;
  if (!Admitted(current, &reached)) return reached;
  // The file before this version, for the health command's way back.
  std::string previous;
  const bool had = !settings_.health.empty() && ReadFileBytes(settings_.file, &previous);
  const long long previousVersion = appliedVersion_;
  const std::string previousDigest = appliedDigest_;
  std::string bytes;
  std::string problem;
  const FarmStatus content = store_.ReadContent(current, &bytes, &problem, &chunks_);
  if (content == FarmStatus::kUnreachable || content == FarmStatus::kRefused) return false;
  if (content == FarmStatus::kBad) {
    // The farm keeps only its newest versions: one that moved on since
    // this one was read may have taken its chunks. The current one is
    // taken instead (the watch, from before this read, wakes at once).
    FarmVersion now;
    const FarmStatus standing = store_.ReadCurrent(&now, nullptr);
    if (standing == FarmStatus::kUnreachable || standing == FarmStatus::kRefused) return false;
    if (standing != FarmStatus::kOk || now.modRevision != current.modRevision) return true;
  }
  // Written beside the file and loaded from there, as the filter will load
  // it, before it takes the file's place.
  WholeFileGate whole(settings_.check.empty()
                          ? WholeFileGate::Check()
                          : [this, &current](const char* tempPath, std::string* why) {
                              int status = -1;
                              return RunCommand("the check command", settings_.check, tempPath,
                                                true, current.version, why, &status);
                            });
  ReplaceProblem replaced = ReplaceProblem::kNone;
  if (content == FarmStatus::kOk) {
    SetCommitGate(&whole);
    replaced = ReplaceWithBytes(settings_.file.c_str(),
                                reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    SetCommitGate(nullptr);
    if (whole.Refused()) {
      problem = "version " + std::to_string(current.version) + " is not a whole configuration file";
    }
    if (whole.CheckFailed()) {
      // Not tried again until a newer version comes; nothing was renamed.
      skipVersion_ = current.version;
      failedVersion_ = current.version;
      result_ = AgentResult::kRefused;
      error_ = "version " + std::to_string(current.version) + ": " + whole.Problem();
      exitStatus_ = -1;
      if (retry_ == Retry::kWrite) retry_ = Retry::kNone;
      reportDue_ = true;
      return true;
    }
  }
  if (!problem.empty()) {
    failedVersion_ = current.version;
    // The last good file stays; this version is not tried again until the
    // farm moves on: its content will not change.
    refusedDigest_ = current.digest;
    result_ = AgentResult::kRefused;
    error_ = problem;
    exitStatus_ = -1;
    if (retry_ == Retry::kWrite) retry_ = Retry::kNone;
    reportDue_ = true;
    return true;
  }
  if (replaced != ReplaceProblem::kNone) {
    // The file's place is at fault (a full disk, a directory that may not
    // be written, a directory where the file should be): tried again until
    // it is put right.
    refusedDigest_ = current.digest;
    failedVersion_ = current.version;
    result_ = AgentResult::kRefused;
    error_ =
        "version " + std::to_string(current.version) + " could not be written to " + settings_.file;
    exitStatus_ = -1;
    if (retry_ != Retry::kWrite) retryDelayMs_ = 0;
    retry_ = Retry::kWrite;
    ScheduleRetry();
    reportDue_ = true;
    return true;
  }
  appliedVersion_ = current.version;
  appliedDigest_ = current.digest;
  written_ = StampOfFile();
  refusedDigest_.clear();
  drifted_ = false;
  retry_ = Retry::kNone;
  retryDelayMs_ = 0;
  Reload();
  if (result_ == AgentResult::kApplied && !settings_.health.empty()) {
    std::string why;
    int status = -1;
    if (!RunCommand("the health command", settings_.health, std::string(), true, current.version,
                    &why, &status)) {
      RollBack(current, had, previous, previousVersion, previousDigest, why, status);
      return true;
    }
  }
  // Stamped by the report that first says it is applied and healthy: the
  // next wave's soak counts from no earlier than that report.
  if (result_ == AgentResult::kApplied) stampDue_ = true;
  return true;
}

void SyncAgent::RollBack(const FarmVersion& failed, bool had, const std::string& previous,
                         long long previousVersion, const std::string& previousDigest,
                         const std::string& why, int status) {
  std::string back;
  if (had) {
    back = ReplaceWithBytes(settings_.file.c_str(),
                            reinterpret_cast<const unsigned char*>(previous.data()),
                            previous.size()) == ReplaceProblem::kNone
               ? "the file before it is back"
               : "the file before it could not be put back";
  } else {
    // There was no file before this version: none is left behind.
    back = unlink(settings_.file.c_str()) == 0 ? "the file it made is removed"
                                               : "the file it made could not be removed";
  }
  appliedVersion_ = previousVersion;
  appliedDigest_ = previousDigest;
  written_ = StampOfFile();
  skipVersion_ = failed.version;
  failedVersion_ = failed.version;
  std::string again;
  int reloadStatus = -1;
  if (!RunAfterApply(previousVersion, &again, &reloadStatus)) back += ", and " + again;
  result_ = AgentResult::kRolledBack;
  error_ = "version " + std::to_string(failed.version) + ": " + why + "; " + back;
  exitStatus_ = status;
  retry_ = Retry::kNone;
  reportDue_ = true;
}

bool SyncAgent::Admitted(const FarmVersion& current, bool* reached) {
  *reached = true;
  if (current.soak <= 0 || settings_.wave == 0) {
    waiting_ = false;
    return true;
  }
  std::vector<HostReport> reports;
  if (!store_.ListHosts(&reports)) {
    *reached = false;
    return false;
  }
  FarmPromote promote;
  const FarmStatus promoted = store_.ReadPromote(&promote);
  if (promoted == FarmStatus::kUnreachable) {
    *reached = false;
    return false;
  }
  const RolloutDecision decision =
      DecideRollout(RolloutInput{&current, settings_.wave, Now(),
                                 promoted == FarmStatus::kOk ? promote.version : 0, &reports});
  if (decision.step == RolloutStep::kApply) {
    waiting_ = false;
    return true;
  }
  waiting_ = true;
  readyAt_ = decision.readyAt;
  // A reload still owed for the file held stays what the host shows.
  if (result_ == AgentResult::kReloadFailed) return false;
  const std::string reason = (decision.step == RolloutStep::kHalt
                                  ? "halted: "
                                  : "version " + std::to_string(current.version) + " waits: ") +
                             decision.reason;
  if (result_ != AgentResult::kWaiting || error_ != reason) {
    result_ = AgentResult::kWaiting;
    error_ = reason;
    exitStatus_ = -1;
    reportDue_ = true;
  }
  return false;
}

void SyncAgent::CheckDrift() {
  bool touched = false;
  if (inotify_ >= 0) {
    alignas(inotify_event) char events[4096];
    ssize_t n;
    std::string base = settings_.file;
    const std::size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    while ((n = read(inotify_, events, sizeof events)) > 0) {
      for (char* at = events; at < events + n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && base == event->name) touched = true;
        at += sizeof(inotify_event) + event->len;
      }
    }
  }
  const bool due = Now() - lastDriftCheck_ >= 60;
  if (!touched && !due) return;
  if (appliedDigest_.empty()) return;
  // The event of this agent's own write: the file is what it wrote.
  if (!due && !drifted_ && written_.size >= 0 && StampOfFile() == written_) return;
  lastDriftCheck_ = Now();
  const bool drifted = FileDigest(settings_.file) != appliedDigest_;
  if (drifted != drifted_) {
    drifted_ = drifted;
    reportDue_ = true;
  }
}

SyncAgent::Stamp SyncAgent::StampOfFile() const {
  Stamp stamp;
  struct stat info;
  if (stat(settings_.file.c_str(), &info) != 0) return stamp;
  stamp.inode = static_cast<unsigned long long>(info.st_ino);
  stamp.size = static_cast<long long>(info.st_size);
  stamp.seconds = static_cast<long long>(info.st_mtim.tv_sec);
  stamp.nanoseconds = info.st_mtim.tv_nsec;
  return stamp;
}

bool SyncAgent::Report() {
  bool alive = false;
  if (lease_ != 0 && store_.Client().KeepLeaseAlive(lease_, &alive) && alive && !reportDue_ &&
      Now() - lastReport_ < settings_.leaseSeconds) {
    return true;
  }
  if (!alive) {
    lease_ = 0;
    if (!store_.Client().GrantLease(settings_.leaseSeconds, &lease_)) return false;
  }
  HostReport report;
  report.name = settings_.host;
  report.version = appliedVersion_;
  report.digest = appliedDigest_;
  report.time = Now();
  if (stampDue_) appliedTime_ = NowRoundedUp();
  report.appliedTime = appliedVersion_ > 0 ? appliedTime_ : 0;
  report.wave = settings_.wave;
  report.failedVersion = failedVersion_;
  report.result = result_;
  report.error = error_;
  report.exitStatus = exitStatus_;
  report.drifted = drifted_;
  if (!store_.PutReport(report, lease_)) return false;
  stampDue_ = false;
  reportDue_ = false;
  lastReport_ = Now();
  return true;
}

void SyncAgent::Tell(bool reached, long long farmVersion, const std::string& refusal) {
  AgentSnapshot now;
  now.version = appliedVersion_;
  now.farmVersion = farmVersion != 0 ? farmVersion : events_.Last().farmVersion;
  now.state = AgentResultText(result_);
  now.error = error_;
  now.drifted = drifted_;
  now.wave = settings_.wave;
  now.reached = reached;
  now.refusal = refusal;
  events_.Round(now, Now());
  if (logSettings_.metricsFile.empty()) return;
  std::string problem;
  if (ReplaceMetricsFile(logSettings_.metricsFile,
                         FormatAgentMetrics(events_, settings_.farm.name, settings_.host),
                         &problem)) {
    metricsProblem_.clear();
  } else if (problem != metricsProblem_) {
    // Once, not every round.
    metricsProblem_ = problem;
    log_.Write(LogPriority::kWarning, "the metrics file cannot be written: " + problem);
  }
}

int SyncAgent::Run(const volatile bool* stop) {
  int backoffMs = 250;
  store_.Client().SetTimeoutMs(2000);
  events_.Started(settings_.farm.name, settings_.host, Now());
  while (!*stop) {
    FarmVersion current;
    long long revision = 0;
    const FarmStatus status = store_.ReadCurrent(&current, &revision);
    const bool answered = status != FarmStatus::kUnreachable && status != FarmStatus::kRefused;
    if (answered) Recall();
    RetryIfDue();
    bool reached = answered;
    if (status == FarmStatus::kOk) {
      reached = Apply(current);
    } else if (status == FarmStatus::kBad && result_ != AgentResult::kRefused) {
      result_ = AgentResult::kRefused;
      error_ = "the farm's current version record cannot be read";
      exitStatus_ = -1;
      reportDue_ = true;
    }
    CheckDrift();
    if (drifted_ && settings_.repairDrift && status == FarmStatus::kOk) {
      appliedDigest_.clear();
      reached = Apply(current) && reached;
    }
    if (reached) reached = Report();
    // What etcd refused this round, when it refused rather than went away.
    const std::string refusal =
        !reached && store_.Client().Refused() ? store_.Client().Refusal() : std::string();
    Tell(reached, status == FarmStatus::kOk ? current.version : 0, refusal);
    if (!reached) {
      // The store is away: the last good file stays; try again later.
      SleepMs(backoffMs);
      backoffMs = backoffMs * 2 > 8000 ? 8000 : backoffMs * 2;
      continue;
    }
    backoffMs = 250;
    // Until the current version moves, or a while passes for the lease and
    // the drift check.
    int waitMs = settings_.leaseSeconds * 1000 / 3;
    if (retry_ != Retry::kNone) {
      const long long untilRetry = retryAtMs_ - NowMs();
      waitMs = static_cast<int>(std::max(50LL, std::min<long long>(waitMs, untilRetry)));
    }
    // Held back by the rollout: the hosts' reports and the promote wake it
    // too (the keys from `current` to `rollout/promote` are those and
    // nothing else; the chunks and records lie outside), and the soak's end.
    std::string watchEnd;
    if (waiting_ && status == FarmStatus::kOk) {
      watchEnd = store_.Key("rollout/promote") + '\0';
      if (readyAt_ > 0) {
        const long long untilReady = readyAt_ * 1000 - WallMs();
        waitMs = static_cast<int>(std::max(20LL, std::min<long long>(waitMs, untilReady)));
      }
    }
    if (store_.Client().Watch(store_.Key("current"), revision + 1, waitMs, watchEnd) ==
        EtcdClient::WatchEnd::kFailed) {
      SleepMs(200);
    }
  }
  events_.Stopped("asked to stop");
  return 0;
}

}  // namespace corvane
