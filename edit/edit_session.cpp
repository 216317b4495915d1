#include "edit/edit_session.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "archive/replace_with_bytes.h"
#include "base/text_functions.h"
#include "config/placeholders.h"
#include "config/schema_names.h"
#include "edit/after_save.h"
#include "edit/audit_log.h"
#include "edit/farm_view.h"
#include "edit/messages.h"
#include "edit/host_names.h"
#include "edit/host_scripts.h"
#include "edit/registry_key.h"
#include "edit/rights_check.h"
#include "edit/schema.h"
#include "edit/shown_text.h"
#include "edit/version_inverse.h"
#include "farm/farm_link.h"
#include "history/tree_difference.h"
#include "history/version_store.h"
#include "history/version_tree.h"
#include "request/output.h"

namespace corvane {

namespace {

// What each line problem is called in the message of a partly read file.
struct LineProblemText {
  LineProblem problem;
  const char* text;
};
constexpr LineProblemText kLineProblemTexts[] = {
    {LineProblem::kNotUnderstood, "not understood"},
    {LineProblem::kBadName, "a name the file cannot hold"},
    {LineProblem::kTooDeep, "sections nested too deep"},
    {LineProblem::kNameTaken, "the name of a setting beside it"},
    {LineProblem::kNoEndLine, "a section without its end line"},
    {LineProblem::kDuplicate, "a value given twice"},
    {LineProblem::kBadNumber, "a number that does not fit"},
    {LineProblem::kBrokenArray, "a byte list cut short or mixed"},
    {LineProblem::kZeroByte, "a zero byte"},
    {LineProblem::kLongLine, kMsgLineTooLong},
    {LineProblem::kNoMemory, "out of memory"},
};
static_assert(sizeof kLineProblemTexts / sizeof kLineProblemTexts[0] ==
                  static_cast<std::size_t>(LineProblem::kNoMemory) + 1,
              "every line problem has its text");

}  // namespace

const char* TextOfLineProblem(LineProblem problem) {
  for (const LineProblemText& row : kLineProblemTexts) {
    if (row.problem == problem) return row.text;
  }
  return "";
}

namespace {

// The tree's mode number for the file the registry names; the section keeps
// it uninterpreted.
constexpr int kModeFromRegistry = 1;

// The name of the user `uid` (or its number), into `out`.
void UserName(uid_t uid, char* out, std::size_t size) {
  const passwd* entry = getpwuid(uid);
  if (entry != nullptr) {
    std::snprintf(out, size, "%s", entry->pw_name);
  } else {
    std::snprintf(out, size, "%lu", static_cast<unsigned long>(uid));
  }
}

void GroupName(gid_t gid, char* out, std::size_t size) {
  const group* entry = getgrgid(gid);
  if (entry != nullptr) {
    std::snprintf(out, size, "%s", entry->gr_name);
  } else {
    std::snprintf(out, size, "%lu", static_cast<unsigned long>(gid));
  }
}

// True when a file, or whatever else, stands at `path` after its links are
// followed: such a path is never replaced by a new, empty configuration. A
// link to nothing names the file to create.
bool PathExists(const char* path) {
  struct stat info;
  return path != nullptr && path[0] != '\0' && stat(path, &info) == 0;
}

// "prefix: summary", or either alone; `told` (when not null) stands for
// the compared summary.
void JoinSummary(const char* prefix, const char* told, SummarySink* summary, char* out,
                 std::size_t size) {
  const char* text = told != nullptr ? told : summary->Text();
  if (prefix[0] == '\0') {
    std::snprintf(out, size, "%s", text);
  } else if (std::strcmp(text, "no change") == 0) {
    std::snprintf(out, size, "%s", prefix);
  } else {
    std::snprintf(out, size, "%s: %s", prefix, text);
  }
}

// Appends `text` to the notes in `out`, a blank between two.
void AppendNote(char* out, std::size_t size, const char* text) {
  const std::size_t used = std::strlen(out);
  if (used >= size) return;
  std::snprintf(out + used, size - used, "%s%s", used > 0 ? " " : "", text);
}

// `text` HTML-escaped when `html`, else copied: a heap text (ReleaseText).
char* Escaped(const char* text, bool html) {
  return html ? HtmlEscapedText(text) : DuplicateText(text != nullptr ? text : "");
}

}  // namespace

EditSession::EditSession(const EditSettings& settings)
    : settings_(settings), rights_(Rights::For(settings.rolesFile, settings.user)) {
  lock_.SetWaitLimit(settings_.lockWaitMilliseconds);
}

const char* EditSession::Address() const {
  return settings_.address.empty() ? kUnknownAddress : settings_.address.c_str();
}

EditSession::~EditSession() { Close(); }

void EditSession::Close() {
  delete farm_;
  farm_ = nullptr;
  delete history_;
  history_ = nullptr;
  delete config_;
  config_ = nullptr;
  ReleaseText(path_);
  path_ = nullptr;
  loaded_ = false;
  report_ = ReadReport();
}

void EditSession::Open(Access access) {
  Close();
  char* path = ReadConfigPath(settings_.registry.c_str());
  if (path == nullptr) {
    error_ = LoadError::kNoRegistry;
    return;
  }
  Load(path, kModeFromRegistry, access == Access::kChange);
  ReleaseText(path);
}

void EditSession::OpenPath(const char* path, int mode) {
  Close();
  Load(path, mode, true);
}

void EditSession::Load(const char* path, int mode, bool exclusive) {
  path_ = DuplicateText(path);
  // From before the load until the session goes, a change keeps every
  // other request out and a reader keeps changes out.
  history_ = new (std::nothrow) VersionStore(path, settings_.history);
  farm_ = settings_.HasFarm() ? new (std::nothrow) FarmLink(settings_.farm) : nullptr;
  if (farm_ != nullptr) farm_->Store().Client().RememberIn(FarmEndpointMemory(settings_));
  // Only the registry page's path (OpenPath) or a farm's catching up may
  // make a file: for a file that is not there, a lock would be a file left
  // behind with nothing to guard.
  if (mode == kModeFromRegistry && farm_ == nullptr && !PathExists(path)) {
    LoadFile(path, mode);
    return;
  }
  lock_.Acquire(path, exclusive);
  // With a farm, its current version is asked for while the file loads
  // (under the lock, so that a change starts from what the farm held
  // then), and its newer versions come first: a reader behind it takes the
  // lock a change takes, to bring them in, and loads the file again.
  if (farm_ != nullptr) farm_->StartReading();
  LoadFile(path, mode);
  if (farm_ != nullptr && farm_->Behind(history_, path)) {
    if (lock_.GetState() == ConfigLock::State::kHeld && !lock_.HoldsExclusive()) {
      lock_.Acquire(path, true);
    }
    if (lock_.HoldsExclusive()) {
      farm_->CatchUp(path, history_);
      LoadFile(path, mode);
    }
  }
}

void EditSession::LoadFile(const char* path, int mode) {
  delete config_;
  report_ = ReadReport();
  config_ = new (std::nothrow) Section(kBoundToFile, path, mode);
  loaded_ = path_ != nullptr && config_ != nullptr && config_->LoadReporting(&report_) != 0;
  error_ = loaded_ ? LoadError::kNone : LoadError::kNotLoaded;
}

const char* EditSession::ErrorMessage() const {
  switch (error_) {
    case LoadError::kNoRegistry: return kMsgNoRegistry;
    case LoadError::kNotLoaded: return kMsgConfigNotLoaded;
    case LoadError::kNone: break;
  }
  return nullptr;
}

bool EditSession::IsReadInPart() const {
  return loaded_ && config_ != nullptr && config_->IsReadWhole() == 0;
}

EditResult EditSession::MaySetPath() const { return RefusalOfPathChange(rights_); }

EditResult EditSession::MayChange() const {
  const EditResult result = MayChangeFile();
  if (!result.Ok() || farm_ == nullptr || farm_->Unreadable().empty()) return result;
  return EditResult(EditCode::kFarmBehind, nullptr, kMsgFarmBehind,
                    std::to_string(farm_->FarmVersionNumber()).c_str(),
                    farm_->Unreadable().c_str());
}

EditResult EditSession::MayChangeFile() const {
  const EditResult forbidden = RefusalOfAnyChange(rights_);
  if (!forbidden.Ok()) return forbidden;
  if (!settings_.problem.empty()) {
    // Once to the error log: the administrator who mends the settings
    // reads it there, whichever way in was refused.
    if (!settingsProblemLogged_) {
      std::fprintf(stderr, "corvane: changes are refused: %s\n", settings_.problem.c_str());
      settingsProblemLogged_ = true;
    }
    std::snprintf(settingsRefusal_, sizeof settingsRefusal_, kMsgBadSetting,
                  settings_.problem.c_str());
    return EditResult(EditCode::kBadSettings, nullptr, settingsRefusal_);
  }
  if (!loaded_) return EditResult(EditCode::kNotLoaded, nullptr, kMsgInitFailure);
  const char* refusal = lock_.RefusalOfChange();
  if (refusal != nullptr) {
    return EditResult(
        lock_.GetState() == ConfigLock::State::kBusy ? EditCode::kBusy : EditCode::kNotLockable,
        nullptr, refusal);
  }
  if (IsReadInPart()) {
    // The first line passed over says why, and where.
    if (report_.count == 0 || report_.first[0].line <= 0) {
      return EditResult(EditCode::kReadInPart, nullptr, kMsgNotSavedReadInPart);
    }
    return EditResult(EditCode::kReadInPart, nullptr, kMsgNotSavedReadInPartAt,
                      std::to_string(report_.first[0].line).c_str(),
                      TextOfLineProblem(report_.first[0].problem));
  }
  return EditResult();
}

EditResult EditSession::Apply(Edit& edit) {
  if (!loaded_ || config_ == nullptr) {
    return EditResult(EditCode::kNotLoaded, nullptr, kMsgInitFailure);
  }
  EditResult result = RefusalOfEdit(rights_, *config_, edit);
  if (!result.Ok()) return result;
  if (!record_.Started()) record_.Start(*config_);
  result = ApplyEdit(*config_, edit, record_);
  if (!result.Ok()) return result;
  result = RefusalOfTouched(rights_, record_, *config_);
  if (!result.Ok()) {
    beyondRole_ = true;
    return result;
  }
  const bool weighed = edit.kind == EditKind::kAddMirror || edit.kind == EditKind::kChangeMirror;
  if (weighed && ClampWeight(edit.entry.weight) != edit.entry.weight) {
    weightAsked_ = edit.entry.weight;
    weightSaved_ = ClampWeight(edit.entry.weight);
  }
  const bool named =
      weighed || edit.kind == EditKind::kAddSite || edit.kind == EditKind::kChangeSite;
  if (named && KeyMixesScripts(edit.key)) {
    char* url = GetKeyUrl(edit.key);
    char* unicode = url != nullptr ? UnicodeHostUrl(url) : nullptr;
    std::snprintf(mixedName_, sizeof mixedName_, "%s", unicode != nullptr ? unicode : edit.key);
    ReleaseText(unicode);
    ReleaseText(url);
  }
  return result;
}

EditResult EditSession::Change(Edit* edits, int count, const char* action) {
  EditResult result = MayChange();
  for (int i = 0; i < count && result.Ok(); ++i) result = Apply(edits[i]);
  if (!result.Ok()) return result;
  if (count <= 1) return Save(action);
  EditKind* kinds = new (std::nothrow) EditKind[count];
  if (kinds == nullptr) return SaveFailure(ReplaceProblem::kFailed);
  for (int i = 0; i < count; ++i) kinds[i] = edits[i].kind;
  result = SaveAll(kinds, count, action);
  delete[] kinds;
  return result;
}

EditResult EditSession::SaveAll(const EditKind* kinds, int count, const char* action) {
  char counted[VersionInfo::kSummaryCapacity];
  CountedSummary(kinds, count, counted, sizeof counted);
  told_ = counted;
  const EditResult result = Save(action);
  told_ = nullptr;
  return result;
}

long long EditSession::CompareChanged(ChangeSink* sink) {
  if (config_ == nullptr) return -1;
  if (!record_.Started()) record_.Start(*config_);
  Section* before = record_.Before();
  Section* after = record_.After(*config_);
  const long long count =
      before != nullptr && after != nullptr ? CompareTrees(*before, *after, sink) : -1;
  delete before;
  delete after;
  return count;
}

EditResult EditSession::Save(const char* action) {
  if (config_ == nullptr) return SaveFailure(ReplaceProblem::kFailed);
  if (beyondRole_) return RefusalOfTouched(rights_, record_, *config_);
  // The summary compares what the edits touched: the general options and
  // the sites they named.
  if (!record_.Started()) record_.Start(*config_);
  Section* before = record_.Before();
  Section* after = record_.After(*config_);
  if (before != nullptr && after != nullptr && CompareTrees(*before, *after, nullptr) == 0) {
    // Nothing to save: the file, the history and the after-save command
    // stay as they are, and the change is answered as made.
    delete before;
    delete after;
    outcome_ = SaveOutcome();
    outcome_.saved = true;
    outcome_.unchanged = true;
    return EditResult();
  }
  SummarySink summary;
  const bool recording = BeginRecording(before != nullptr ? *before : EmptySection(),
                                        after != nullptr ? *after : *config_, &summary, action, "");
  delete before;
  delete after;
  ReplaceProblem problem = ReplaceProblem::kFailed;
  if (config_->SaveReporting(&problem) != 0) {
    FinishRecording(recording, &summary, action, "");
    return EditResult();
  }
  if (recording) history_->AbandonSave();
  return SaveFailure(problem);
}

bool EditSession::CreateFile(const char* action) {
  if (config_ == nullptr || loaded_ || PathExists(path_) || !lock_.HoldsExclusive()) {
    return loaded_;
  }
  // A new installation: start the file with its two empty sections. A file
  // that exists but could not be read is left as it is.
  config_->FindOrCreateSection(kMainSection);
  config_->FindOrCreateSection(kSiteListSection);
  SummarySink summary;
  const char* prefix = "CFG file created";
  const bool recording = BeginRecording(EmptySection(), *config_, &summary, action, prefix);
  ReplaceProblem problem = ReplaceProblem::kFailed;
  if (config_->SaveReporting(&problem) == 0) {
    if (recording) history_->AbandonSave();
    return false;
  }
  FinishRecording(recording, &summary, action, prefix);
  loaded_ = true;
  error_ = LoadError::kNone;
  return true;
}

EditResult EditSession::MayChangeFromHistory() const {
  EditResult result = MayChange();
  if (result.Ok() && (history_ == nullptr || !history_->IsOn())) {
    return EditResult(EditCode::kNotFound, nullptr, kMsgHistoryOff);
  }
  return result;
}

EditResult EditSession::VersionNotRead(long long number, const char* named) const {
  return EditResult(EditCode::kNotFound, nullptr,
                    history_->IsDamaged(number) ? kMsgVersionDamaged : kMsgNoSuchVersion, named);
}

bool EditSession::MayRestoreVersion(long long number) const {
  if (!RefusalOfAnyChange(rights_).Ok()) return false;
  // An administrator restores any version: nothing to read for the page.
  if (rights_.MayAdminister()) return true;
  VersionContent bytes;
  if (history_ == nullptr || config_ == nullptr || !history_->ReadContent(number, &bytes)) {
    return true;
  }
  Section* restored = ReadVersionTree(bytes.Data(), bytes.Size());
  const bool allowed =
      RefusalOfRestore(rights_, *config_, restored != nullptr ? *restored : EmptySection(), number,
                       "restore")
          .Ok();
  delete restored;
  return allowed;
}

EditResult EditSession::Restore(long long number, const char* asked, const char* action) {
  EditResult result = MayChangeFromHistory();
  if (!result.Ok()) return result;
  char numberText[32];
  std::snprintf(numberText, sizeof numberText, "%lld", number);
  VersionContent bytes;
  if (number < 0 || !history_->ReadContent(number, &bytes)) {
    return VersionNotRead(number, asked != nullptr ? asked : numberText);
  }
  Section* restored = ReadVersionTree(bytes.Data(), bytes.Size());
  result = RefusalOfRestore(rights_, *config_, restored != nullptr ? *restored : EmptySection(),
                            number, "restore");
  if (!result.Ok()) {
    delete restored;
    return result;
  }
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "version %lld restored", number);
  // The summary tells what the restore changes in the file as it is now.
  Section* current = config_;
  config_ = nullptr;
  SummarySink summary;
  const bool recording = BeginRecording(*current, restored != nullptr ? *restored : EmptySection(),
                                        &summary, action, prefix);
  delete restored;
  const ReplaceProblem problem = ReplaceWithBytes(current->GetName(), bytes.Data(), bytes.Size());
  // The tree is the file's again, as it now is.
  config_ = new (std::nothrow) Section(kBoundToFile, current->GetName(), current->GetMode());
  delete current;
  report_ = ReadReport();
  loaded_ = config_ != nullptr && config_->LoadReporting(&report_) != 0;
  if (problem != ReplaceProblem::kNone || config_ == nullptr) {
    if (recording) history_->AbandonSave();
    return SaveFailure(problem);
  }
  FinishRecording(recording, &summary, action, prefix);
  return EditResult();
}

