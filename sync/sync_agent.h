// corvane-syncd, the agent on every filter host: it keeps one file at the
// farm's current version. It reads the current version, writes the file
// when it differs, and watches for newer versions from the revision it
// read; after a compaction or a lost watch it simply reads the current
// version again, so no version's effect is ever skipped. A record is
// refused before anything of it is read when its number is lower than the
// one applied, when trusted keys are set and its signature does not verify
// with one, or when it claims more than a farm's file may hold. A version
// is written only once its digest verifies and its text loads whole as a
// configuration with the filter's sections, beside the file and renamed
// over it (owner, group and mode kept), then the reload command runs,
// killed when it runs over its time. A write or a reload that failed is
// tried again, the wait between tries doubling from 1 s to kMostRetryMs,
// until it succeeds; a reload
// that failed is tried again after a restart too (the agent reads its own
// last report first). It reports its state (farm/farm_store.h's
// AgentResult) under a lease, and checks the file for hand edits ("drift")
// on inotify and at least every minute.
//
// With waves (a record's soak above 0, farm/rollout.h), an agent of a wave
// above 0 takes a new version only when the rollout's decision lets it;
// until then its file stays, it reports "waiting" with the reason, and it
// watches `current`, the hosts' reports and the promote, waking at the
// latest when the soak ends. The check command runs on the file written
// beside the target before the rename; the health command runs after the
// reload, and when it fails the file before it is put back byte for byte
// and reloaded. Both run under the reload's time, in a clean environment.
// A version that failed its check or its health command here is not tried
// again (not after a restart either) until a newer one comes.
#ifndef CORVANE_SYNC_SYNC_AGENT_H_
#define CORVANE_SYNC_SYNC_AGENT_H_

#include <string>

#include "farm/farm_store.h"
#include "sync/agent_log.h"

namespace corvane {

struct SyncSettings {
  FarmSettings farm;
  std::string file;
  std::string host;
  std::string afterApply;
  // Whether a drifted file is put back at once (off: only reported).
  bool repairDrift = false;
  // Seconds the agent's lease lives without renewal: an agent silent this
  // long shows offline.
  int leaseSeconds = 5;
  // Seconds the reload command may run before it is killed (a failure);
  // the check and the health command run under the same time.
  int reloadTimeoutSeconds = 30;
  // The host's wave (0: the canary).
  int wave = HostReport::kDefaultWave;
  // Run on the file written beside the target, its path the one argument.
  std::string check;
  // Run after the reload; failing, the previous file goes back.
  std::string health;

  // From the environment (CORVANE_FARM, CORVANE_ETCD_ENDPOINTS,
  // CORVANE_SYNC_FILE, CORVANE_SYNC_HOST, CORVANE_SYNC_AFTER_APPLY,
  // CORVANE_SYNC_REPAIR_DRIFT=1, CORVANE_SYNC_RELOAD_TIMEOUT,
  // CORVANE_SYNC_TRUSTED_KEYS: public key files, comma-separated; every
  // version must verify with one of them; CORVANE_SYNC_WAVE, 0 to 9;
  // CORVANE_SYNC_CHECK, CORVANE_SYNC_HEALTH), then the options of `argv`,
  // which win. A trusted key file that does not read stops the agent. TLS
  // and etcd's user come from the settings (base/settings.h: the settings
  // file under the environment), as FarmSettings::ReadAccess reads them.
  // False with `*problem` when something needed is missing or wrong.
  static bool FromCommandLine(int argc, char** argv, SyncSettings* settings, std::string* problem);
};

// Why an agent that applied version `applied` (0: none) refuses the
// record `current` before anything of it is read, in this order: a lower
// version, a signature that does not verify with `store`'s trusted keys,
// a size or chunk count over the limits. Empty when it may be read.
std::string RecordRefusal(const FarmStore& store, const FarmVersion& current, long long applied);

class SyncAgent {
 public:
  // The longest wait between two tries of a failed write or reload.
  static constexpr int kMostRetryMs = 30000;

  explicit SyncAgent(const SyncSettings& settings);
  ~SyncAgent();
  // Runs until `*stop` turns true.
  int Run(const volatile bool* stop);

