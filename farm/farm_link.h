// What the edit layer's save transaction asks of the farm, when one is
// configured: before anything is shown or changed, the farm's newer
// versions taken into the local history and file (with their author and
// summary); during a save, the new file published before the local file
// is renamed into place, so that a refused publish leaves everything as it
// was.
#ifndef CORVANE_FARM_FARM_LINK_H_
#define CORVANE_FARM_FARM_LINK_H_

#include <memory>
#include <string>
#include <thread>

#include "archive/commit_gate.h"
#include "farm/file_chunks.h"
#include "farm/farm_store.h"
#include "history/version_store.h"

namespace corvane {

// Whether `bytes` load whole as a configuration file, as the tool loads
// one: a version that does not is taken nowhere.
bool LoadsWhole(const std::string& bytes);
// The same of the file at `path`.
bool FileLoadsWhole(const char* path);

class FarmLink : public CommitGate {
 public:
  // libcurl is loaded only once a link is made: a host without a farm
  // never loads it.
  explicit FarmLink(const FarmSettings& settings);
  ~FarmLink() override;

  // Starts reading the farm's current version on a thread of its own (in
  // the caller's when none can be started): loading libcurl and asking
  // the farm then take no time of their own beside loading the file.
  void StartReading();
  // The farm's current version, as StartReading read it (read now when it
  // was not started): whether the local history (or, with none kept, the
  // file at `path`) is behind it. False when the farm cannot be read.
  bool Behind(const VersionStore* history, const char* path);
  // With the configuration's lock held exclusively: takes the farm's
  // newer versions into `history` and the file at `path`. Versions the
  // farm no longer keeps are passed over: the current one is taken as
  // one step. False when the current version could not be taken in;
  // Unreadable() then says why.
  bool CatchUp(const char* path, VersionStore* history);
  // Why this host cannot take in the farm's current version ("" when it
  // can, or was not asked to): a change built on the older file would
  // undo the farm's, so every change but a publish of the file is refused.
  const std::string& Unreadable() const { return unreadable_; }
  long long FarmVersionNumber() const { return current_.version; }

  // How the farm's current version was read (waiting for StartReading):
  // kOk, kNone (the farm holds none), kBad (its record does not read),
  // kRefused (etcd refused this client: Store().Refusal() says why) or
  // kUnreachable.
  FarmStatus ReadStatus();
  // Makes the next Arm publish the file whole, every chunk put again (a
  // chunk the farm lost is there again), and after the highest version the
  // farm records when its current record is damaged: how a farm is filled
  // or repaired. False when the store cannot be read.
  bool PrepareRepublish();

  // The number the next version takes: after the farm's current one.
  long long NextNumber() const { return current_.version + 1; }
  // The next save is published as version `number` with `info`'s author,
  // action and summary; until it is, or the link goes, saves pass this
  // gate.
  void Arm(const VersionInfo& info, long long number);
  void Disarm();
  void Take(const unsigned char* data, std::size_t size) override;
  bool MayCommit(const char* tempPath) override;

  // The outcome of the last publish: kOk, kUnreachable, kMoved, kRefused
  // (Store().Refusal() says why), kBad when the farm's current record does
  // not read (nothing was published), or kUnknown when neither the farm's
  // answer nor a read-back came.
  FarmStatus Published() const { return published_; }
  // The number the last publish was made under.
  long long PublishedNumber() const { return next_.version; }
  FarmStore& Store() { return store_; }

 private:
  bool Read();
  void WaitForReading();

  FarmStore store_;
  std::thread reader_;
  bool read_ = false;
  FarmStatus readStatus_ = FarmStatus::kUnreachable;
  FarmVersion current_;
  bool armed_ = false;
  bool republish_ = false;
  FarmVersion next_;
  // Names and compresses the armed save's file while it is written.
  std::unique_ptr<FileChunker> chunker_;
  FarmStatus published_ = FarmStatus::kOk;
  std::string unreadable_;
};

}  // namespace corvane

#endif  // CORVANE_FARM_FARM_LINK_H_