namespace {

// The file at `path` read whole into `bytes`.
bool ReadWholeFile(const char* path, std::string* bytes) {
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

}  // namespace

EditResult EditSession::PublishToFarm(const char* action) {
  EditResult result = RefusalOfFarmChange(rights_);
  if (result.Ok()) result = MayChangeFile();
  if (!result.Ok()) return result;
  if (farm_ == nullptr) return EditResult(EditCode::kNotFound, nullptr, kMsgNoFarmToPublish);
  if (!farm_->PrepareRepublish()) {
    if (farm_->Store().Client().Refused()) {
      return EditResult(EditCode::kFarmRefused, nullptr, kMsgFarmRefused,
                        farm_->Store().Refusal().c_str());
    }
    return EditResult(EditCode::kFarmUnreachable, nullptr, kMsgFarmUnreachable);
  }
  std::string bytes;
  if (!ReadWholeFile(path_, &bytes)) return SaveFailure(ReplaceProblem::kFailed);
  SummarySink summary;
  const bool recording = BeginRecording(*config_, *config_, &summary, action, kMsgPublishedSummary);
  // The same bytes again, through the farm's gate: the publish happens
  // before the rename, and a refused one leaves everything as it was.
  const ReplaceProblem problem =
      ReplaceWithBytes(path_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (problem != ReplaceProblem::kNone) {
    if (recording) history_->AbandonSave();
    return SaveFailure(problem);
  }
  LoadFile(path_, config_->GetMode());
  FinishRecording(recording, &summary, action, kMsgPublishedSummary);
  return EditResult();
}

namespace {

// The tree of version `number` of `history`, or null (owned by the caller).
Section* TreeOfVersion(const VersionStore& history, long long number) {
  VersionContent bytes;
  if (number < 0 || !history.ReadContent(number, &bytes)) return nullptr;
  return ReadVersionTree(bytes.Data(), bytes.Size());
}

}  // namespace

EditResult EditSession::Undo(long long number, const char* asked, const char* action) {
  EditResult result = MayChangeFromHistory();
  if (!result.Ok()) return result;
  char numberText[32];
  std::snprintf(numberText, sizeof numberText, "%lld", number);
  const char* named = asked != nullptr ? asked : numberText;
  VersionInfo info;
  if (number < 0 || !history_->Find(number, &info)) return VersionNotRead(number, named);
  const long long before = history_->Before(number);
  if (before < 0) return EditResult(EditCode::kNotFound, nullptr, kMsgUndoFirst, named);
  Section* oldTree = TreeOfVersion(*history_, before);
  Section* undone = TreeOfVersion(*history_, number);
  if (oldTree == nullptr || undone == nullptr) {
    delete oldTree;
    delete undone;
    return EditResult(EditCode::kNotFound, nullptr, kMsgVersionDamaged,
                      oldTree == nullptr ? std::to_string(before).c_str() : named);
  }
  const TouchedEntries touched = TouchedBetween(*oldTree, *undone);
  // The role may make the change the undo makes: from the undone version's
  // entries back to those before it.
  result = RefusalOfRestore(rights_, *undone, *oldTree, number, "undo");
  // Every change since, recorded or not, must leave those entries alone.
  Section* earlier = undone;
  undone = nullptr;
  for (long long later = history_->After(number); later >= 0 && result.Ok();
       later = history_->After(later)) {
    Section* laterTree = TreeOfVersion(*history_, later);
    VersionInfo laterInfo;
    if (laterTree == nullptr || !history_->Find(later, &laterInfo)) {
      result = EditResult(EditCode::kNotFound, nullptr, kMsgVersionDamaged,
                          std::to_string(later).c_str());
    } else if (TouchedBetween(*earlier, *laterTree).Meets(touched)) {
      result = EditResult(EditCode::kLaterChange, nullptr, kMsgUndoMeetsLater, named,
                          std::to_string(later).c_str(),
                          laterInfo.user[0] != '\0' ? laterInfo.user : kMsgUnsignedUser);
    }
    if (undone == nullptr) {
      undone = earlier;  // the version undone, kept for the summary
    } else {
      delete earlier;
    }
    earlier = laterTree;
  }
  if (result.Ok() && !history_->NewestHoldsFile() &&
      TouchedBetween(*earlier, *config_).Meets(touched)) {
    result = EditResult(EditCode::kLaterChange, nullptr, kMsgUndoMeetsOutside, named);
  }
  if (undone == nullptr) {
    undone = earlier;
  } else {
    delete earlier;
  }
  if (result.Ok() && !PutBackEntries(*config_, *oldTree, touched)) {
    result = EditResult(EditCode::kFailed, nullptr, kMsgSaveFailed);
  }
  if (!result.Ok()) {
    delete oldTree;
    delete undone;
    return result;
  }
  // The entries go from what the undone version left (which they still
  // are) to what they were before it: that is the change made now.
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "version %lld undone", number);
  SummarySink summary;
  const bool recording = BeginRecording(*undone, *oldTree, &summary, action, prefix);
  delete oldTree;
  delete undone;
  ReplaceProblem problem = ReplaceProblem::kFailed;
  if (config_->SaveReporting(&problem) == 0) {
    if (recording) history_->AbandonSave();
    return SaveFailure(problem);
  }
  FinishRecording(recording, &summary, action, prefix);
  return EditResult();
}

bool EditSession::BeginRecording(const Section& before, const Section& after, SummarySink* summary,
                                 const char* action, const char* prefix) {
  CompareTrees(before, after, summary);
  char text[VersionInfo::kSummaryCapacity];
  JoinSummary(prefix, told_, summary, text, sizeof text);
  VersionInfo info;
  info.SetTexts(rights_.Recorded(kNotSignedIn).c_str(), Address(), action, text);
  // A farm numbers the version: the save is published under the number
  // the history records it with.
  if (farm_ != nullptr) info.number = farm_->NextNumber();
  const bool recording = history_ != nullptr && history_->IsOn() && history_->PrepareSave() &&
                         history_->BeginSave(info);
  if (farm_ != nullptr) farm_->Arm(info, recording ? history_->PendingNumber() : info.number);
  return recording;
}

void EditSession::FinishRecording(bool recording, SummarySink* summary, const char* action,
                                  const char* prefix) {
  outcome_ = SaveOutcome();
  outcome_.saved = true;
  outcome_.historyOn = history_ != nullptr && history_->IsOn();
  outcome_.version = recording ? history_->FinishSave() : -1;
  char text[VersionInfo::kSummaryCapacity];
  JoinSummary(prefix, told_, summary, text, sizeof text);
  AuditChange(rights_.Recorded(kNotSignedIn).c_str(), Address(), action, outcome_.version, text);
  if (outcome_.version >= 0 && summary->RemovedAny()) {
    outcome_.removed = true;
    outcome_.undoVersion = history_->Before(outcome_.version);
    std::snprintf(outcome_.summary, sizeof outcome_.summary, "%s", text);
  }
  outcome_.afterSavePending = true;
}

void EditSession::RunAfterSave() {
  if (!outcome_.afterSavePending || config_ == nullptr) return;
  outcome_.afterSavePending = false;
  lock_.Release();
  // One command at a time: two of them copying or reloading at once could
  // leave the older file last. The lock is the command's own file, so that
  // nothing new is left beside the configuration.
  const std::string& command = settings_.afterSave;
  const int fd = !command.empty() ? open(command.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd >= 0) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  outcome_.afterSaveFailed = !RunAfterSaveCommand(
      command, settings_.commandEnvironment, config_->GetName(), outcome_.version,
      outcome_.afterSaveProblem, sizeof outcome_.afterSaveProblem);
  if (fd >= 0) close(fd);
}

void EditSession::FormatNotes(bool html, char* out, std::size_t size) const {
  if (size == 0) return;
  out[0] = '\0';
  if (!outcome_.saved) return;
  if (outcome_.historyOn && outcome_.version < 0) AppendNote(out, size, kMsgNotRecorded);
  char note[2048];
  if (outcome_.removed) {
    char* shown = ShownText(outcome_.summary);
    char* text = Escaped(shown, html);
    ReleaseText(shown);
    std::snprintf(note, sizeof note, kMsgRemoved, outcome_.version, text != nullptr ? text : "");
    ReleaseText(text);
    AppendNote(out, size, note);
  }
  // The pages' form clamps the weight as it always has, on the page as
  // saved; a script is told.
  // The site's page shows its own warning beside the name.
  if (!html && mixedName_[0] != '\0') {
    std::snprintf(note, sizeof note, kMsgMixedScriptsNote, mixedName_);
    AppendNote(out, size, note);
  }
  if (!html && weightAsked_ != weightSaved_) {
    std::snprintf(note, sizeof note, kMsgWeightClamped, weightAsked_, weightSaved_);
    AppendNote(out, size, note);
  }
  if (outcome_.afterSaveFailed) {
    char* command = Escaped(settings_.afterSave.c_str(), html);
    std::snprintf(note, sizeof note, kMsgAfterSaveFailed, command != nullptr ? command : "",
                  outcome_.afterSaveProblem);
    ReleaseText(command);
    AppendNote(out, size, note);
  }
}

void EditSession::AuditRefused(const char* action, const char* message) const {
  AuditRefusal(rights_.Recorded(kNotSignedIn).c_str(), Address(), action, message);
}

EditResult EditSession::SaveFailure(ReplaceProblem problem) const {
  if (farm_ != nullptr) {
    farm_->Disarm();
    if (farm_->Published() == FarmStatus::kUnreachable) {
      return EditResult(EditCode::kFarmUnreachable, nullptr, kMsgFarmUnreachable);
    }
    if (farm_->Published() == FarmStatus::kRefused) {
      return EditResult(EditCode::kFarmRefused, nullptr, kMsgFarmRefused,
                        farm_->Store().Refusal().c_str());
    }
    if (farm_->Published() == FarmStatus::kMoved) {
      return EditResult(EditCode::kFarmMoved, nullptr, kMsgFarmMoved);
    }
    if (farm_->Published() == FarmStatus::kBad) {
      return EditResult(EditCode::kFarmDamaged, nullptr, kMsgFarmDamagedRefused,
                        farm_->Store().Damage().c_str());
    }
    if (farm_->Published() == FarmStatus::kUnknown) {
      return EditResult(EditCode::kFarmUnknown, nullptr, kMsgFarmUnknown,
                        std::to_string(farm_->PublishedNumber()).c_str());
    }
  }
  struct stat info;
  const bool known = config_ != nullptr && stat(config_->GetName(), &info) == 0;
  char self[64];
  UserName(geteuid(), self, sizeof self);
  char holder[64];
  switch (problem) {
    case ReplaceProblem::kOtherNames:
      return EditResult(EditCode::kFailed, nullptr, kMsgSaveOtherNames);
    case ReplaceProblem::kEditedMeanwhile:
      return EditResult(EditCode::kEditedMeanwhile, nullptr, kMsgSaveEditedMeanwhile);
    case ReplaceProblem::kOwnerNotKept:
      if (!known) break;
      UserName(info.st_uid, holder, sizeof holder);
      return EditResult(EditCode::kFailed, nullptr, kMsgSaveOwnerNotKept, holder, self, self);
    case ReplaceProblem::kGroupNotKept:
      if (!known) break;
      GroupName(info.st_gid, holder, sizeof holder);
      return EditResult(EditCode::kFailed, nullptr, kMsgSaveGroupNotKept, holder, self, self);
    default: break;
  }
  // A file that may not be written, or any other failure: what writing it
  // in place would say as well.
  return EditResult(EditCode::kFailed, nullptr, kMsgSaveFailed);
}

}  // namespace corvane
