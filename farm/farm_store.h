// The farm's keys in etcd, under /corvane/<farm>/:
//   current          the farm's version: one small JSON record (below)
//   versions/<n>     the same record of every version n, for catching up
//   blobs/<sha256>   the chunks of a version's file (file_chunks.h): each
//                    one zstd frame, well under etcd's request limit,
//                    named by the digest of the chunk's bytes; a version
//                    shares with the one before every chunk it did not
//                    change
//   hosts/<name>     each agent's last report (kept when the agent goes)
//   alive/<name>     the same agent's presence, under its lease
//   compacted        touched by every transaction that deletes chunks
//   rollout/promote  an operator's word that a version goes on to every
//                    wave at once (FarmPromote below)
// A record: {"version", "digest" (SHA-256 of the file's text), "size",
// "chunks" [chunk digests in order], "author", "address", "action",
// "summary", "time", "soak"}, with "signature" (base64) and "key" (the
// signing key's id; farm/farm_signing.h) when the tool signs.
// Publishing moves `current` and writes `versions/<n>`
// in one transaction that holds only while `current` is where the change
// started from, with the chunks the farm does not hold yet in the same
// transaction when they fit in it, or written before it otherwise: a
// reader that finds a record finds its chunks, and the pointer never
// moves past a change that did not see it.
//
// The store keeps the newest CORVANE_FARM_KEEP versions. After a publish
// that finds a record more than one older than those (one over waits for
// the next publish, which then does the work of two), the records older
// than the kept ones go, and every chunk that no record left (nor
// `current`) names, in transactions within etcd's 128 operations.
// No such delete may take a chunk that a kept or a newer version needs,
// even with two tools publishing at once:
// - Every delete transaction holds only while `current` is where it stood
//   when the kept records and the chunks were read. A version newer than
//   those read can only be published by moving `current`, so once one is,
//   the deletes planned without it fail (and are planned again after the
//   next publish).
// - A publish names, besides its new chunks, only chunks of the `current`
//   it started from, and its transaction holds only while `current` is
//   still there: a compaction that ran meanwhile kept them, as it keeps
//   `current` and every record after the kept ones.
// - A new chunk that goes in the publish's own transaction cannot be
//   deleted before it is named. One written before the transaction (a
//   large change) could be: it is an orphan until the transaction names
//   it. So every delete transaction also touches `compacted`, and such a
//   publish reads `compacted` before writing its chunks and holds its
//   transaction to it as well; when a compaction came between, it writes
//   its chunks again and tries once more.
// A compaction that fails (a member away, a publish between) only leaves
// more than it could: the next publish's compaction takes it.
#ifndef CORVANE_FARM_FARM_STORE_H_
#define CORVANE_FARM_FARM_STORE_H_

#include <map>
#include <string>
#include <vector>

#include "base/settings.h"
#include "farm/etcd_client.h"
#include "farm/farm_signing.h"
#include "farm/file_chunks.h"