 private:
  // Brings the file to `current`; false when the store could not be read.
  bool Apply(const FarmVersion& current);
  // Reports `problem` as the refusal of the farm's version; the file stays.
  void Refuse(const std::string& problem);
  void CheckDrift();
  bool Report();
  // Runs the reload command for `version`; false with `*problem` (the exit
  // status and the first line of its error output) and `*exitStatus` when
  // it failed, was killed or ran over its time.
  bool RunAfterApply(long long version, std::string* problem, int* exitStatus);
  // Runs `command` (named `what` in `*problem`) through the shell, with
  // `argument` (may be empty: none) as its one argument; `clean`: in an
  // environment of PATH, CORVANE_SYNC_FILE and CORVANE_SYNC_VERSION only,
  // with the first line of its error output, or of its output when that is
  // empty, in `*problem`.
  bool RunCommand(const char* what, const std::string& command, const std::string& argument,
                  bool clean, long long version, std::string* problem, int* exitStatus);
  // Whether the rollout lets `current` onto this host now; false with
  // `*reached` false when the store did not answer.
  bool Admitted(const FarmVersion& current, bool* reached);
  // Puts `previous` (the file before the version that failed its health
  // command; `had` false: there was none) back and reloads it.
  void RollBack(const FarmVersion& failed, bool had, const std::string& previous,
                long long previousVersion, const std::string& previousDigest,
                const std::string& why, int status);
  // Tells what this round changed (agent_log.h) and writes the metrics;
  // `refusal`: what etcd refused, when it answered with a refusal.
  void Tell(bool reached, long long farmVersion, const std::string& refusal);
  // Takes the state of the agent that ran before this one from its last
  // report: a reload that failed on the file it left is tried again.
  void Recall();
  // A failed write or reload, to be tried again at retryAtMs_.
  void ScheduleRetry();
  void RetryIfDue();
  // The reload of the version applied, tried again.
  void Reload();

  SyncSettings settings_;
  FarmStore store_;
  AgentLogSettings logSettings_;
  AgentLog log_;
  AgentEvents events_;
  std::string metricsProblem_;
  int inotify_ = -1;
  // What the file holds as last applied, and what was refused.
  long long appliedVersion_ = 0;
  // The version the last report before this agent started named.
  long long reportedVersion_ = 0;
  std::string appliedDigest_;
  // The chunks of the last version read: the next one fetches only those
  // it changed.
  FarmStore::ChunkCache chunks_;
  std::string refusedDigest_;
  AgentResult result_ = AgentResult::kStarting;
  std::string error_;
  int exitStatus_ = -1;
  // What is to be tried again: nothing, the write of refusedDigest_'s
  // version (refused for the file's place, not its content), or the reload.
  enum class Retry { kNone, kWrite, kReload };
  Retry retry_ = Retry::kNone;
  long long retryAtMs_ = 0;
  int retryDelayMs_ = 0;
  bool recalled_ = false;
  bool drifted_ = false;
  long long lease_ = 0;
  bool reportDue_ = true;
  long long lastDriftCheck_ = 0;
  // The file as this agent last wrote it (inode, size, modification time):
  // the inotify event of its own rename needs no digest taken.
  struct Stamp {
    unsigned long long inode = 0;
    long long size = -1;
    long long seconds = 0;
    long nanoseconds = 0;
    bool operator==(const Stamp& other) const {
      return inode == other.inode && size == other.size && seconds == other.seconds &&
             nanoseconds == other.nanoseconds;
    }
  };
  Stamp written_;
  Stamp StampOfFile() const;
  long long lastReport_ = 0;
  // When the version applied was applied (seconds, rounded up), and as the
  // last report before this agent started said it.
  long long appliedTime_ = 0;
  long long recalledAppliedTime_ = 0;
  // Whether the next report stamps appliedTime_ (a version newly applied).
  bool stampDue_ = false;
  // The last version that failed here (reported), and the one not to be
  // tried again (failed its check or health command).
  long long failedVersion_ = 0;
  long long skipVersion_ = 0;
  // Held back by the rollout, until readyAt_ (seconds; 0: until a report
  // or the promote changes).
  bool waiting_ = false;
  long long readyAt_ = 0;
};

}  // namespace corvane

#endif  // CORVANE_SYNC_SYNC_AGENT_H_
