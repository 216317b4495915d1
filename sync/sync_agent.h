// corvane-syncd, the agent on every filter host: it keeps one file at the
// farm's current version. It reads the current version, writes the file
// when it differs, and watches for newer versions from the revision it
// read; after a compaction or a lost watch it simply reads the current
// version again, so no version's effect is ever skipped. A version is
// written only once its digest verifies and its text loads whole as a
// configuration, beside the file and renamed over it (owner, group and
// mode kept), then the reload command runs. It reports its state under a
// lease, and checks the file for hand edits ("drift") on inotify and at
// least every minute.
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

  // From the environment (CORVANE_FARM, CORVANE_ETCD_ENDPOINTS,
  // CORVANE_SYNC_FILE, CORVANE_SYNC_HOST, CORVANE_SYNC_AFTER_APPLY,
  // CORVANE_SYNC_REPAIR_DRIFT=1), then the options of `argv`, which win.
  // False with `*problem` when something needed is missing or wrong.
  static bool FromCommandLine(int argc, char** argv, SyncSettings* settings, std::string* problem);
};

class SyncAgent {
 public:
  explicit SyncAgent(const SyncSettings& settings);
  ~SyncAgent();
  // Runs until `*stop` turns true.
  int Run(const volatile bool* stop);

 private:
  // Brings the file to `current`; false when the store could not be read.
  bool Apply(const FarmVersion& current);
  void CheckDrift();
  bool Report();
  bool RunAfterApply(long long version, std::string* problem);
  // Tells what this round changed (agent_log.h) and writes the metrics.
  void Tell(bool reached, long long farmVersion);

  SyncSettings settings_;
  FarmStore store_;
  AgentLogSettings logSettings_;
  AgentLog log_;
  AgentEvents events_;
  std::string metricsProblem_;
  int inotify_ = -1;
  // What the file holds as last applied, and what was refused.
  long long appliedVersion_ = 0;
  std::string appliedDigest_;
  // The chunks of the last version read: the next one fetches only those
  // it changed.
  FarmStore::ChunkCache chunks_;
  std::string refusedDigest_;
  std::string result_ = "starting";
  std::string error_;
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
};

}  // namespace corvane

#endif  // CORVANE_SYNC_SYNC_AGENT_H_