namespace corvane {

// A farm as the settings configure it: CORVANE_FARM (the name),
// CORVANE_ETCD_ENDPOINTS (comma-separated client URLs) and
// CORVANE_FARM_KEEP (how many versions the store keeps); with
// CORVANE_FARM_SIGNING_KEY (the secret key file) every version published
// is signed, and with it or CORVANE_SYNC_TRUSTED_KEYS (public key files,
// comma-separated) no version that does not verify is taken in.
// For https:// endpoints CORVANE_ETCD_CACERT (the CAs, else the
// system's), CORVANE_ETCD_CERT and CORVANE_ETCD_KEY (a client certificate
// and its key, PEM); etcd's own user CORVANE_ETCD_USER with its password
// in the file CORVANE_ETCD_PASSWORD_FILE (never in a setting itself).
struct FarmSettings {
  // What the settings say of a farm.
  enum class Read {
    kNone,   // neither is set: one machine without a farm
    kFarm,   // both are set and usable
    kWrong,  // set, but not usable: changes must be refused, never made here alone
  };
  static constexpr long long kDefaultKeep = 100;
  static constexpr long long kMostKeep = 1000000;
  std::string name;
  std::string endpoints;
  long long keep = kDefaultKeep;
  FarmKeys keys;
  EtcdAccess access;
  // Fills `settings` from `from`; with kWrong, what is wrong (naming the
  // setting and its rule) in `*problem`.
  static Read From(const Settings& from, FarmSettings* settings, std::string* problem);
  static bool IsFarmName(const char* name);
  // Whether `url` is an etcd client URL: http:// or https://, a host, and
  // a port from 1 to 65535 when one is given.
  static bool IsEndpoint(const std::string& url);
  // Fills `settings->access` from `from`, for the endpoints already in
  // `settings`: false with `*problem` (naming the setting and the file)
  // when a file cannot be read, a certificate comes without its key, TLS
  // or a user is asked of plain http:// endpoints, or the endpoints mix
  // http:// and https://. Every file is read once here, so that a wrong
  // one refuses changes at once rather than at the first call.
  static bool ReadAccess(const Settings& from, FarmSettings* settings, std::string* problem);
};

struct FarmVersion {
  long long version = 0;
  std::string digest;
  long long size = 0;
  std::vector<std::string> chunks;
  std::string author;
  std::string address;
  std::string action;
  std::string summary;
  long long time = 0;
  // Seconds a version runs healthy on a wave before the next wave takes it
  // (farm/rollout.h); 0, as in a record written without it: no waves.
  long long soak = 0;
  // Empty for a record published without a signing key.
  std::string signature;
  std::string key;
  // Where `current` stood when this record was read (0: not read).
  long long modRevision = 0;
};

std::string FormatFarmVersion(const FarmVersion& record);
bool ParseFarmVersion(const std::string& text, FarmVersion* record);
// What keeps `text` from being a record, as a message names it ("" when
// it is one).
std::string RecordDamage(const std::string& text);

// What an agent says of its last attempt, as its report carries it. One
// table: the agent, the views and whoever counts them read these names.
enum class AgentResult {
  kStarting,      // nothing tried yet
  kApplied,       // the file holds the version reported, reloaded
  kRefused,       // the last version offered could not be taken or written
  kReloadFailed,  // written, but the reload command failed or ran over
  kRolledBack,    // the health command failed after the reload: the file
                  // before it was put back and reloaded
  kWaiting,       // the farm's version is held back from this host's wave
                  // (farm/rollout.h): the file stays as it was
};
struct AgentResultName {
  AgentResult result;
  const char* name;
};
inline constexpr AgentResultName kAgentResults[] = {
    {AgentResult::kStarting, "starting"},      {AgentResult::kApplied, "applied"},
    {AgentResult::kRefused, "refused"},        {AgentResult::kReloadFailed, "reload-failed"},
    {AgentResult::kRolledBack, "rolled-back"}, {AgentResult::kWaiting, "waiting"},
};
static_assert(sizeof kAgentResults / sizeof kAgentResults[0] ==
                  static_cast<std::size_t>(AgentResult::kWaiting) + 1,
              "every result has its name");
const char* AgentResultText(AgentResult result);
// The result a report names; kStarting for a name not in the table.
AgentResult ParseAgentResult(const std::string& name);

// A host's state against the farm's version, in order of precedence: the
// first that holds is the host's. Only kInStep counts as running the
// farm's version.
enum class HostStateId {
  kOffline,       // its lease ran out: the agent is gone or cut off
  kRefused,       // the last version offered could not be taken or written
  kReloadFailed,  // the file is written, the filter did not load it
  kRolledBack,    // the farm's version failed its health check: the file
                  // before it is back
  kEmpty,         // it has applied no version at all
  kDrifted,       // the file was changed by hand
  kWaiting,       // an older version, held back by the rollout (its wave
                  // waits, or the rollout halted)
  kBehind,        // an older version than the farm's
  kInStep,
};
struct HostStateName {
  HostStateId state;
  const char* name;
};
inline constexpr HostStateName kHostStates[] = {
    {HostStateId::kOffline, "offline"},
    {HostStateId::kRefused, "refused"},
    {HostStateId::kReloadFailed, "reload-failed"},
    {HostStateId::kRolledBack, "rolled-back"},
    {HostStateId::kEmpty, "empty"},
    {HostStateId::kDrifted, "drifted"},
    {HostStateId::kWaiting, "waiting"},
    {HostStateId::kBehind, "behind"},
    {HostStateId::kInStep, "in-step"},
};
static_assert(sizeof kHostStates / sizeof kHostStates[0] ==
                  static_cast<std::size_t>(HostStateId::kInStep) + 1,
              "every state has its name");
const char* HostStateText(HostStateId state);

// An agent's report.
struct HostReport {
  static constexpr int kDefaultWave = 1;
  static constexpr int kLastWave = 9;
  std::string name;
  long long version = 0;
  std::string digest;
  long long time = 0;
  // When `version` was applied on this host (seconds, rounded up so that a
  // soak counted from it is never cut short; 0: not known).
  long long appliedTime = 0;
  // The host's wave, 0 (the canary) to kLastWave; a report without one
  // (an agent of an earlier release) is of kDefaultWave.
  int wave = kDefaultWave;
  AgentResult result = AgentResult::kStarting;
  // The version that last failed here (refused, reload-failed or rolled
  // back; 0: none). A report of an earlier release without it names
  // `version` when its result is reload-failed.
  long long failedVersion = 0;
  std::string error;
  // The reload command's exit status when it failed by exiting (-1: it
  // did not fail, or was killed).
  int exitStatus = -1;
  bool drifted = false;
  // Whether its lease still holds (read from alive/<name>).
  bool alive = false;
};

std::string FormatHostReport(const HostReport& report);
bool ParseHostReport(const std::string& text, HostReport* report);
// A host's state against the farm's version (`farmVersion` 0: the farm
// holds none).
HostStateId HostState(const HostReport& report, long long farmVersion);

// An operator's promote: version `version` of farm `farm` goes on to every
// wave without waiting for the soak. Signed as a version is when the farm
// signs (farm/farm_signing.h), so that no one else's word lets a version
// through.
struct FarmPromote {
  std::string farm;
  long long version = 0;
  long long time = 0;
  std::string author;
  std::string signature;
  std::string key;
};
std::string FormatFarmPromote(const FarmPromote& promote);
bool ParseFarmPromote(const std::string& text, FarmPromote* promote);

enum class FarmStatus {
  kOk,
  kNone,         // the key is not there (a farm with no version yet)
  kUnreachable,  // no member answered, or none with a quorum
  kMoved,        // current moved since the change started
  kBad,          // a record or blob that does not verify
  kUnknown,      // the change went out, and whether it was made is not known
  kRefused,      // etcd refused this client: its user, password, certificate or
                 // permission (FarmStore::Refusal says which)
};

// What a compaction deletes: the parts ("versions/<n>", "blobs/<digest>")
// of the records older than the `keep` newest (the newest is `current`'s
// version), and of every chunk that no record left nor `current` names.
// `records`: each record's number and the chunks it names (none for a
// record that does not read); `chunks`: the digests of the chunks held.
struct CompactionPlan {
  std::vector<std::string> parts;
};
CompactionPlan PlanCompaction(long long current, const std::vector<std::string>& currentChunks,
                              long long keep,
                              const std::map<long long, std::vector<std::string>>& records,
                              const std::vector<std::string>& chunks);

class FarmStore {
 public:
  // Up to this many compressed bytes go in the transaction that moves the
  // pointer (within etcd's request limit of 1.5 MiB, with base64 making
  // them a third bigger, and the record).
  static constexpr std::size_t kChunksInTransaction = 1024 * 1024;
  // And up to this many chunks: etcd refuses a transaction of more than
  // 128 operations.
  static constexpr std::size_t kPutsInTransaction = 100;
  // The largest file a version may be: ten times the largest farm
  // measured (40,000 sites in 24 MB). A record claiming more is refused
  // before anything is fetched or reserved for it.
  static constexpr long long kMostVersionSize = 256LL * 1024 * 1024;
  // Deletes a compaction's transaction holds (beside its one put).
  static constexpr std::size_t kDeletesInTransaction = 120;
  // Chunks by their digest, as a reader keeps the last version's.
  using ChunkCache = std::map<std::string, std::string>;

