#include "farm/farm_link.h"

#include <memory>
#include <new>
#include <system_error>

#include "archive/replace_with_bytes.h"
#include "config/schema_names.h"
#include "config/section.h"
#include "farm/digest.h"
#include "history/version_tree.h"

namespace corvane {

namespace {

// The file at `path` read whole ("" when it cannot be read).
bool ReadFile(const char* path, std::string* bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t n;
  bytes->clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool FileHolds(const char* path, const std::string& digest) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) return false;
  char hex[Sha256::kHexSize];
  Sha256::HexOf(bytes.data(), bytes.size(), hex);
  return digest == hex;
}

// Every file the tool writes holds one of the filter's sections at least
// (a new one holds both): an empty file, or one of comments only, loads
// whole and would leave the filter with no configuration.
bool HoldsSections(const Section& tree) {
  return !tree.GetSection(kMainSection).IsNull() || !tree.GetSection(kSiteListSection).IsNull();
}

}  // namespace

bool LoadsWhole(const std::string& bytes) {
  Section* tree =
      ReadVersionTree(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const bool whole = tree != nullptr && tree->IsReadWhole() != 0 && HoldsSections(*tree);
  delete tree;
  return whole;
}

bool FileLoadsWhole(const char* path) {
  Section* tree = new (std::nothrow) Section(kBoundToFile, path, 0);
  const bool whole =
      tree != nullptr && tree->Load() != 0 && tree->IsReadWhole() != 0 && HoldsSections(*tree);
  delete tree;
  return whole;
}

FarmLink::FarmLink(const FarmSettings& settings) : store_(settings) {}

FarmLink::~FarmLink() {
  WaitForReading();
  Disarm();
}

void FarmLink::StartReading() {
  if (reader_.joinable()) return;
  try {
    reader_ = std::thread([this] { Read(); });
  } catch (const std::system_error&) {
    Read();
  }
}

void FarmLink::WaitForReading() {
  if (reader_.joinable()) reader_.join();
}

bool FarmLink::Read() {
  current_ = FarmVersion();
  readStatus_ = store_.ReadCurrent(&current_, nullptr);
  if (readStatus_ != FarmStatus::kOk) {
    // A damaged record keeps where it stands, for the publish that repairs it.
    const long long standing = readStatus_ == FarmStatus::kBad ? current_.modRevision : 0;
    current_ = FarmVersion();
    current_.modRevision = standing;
  }
  read_ = readStatus_ == FarmStatus::kOk || readStatus_ == FarmStatus::kNone;
  return read_;
}

bool FarmLink::Behind(const VersionStore* history, const char* path) {
  if (reader_.joinable()) {
    reader_.join();
  } else {
    Read();
  }
  if (!read_ || readStatus_ != FarmStatus::kOk) return false;
  if (history != nullptr && history->IsOn()) return history->Newest() < current_.version;
  return !FileHolds(path, current_.digest);
}

bool FarmLink::CatchUp(const char* path, VersionStore* history) {
  WaitForReading();
  unreadable_.clear();
  // Read again under the lock: another instance may have published since.
  // A damaged record is told by the publish it refuses.
  Read();
  if (readStatus_ == FarmStatus::kUnreachable) {
    unreadable_ = "the farm's store cannot be reached";
    return false;
  }
  if (readStatus_ != FarmStatus::kOk) return true;
  const bool kept = history != nullptr && history->IsOn();
  long long from = current_.version;
  if (kept) {
    const long long newest = history->Newest();
    if (newest >= current_.version) return true;
    // No more than the history keeps: older versions would be pruned at once.
    from = newest + 1;
    const long long keep = history->Limits().versions;
    if (current_.version - from >= keep) from = current_.version - keep + 1;
  } else if (FileHolds(path, current_.digest)) {
    return true;
  }
  for (long long number = from; number <= current_.version; ++number) {
    const bool newest = number == current_.version;
    FarmVersion record;
    const FarmStatus found = newest ? FarmStatus::kOk : store_.ReadVersion(number, &record);
    if (newest) record = current_;
    if (found == FarmStatus::kNone) {
      // The farm keeps no older versions than this one's: the current
      // version is the next step.
      number = current_.version - 1;
      continue;
    }
    if (found == FarmStatus::kBad) continue;
    if (found != FarmStatus::kOk) {
      unreadable_ =
          found == FarmStatus::kRefused ? store_.Refusal() : "the farm's store cannot be reached";
      return false;
    }
    // A version that does not verify with the keys is not taken either:
    // an older one is passed over, the farm's own refuses every change.
    const std::string signature = store_.SignatureRefusal(record);
    if (!signature.empty()) {
      if (!newest) continue;
      unreadable_ = signature;
      return false;
    }
    std::string bytes;
    std::string problem;
    const FarmStatus content = store_.ReadContent(record, &bytes, &problem);
    if (content != FarmStatus::kOk || !LoadsWhole(bytes)) {
      if (!newest && content != FarmStatus::kUnreachable && content != FarmStatus::kRefused) {
        // An older version whose chunks are gone or damaged: passed over,
        // as the current one holds everything it changed.
        continue;
      }
      // What the agents refuse, the tool does not take either; and a file
      // older than the farm's is never built on.
      unreadable_ = content != FarmStatus::kOk ? problem
                                               : "version " + std::to_string(number) +
                                                     " is not a whole configuration file";
      return false;
    }
    bool recording = false;
    if (kept && history->PrepareSave()) {
      VersionInfo info;
      info.SetTexts(record.author.c_str(), record.address.c_str(), record.action.c_str(),
                    record.summary.c_str());
      info.number = number;
      info.time = record.time;
      recording = history->BeginSave(info);
    }
    const ReplaceProblem replaced =
        ReplaceWithBytes(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (replaced != ReplaceProblem::kNone) {
      if (recording) history->AbandonSave();
      unreadable_ = "its file could not be written here";
      return false;
    }
    if (recording) history->FinishSave();
  }
  return true;
}

FarmStatus FarmLink::ReadStatus() {
  WaitForReading();
  return readStatus_;
}

bool FarmLink::PrepareRepublish() {
  const FarmStatus status = ReadStatus();
  if (status == FarmStatus::kUnreachable || status == FarmStatus::kRefused) return false;
  if (status == FarmStatus::kBad) {
    long long last = 0;
    const FarmStatus found = store_.LastRecordedVersion(&last);
    if (found == FarmStatus::kUnreachable || found == FarmStatus::kRefused) return false;
    current_.version = last;
    read_ = true;
  }
  republish_ = true;
  return true;
}

void FarmLink::Arm(const VersionInfo& info, long long number) {
  WaitForReading();
  // The chunks of the farm's current version are in the store already,
  // unless this publish is to put them there again.
  chunker_.reset(new (std::nothrow)
                     FileChunker(republish_ ? std::vector<std::string>() : current_.chunks));
  next_ = FarmVersion();
  next_.version = number;
  next_.author = info.user;
  next_.address = info.address;
  next_.action = info.action;
  next_.summary = info.summary;
  armed_ = true;
  published_ = FarmStatus::kOk;
  SetCommitGate(this);
}

void FarmLink::Disarm() {
  if (CurrentCommitGate() == this) SetCommitGate(nullptr);
  armed_ = false;
  chunker_.reset();
}

void FarmLink::Take(const unsigned char* data, std::size_t size) {
  if (armed_ && chunker_ != nullptr) chunker_->Take(data, size);
}

bool FarmLink::MayCommit(const char* /*tempPath*/) {
  if (!armed_) return true;
  // One save, one publish.
  std::unique_ptr<FileChunker> chunker(chunker_.release());
  Disarm();
  ChunkedFile file;
  if (!read_ || chunker == nullptr || !chunker->Finish(&file)) {
    // A current record that does not read is said as such: only a publish
    // of the whole file puts it right.
    // A refusal (the user, its password, a permission) likewise.
    published_ = !read_ && (readStatus_ == FarmStatus::kBad || readStatus_ == FarmStatus::kRefused)
                     ? readStatus_
                     : FarmStatus::kUnreachable;
    return false;
  }
  chunker.reset();
  published_ = store_.Publish(current_.modRevision, &next_, file);
  if (published_ == FarmStatus::kBad) published_ = FarmStatus::kUnreachable;
  if (published_ != FarmStatus::kOk) return false;
  current_ = next_;
  unreadable_.clear();
  // The change is made whatever this says: what is left is taken after
  // the next publish.
  store_.Compact();
  return true;
}

}  // namespace corvane
