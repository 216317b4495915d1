// The one way the configuration is read for a request and changed: the
// registry names the file, the lock is taken (exclusive for a change, from
// before the load until the session goes, so that a check and the save are
// one step), the change history beside the file is opened and the file is
// loaded. A change is one or more edits applied to the tree, then one
// save: the summary of what changed, the version recorded around the save,
// the audit line and, once the lock is let go, the after-save command.
// Pages, the JSON API and
// corvanectl (through the API) all change the file here.
#ifndef CORVANE_EDIT_EDIT_SESSION_H_
#define CORVANE_EDIT_EDIT_SESSION_H_

#include <cstddef>

#include "archive/replace_file.h"
#include "config/section.h"
#include "edit/change_record.h"
#include "edit/config_lock.h"
#include "edit/edit_result.h"
#include "edit/edit_settings.h"
#include "edit/edits.h"
#include "edit/roles.h"

namespace corvane {

class ChangeSink;
class FarmLink;
class SummarySink;
class VersionContent;
class VersionStore;

// What a save came to beyond its result: the version that records it and
// what the administrator must be told after it.
struct SaveOutcome {
  static constexpr std::size_t kTextCapacity = 1024;
  bool saved = false;
  // The edits changed nothing: no version, no write, no after-save command.
  bool unchanged = false;
  // The version recorded (-1: none), and whether the history is kept at all.
  long long version = -1;
  bool historyOn = false;
  // A removal recorded: the version that its undo restores (-1: none) and
  // the summary, which names what was removed.
  bool removed = false;
  long long undoVersion = -1;
  char summary[kTextCapacity] = {};
  // The after-save command is still to run (RunAfterSave), or failed.
  bool afterSavePending = false;
  bool afterSaveFailed = false;
  char afterSaveProblem[256] = {};
};

// What a line passed over when the file was read is called in a message
// ("a zero byte", the length limit, ...).
const char* TextOfLineProblem(LineProblem problem);

class EditSession {
 public:
  enum class Access { kRead, kChange };
  enum class LoadError { kNone, kNoRegistry, kNotLoaded };

  // Works as `settings` say (kept by the session), with the request's
  // rights taken from their roles file (edit/roles.h).
  explicit EditSession(const EditSettings& settings);
  EditSession(const EditSession&) = delete;
  EditSession& operator=(const EditSession&) = delete;
  // Lets go of the lock last.
  ~EditSession();

  // Reads the path from the registry and opens it: the lock (exclusive for
  // kChange; a reader that cannot have it reads anyway, since a save
  // replaces the file whole), the history, the file.
  void Open(Access access);
  // Opens `path` for a change: the registry page's new path, the tree's
  // mode number `mode`. Any file opened before is let go.
  void OpenPath(const char* path, int mode);

  bool IsLoaded() const { return loaded_; }
  LoadError Error() const { return error_; }
  // The message of Error() (null when none).
  const char* ErrorMessage() const;
  // The path this session opened (null: the registry held none).
  const char* Path() const { return path_; }
  Section* Config() const { return config_; }
  const VersionStore* History() const { return history_; }
  const ReadReport& Report() const { return report_; }
  const ConfigLock& Lock() const { return lock_; }
  const EditSettings& GivenSettings() const { return settings_; }
  // REMOTE_ADDR as the settings give it, or kUnknownAddress.
  const char* Address() const;
  bool IsReadInPart() const;

  // What the request's user may do. Every change below is checked against
  // it: MayChange refuses a role that may change nothing, Apply an edit
  // outside the role, Restore a version beyond it, MaySetPath the
  // registry's path to any but an administrator.
  const Rights& Who() const { return rights_; }
  EditResult MaySetPath() const;
  // Whether the role allows restoring version `number` over the file as
  // it is: the check Restore makes, without changing anything (true when
  // the version cannot be read: the restore itself then says why).
  bool MayRestoreVersion(long long number) const;