  explicit FarmStore(const FarmSettings& settings);

  EtcdClient& Client() { return client_; }
  // With kRefused: what etcd refused, as a message says it (the last
  // refusal this store met).
  const std::string& Refusal() const { return refusal_; }
  const std::string& Name() const { return name_; }
  // The full key of `part` ("current", "versions/7").
  std::string Key(const std::string& part) const { return prefix_ + part; }
  static std::string VersionPart(long long number);

  // The farm's current version; kNone for a farm with none yet.
  // `*storeRevision` (may be null): etcd's revision at the read.
  FarmStatus ReadCurrent(FarmVersion* record, long long* storeRevision);
  // What is wrong with the current record, after ReadCurrent found it
  // damaged.
  const std::string& Damage() const { return damage_; }
  FarmStatus ReadVersion(long long number, FarmVersion* record);
  // The file's bytes of `record`: its chunks decompressed and joined, each
  // of its digest, the whole of the record's size and digest; kBad with
  // `*problem` otherwise. Chunks found in `*cache` (may be null) are not
  // read again; on success it holds this version's chunks.
  // A record over kMostVersionSize, or naming more chunks than its size
  // can be cut into, is kBad before any chunk is read.
  FarmStatus ReadContent(const FarmVersion& record, std::string* bytes, std::string* problem,
                         ChunkCache* cache = nullptr);
  // Why the record is not one the tool could have written within the
  // limits (its size, its number of chunks); empty when it is.
  static std::string LimitRefusal(const FarmVersion& record);
  // Why the record is not taken with the settings' keys (see FarmKeys::
  // Refusal); empty when it verifies, or when no key is trusted.
  std::string SignatureRefusal(const FarmVersion& record) const;
  // Publishes `file` as version `record->version` when `current` still
  // stands at `startRevision` (0: no current yet), putting the chunks that
  // have a frame. Fills the record's digest, size, chunks and time, and its
  // signature when the settings hold a signing key.
  // kUnknown when neither the transaction's answer nor a read-back after
  // it came: the change may have been made.
  FarmStatus Publish(long long startRevision, FarmVersion* record, const ChunkedFile& file);
  // Deletes what PlanCompaction names for the farm as it stands, in
  // transactions that hold only while `current` stays where it was read
  // (see above), keeping the settings' number of versions. False when it
  // was not done whole.
  bool Compact();

