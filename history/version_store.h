// The change history of a configuration file: every save is kept as a
// numbered version with who made it, from where, by which action and a
// one-line summary. Versions live in a hidden directory beside the file
// (".<name>.history" next to the file the path names after symbolic links),
// one file per version: a few text lines of metadata, then the whole file's
// bytes compressed with zstd. Whole copies, not differences, so that any
// version is read, compared or restored without replaying a chain, and
// removing the oldest never touches the others.
//
// Crash safety: before a save, an intent ("pending") names the version to
// come and the file as it was; the version itself is written after the
// save, to a temporary name and renamed into place. A save killed before
// its rename leaves the file as it was, and the intent is void; one killed
// after it leaves a file the intent's version describes: readers take the
// file itself as that version's content, and the next save writes it out.
// So the newest version always agrees with the file, and no earlier version
// is touched until a newer one is safely on disk.
//
// Reading needs no lock beyond the configuration lock shared; every writing
// operation needs the configuration lock held exclusively.
#ifndef CORVANE_HISTORY_VERSION_STORE_H_
#define CORVANE_HISTORY_VERSION_STORE_H_

#include <cstddef>

#include "base/settings.h"

namespace corvane {

// How much history is kept; the oldest versions go first.
struct HistoryLimits {
  static constexpr int kDefaultVersions = 100;
  static constexpr long long kDefaultMegabytes = 200;

  int versions = kDefaultVersions;  // 0: no history is kept
  long long bytes = kDefaultMegabytes * 1024 * 1024;

  // The limits the settings set: CORVANE_HISTORY_VERSIONS and
  // CORVANE_HISTORY_MB, each a whole number from 0; a setting that is not
  // one leaves its default, with a warning.
  static HistoryLimits From(const Settings& settings);
};

// Who changed the file, and how. Texts are kept to their capacity.
struct VersionInfo {
  static constexpr std::size_t kFieldCapacity = 256;
  static constexpr std::size_t kSummaryCapacity = 1024;

  long long number = -1;
  long long time = 0;  // seconds since the epoch
  char user[kFieldCapacity] = {};
  char address[kFieldCapacity] = {};
  char action[kFieldCapacity] = {};
  char summary[kSummaryCapacity] = {};
  // The version's file is there but cannot be read (cut short, overwritten):
  // only the number is known.
  bool damaged = false;

  // Copies the texts in (null reads as empty), cut to their capacities.
  void SetTexts(const char* userText, const char* addressText, const char* actionText,
                const char* summaryText);
};

// A version's content: the file's bytes, owned (released with the holder).
class VersionContent {
 public:
  VersionContent() = default;
  VersionContent(const VersionContent&) = delete;
  VersionContent& operator=(const VersionContent&) = delete;
  ~VersionContent() { Reset(); }

  const unsigned char* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  // Takes ownership of a buffer from std::malloc.
  void Adopt(unsigned char* data, std::size_t size);
  void Reset();

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

class VersionStore {
 public:
  // The action of the version that keeps the file as it was before the
  // first recorded change, and of one that keeps a change made outside
  // this tool (by hand, or by a copy from elsewhere).
  static constexpr char kOriginalAction[] = "Original";
  static constexpr char kOutsideAction[] = "Outside";

  // The history of the configuration file at `configPath`. Touches nothing.
  VersionStore(const char* configPath, const HistoryLimits& limits);
  VersionStore(const VersionStore&) = delete;
  VersionStore& operator=(const VersionStore&) = delete;
  ~VersionStore();

  // False when the limits turn the history off or the path's links cannot
  // be followed; every operation then finds or records nothing.
  bool IsOn() const { return on_; }
  const HistoryLimits& Limits() const { return limits_; }
  // The history directory, or null when off.
  const char* Directory() const { return directory_; }

  // Reading.
  // How many versions there are.
  int Count() const;
  // Fills `out` with up to `capacity` versions, newest first, after
  // skipping the `skip` newest (one that cannot be read marked damaged);
  // answers how many were filled.
  int List(int skip, VersionInfo* out, int capacity) const;
  // The version `number`: true and `*info` filled, or false.
  bool Find(long long number, VersionInfo* info) const;
  // True when version `number`'s file is there but Find cannot read it.
  bool IsDamaged(long long number) const;
  // The newest version's number, or -1 when there is none.
  long long Newest() const;
  // The number of the newest version older than `number`, or -1.
  long long Before(long long number) const;
  // The number of the oldest version newer than `number`, or -1.
  long long After(long long number) const;
  // True when the file holds exactly what the newest version holds: false
  // after a change made outside this tool, until the next save records it
  // (and when there is no version or no file). Cheap while the file is the
  // one the newest version was recorded from; a file replaced since is
  // compared byte for byte.
  bool NewestHoldsFile() const;
  // The content of version `number`; false when it is not there or cannot
  // be read whole.
  bool ReadContent(long long number, VersionContent* content) const;

  // Writing, with the configuration lock held exclusively.
  // Before a save: creates the directory, clears temporary files of killed
  // saves, completes or drops the intent a killed save left, and keeps the
  // file as it is now when the history does not hold it yet. False when
  // the history cannot be written.
  bool PrepareSave();
  // Writes the intent for the save about to be made, by `info`'s user,
  // address, action and summary; false when it cannot be written. The
  // version is numbered after the newest, or `info.number` when that is
  // beyond it; it is dated now, or `info.time` when that is given.
  bool BeginSave(const VersionInfo& info);
  // After the save: records the file as it now is as the intended version,
  // removes the intent and the versions over the limits. Answers the new
  // version's number, or -1 when it could not be written.
  long long FinishSave();
  // After a failed save: drops the intent.
  void AbandonSave();
  // The number of the save begun and not yet finished, or -1.
  long long PendingNumber() const { return pendingNumber_; }

 private:
  struct Listing;
  bool LoadListing(Listing* listing) const;
  bool RecordFile(const VersionInfo& info, long long number);
  // True when version `number` holds exactly what the file now holds.
  bool HoldsFile(long long number) const;
  bool ReadPending(VersionInfo* info, bool* saveHappened) const;
  char* VersionPath(long long number) const;
  char* PendingPath() const;
  void Prune();

  bool on_;
  HistoryLimits limits_;
  char* configPath_;  // after symbolic links
  char* directory_;
  // The save begun and not yet finished: its number (-1: none) and info.
  long long pendingNumber_ = -1;
  VersionInfo pendingInfo_;
};

}  // namespace corvane

#endif  // CORVANE_HISTORY_VERSION_STORE_H_