  // Whether a change may be made now: the role allows changes, the file
  // loaded and read whole, the lock held exclusively, and with a farm, the
  // farm's current version taken in; the refusal otherwise.
  EditResult MayChange() const;
  // Checks `edit` and makes it in the tree; a refusal changes nothing,
  // but for a rename out of an editor's patterns: its new key is known
  // only once made, and the session then refuses to save at all.
  // MayChange must have passed.
  EditResult Apply(Edit& edit);
  // Saves what the edits since the last save changed, as one version
  // recorded for `action` (the name the history and audit line give it).
  EditResult Save(const char* action);
  // Save, recorded with the summary of the `count` edits of the kinds
  // `kinds` made since the last save (CountedSummary): several changes as
  // one version.
  EditResult SaveAll(const EditKind* kinds, int count, const char* action);
  // MayChange, each of `count` edits in turn, and the save: all or none.
  // Several edits are one version, summarised by what they are
  // (CountedSummary).
  EditResult Change(Edit* edits, int count, const char* action);
  // Tells `sink` what the edits since the last save changed, in the
  // history's terms, saving nothing; answers the number of changes (-1 when
  // memory ran out).
  long long CompareChanged(ChangeSink* sink);
  // Writes the content of version `number` as the file, recorded as a new
  // version; `asked` is the version as the request named it, for the
  // refusal (null: the number).
  EditResult Restore(long long number, const char* asked, const char* action);
  // Takes back version `number`'s change alone: the entries it touched go
  // back to what they were before it, the rest stays as it is now. Refused,
  // naming the later version, when a change since touched one of them.
  EditResult Undo(long long number, const char* asked, const char* action);
  // Publishes the file as it is as the farm's next version, recorded as a
  // new version of the history: how an empty farm is filled, one rebuilt
  // empty refilled, one whose current record or chunks are damaged
  // repaired (every chunk is put again). An administrator's; refused
  // without a farm.
  EditResult PublishToFarm(const char* action);
  // Starts the new file of a new installation with its two empty sections,
  // when nothing stands at the path and the lock is held exclusively;
  // answers whether the configuration is loaded now.
  bool CreateFile(const char* action);

  // After a save: lets go of the configuration's lock, so that no request
  // waits for the command, then runs the after-save command, one at a time
  // over every request, its outcome in Outcome(). Once a save; nothing
  // before.
  void RunAfterSave();

  // Whether a save has been made in this session.
  bool Changed() const { return outcome_.saved; }
  const SaveOutcome& Outcome() const { return outcome_; }
  // The notes after a save, as the pages say them after the status: not
  // recorded, what was removed, a failed after-save command. The texts put
  // in are HTML-escaped when `html`. Into `out` ("" when there are none).
  void FormatNotes(bool html, char* out, std::size_t size) const;
  // The audit line of a change that was refused with `message`.
  void AuditRefused(const char* action, const char* message) const;

 private:
  // MayChange but for the farm's version: a publish of the file whole is
  // how a farm this host cannot follow is repaired.
  EditResult MayChangeFile() const;
  // Lets go of everything opened.
  void Close();
  void Load(const char* path, int mode, bool exclusive);
  // (Re)loads the configuration from `path`.
  void LoadFile(const char* path, int mode);
  // The refusal that says why a save failed.
  EditResult SaveFailure(ReplaceProblem problem) const;
  // MayChange, with the history kept: what a restore and an undo ask first.
  EditResult MayChangeFromHistory() const;
  // The refusal of version `number` (`named` as asked), which cannot be
  // read: not in the history, or damaged.
  EditResult VersionNotRead(long long number, const char* named) const;
  // The steps around a save: the summary of `before` against `after` and
  // the intent; then the version, the audit line, the after-save command.
  bool BeginRecording(const Section& before, const Section& after, SummarySink* summary,
                      const char* action, const char* prefix);
  void FinishRecording(bool recording, SummarySink* summary, const char* action,
                       const char* prefix);

  const EditSettings settings_;
  // The refusal that the settings' problem makes, and whether the error
  // log was told of it.
  mutable char settingsRefusal_[1024] = {};
  mutable bool settingsProblemLogged_ = false;
  bool loaded_ = false;
  LoadError error_ = LoadError::kNone;
  char* path_ = nullptr;
  Section* config_ = nullptr;
  VersionStore* history_ = nullptr;
  // The farm the environment configures (null: none).
  FarmLink* farm_ = nullptr;
  ReadReport report_;
  ConfigLock lock_;
  ChangeRecord record_;
  Rights rights_;
  // An edit went beyond the role after it was made: nothing is saved.
  bool beyondRole_ = false;
  SaveOutcome outcome_;
  // The summary a save records in place of the compared one (null: none).
  const char* told_ = nullptr;
  // A mirror's weight that an edit asked for outside its range, and the
  // weight saved instead (both 0: none), told in the notes.
  int weightAsked_ = 0;
  int weightSaved_ = 0;
  // The Unicode form of an added or renamed host that mixes scripts (empty:
  // none), told in the notes.
  char mixedName_[kEditKeyCapacity] = {};
};

}  // namespace corvane

#endif  // CORVANE_EDIT_EDIT_SESSION_H_