  // The highest version number the farm holds a record of (0: none),
  // whatever `current` says: a repair publishes after it.
  FarmStatus LastRecordedVersion(long long* number);

  // Every host's last report, with whether it is alive.
  bool ListHosts(std::vector<HostReport>* hosts);
  // Host `name`'s last report; kNone when it has none.
  FarmStatus ReadReport(const std::string& name, HostReport* report);
  bool PutReport(const HostReport& report, long long lease);
  // Removes host `name`'s report and presence.
  bool ForgetHost(const std::string& name);

  // The farm's promote. kNone when there is none; kBad (with Damage()) when
  // it does not read, is for another farm, or does not verify with the
  // trusted keys when some are set: such a promote lets nothing through.
  FarmStatus ReadPromote(FarmPromote* promote);
  // Writes `*promote` for this farm (its farm name filled), signed when the
  // settings hold a signing key.
  bool PutPromote(FarmPromote* promote);

 private:
  // kRefused or kUnreachable, as the client's last failed call was.
  FarmStatus Failed();

  std::string name_;
  std::string prefix_;
  long long keep_;
  std::string damage_;
  FarmKeys keys_;
  EtcdClient client_;
  std::string refusal_;
};

}  // namespace corvane

#endif  // CORVANE_FARM_FARM_STORE_H_
