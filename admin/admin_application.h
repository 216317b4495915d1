// The administration tool's one application object: it finds the filter's
// configuration file through the registry, loads it at construction, and
// for each request turns the action into one submit action or one page,
// inside the page frame that it writes itself.
#ifndef CORVANE_ADMIN_ADMIN_APPLICATION_H_
#define CORVANE_ADMIN_ADMIN_APPLICATION_H_

#include <cstddef>

#include "admin/config_lock.h"
#include "config/section.h"
#include "history/version_store.h"
#include "request/cgi_application.h"

namespace corvane {

// Where the registry keeps the configuration file's path.
constexpr const char kRegistryKeyPath[] = "Software\\Vantoq soft\\Corvane";
constexpr const char kConfigFileValue[] = "Configuration file";

class SummarySink;

class AdminApplication : public CgiApplication {
 public:
  // Reads the path from the registry, takes the configuration file's lock
  // (exclusive when the query string asks for a submit action that was
  // posted, else shared) and loads the configuration; a failure is recorded
  // in ErrorCode(), not reported here. A submit action asked for by any
  // other method than POST makes the response a 405. Build it after the
  // request has been read whole, so that no slow client holds the lock.
  AdminApplication();
  // For a change through the JSON API: the same, for the submit action
  // `apiSubmit` (the lock exclusive, whatever the method and query).
  explicit AdminApplication(int apiSubmit);
  AdminApplication(const AdminApplication&) = delete;
  AdminApplication& operator=(const AdminApplication&) = delete;
  // Lets go of the lock last: the response has been written by then.
  virtual ~AdminApplication();

  // Runs the handler of `code` (the registry page for any unknown code),
  // after the error fragment when the configuration is not loaded and a
  // real action was asked for, and before the status message for submit
  // actions (codes below 200).
  void HandleAction(int code, RequestParamList& form, RequestParamList& query,
                    RequestParamList& cookies) override;
  // The page frame around every response.
  void WriteHeader(RequestParamList& form, RequestParamList& query,
                   RequestParamList& cookies) override;
  void WriteFooter(RequestParamList& form, RequestParamList& query,
                   RequestParamList& cookies) override;

  // What a change through the JSON API came to; StatusMessage() says it.
  enum class ApiOutcome {
    kSaved,       // saved (recorded, audited, the after-save command run)
    kRefused,     // refused by the input checks, or the save failed
    kBusy,        // the exclusive lock could not be had
    kReadInPart,  // the file was read only in part
  };
  // Runs submit `code` (kActionDoGeneral, kActionDoAddSite,
  // kActionDoRemoveSite, kActionDoSiteSettings, kActionDoRestore) on `form`
  // and `query` as a page's submit does, under the same checks, history,
  // audit line and after-save command, and writes nothing. The forms then
  // name what the submit made: "SiteURL" the site's key (added or renamed),
  // "MirrorURL" the mirror's (added or changed).
  ApiOutcome ApplyApiChange(int code, RequestParamList& form, RequestParamList& query);
  // The notes after a change: not recorded, a failed after-save command.
  const char* HistoryNote() const { return historyNote_; }
  const char* ConfigPath() const { return registryPath_; }
  const Section* Config() const { return config_; }
  const VersionStore* History() const { return history_; }

  // Writes the status message as it is, when the configuration is loaded.
  void WriteStatusMessage();

  // Submit actions: each changes the configuration or the registry and
  // leaves its result in the status message.
  void DoConfig(RequestParamList& form);
  void DoGeneral(RequestParamList& form);
  void DoAddSite(RequestParamList& form);
  void DoRemoveSite(RequestParamList& form);
  void DoSiteSettings(RequestParamList& form, RequestParamList& query);
  // Writes the content of the version that the form's Version field names
  // as the file, recorded as a new version.
  void DoRestore(RequestParamList& form);

  // Pages, written into the content cell. All but the registry page write
  // nothing when the configuration is not loaded.
  void ShowRegistryPage();
  void ShowGeneralPage();
  void ShowEditSitesPage();
  void ShowAddSitePage();
  void ShowRemoveSitePage();
  void ShowSiteSettingsPage(RequestParamList& list);
  // The change history: the list (Page=K, 50 a page, newest first), and
  // one version (Version=N) with its difference to the one before and the
  // form that restores it.
  void ShowHistoryPage(RequestParamList& query);
  void ShowHistoryVersionPage(RequestParamList& query);
  // The whole file as version Version=N left it, as plain text (the
  // response is then that alone); a version not in the history is
  // answered by a line that says so, under 404.
  void ShowHistoryFile(RequestParamList& query);

  // The configuration path stored in the registry, as a heap text
  // (ReleaseText), or null when the key or the value is missing.
  static char* ReadConfigPath();

  bool IsLoaded() const { return loaded_; }
  int ErrorCode() const { return errorCode_; }
  const char* StatusMessage() const { return statusMessage_; }

 private:
  // Room for the longest message with a path or names put in.
  static constexpr std::size_t kStatusCapacity = 2048;

  // Copies `message` into the status message (cut to its capacity).
  void SetStatus(const char* message);
  // Formats the status message; every text put in is HTML-escaped first.
  void SetStatusWithTexts(const char* format, const char* first, const char* second,
                          const char* third);
  // Saves the configuration; non-zero on success. A failure sets the
  // status message that names its cause. A success is recorded in the
  // change history and the audit log, and runs the after-save command.
  int SaveConfig();
  // The same for `bytes` (the content of version `restoring`) instead of
  // the tree, which is then read again from the file.
  int SaveRestoredVersion(const VersionContent& bytes, long long restoring);
  // SaveConfig's steps around the save: the summary and intent before,
  // the version, audit line, after-save command and notes after.
  bool BeginRecording(const Section& before, const Section& after, SummarySink* summary,
                      const char* prefix);
  void FinishRecording(bool recording, SummarySink* summary, const char* prefix);
  // The history of the configuration file at `path`.
  void OpenHistory(const char* path);
  // Keeps a copy of what a submit can change, as it was before it: the
  // general options and the sites its SiteURL fields name.
  void KeepTreeBefore(RequestParamList& form, RequestParamList& query);
  // Notes the slots of the sites the SiteURL fields name now.
  void NoteNamedSites(RequestParamList& form, RequestParamList& query);
  // A new tree holding copies of the general options and of the sites in
  // the noted slots (null when memory runs out).
  Section* CopyOfNamedParts() const;
  // The notes after a submit's status: not recorded, the undo of a
  // removal, a failed after-save command.
  void WriteHistoryNote();
  void AppendNote(const char* text);
  // The version page's parts: who made version `number` and how, and the
  // table of its changes from the version before.
  void WriteVersionFacts(long long number, const VersionInfo& info);
  void WriteVersionChanges(long long number);
  // The change as lines of the file (a unified difference to the version
  // before), with links to the versions before and after.
  void WriteVersionLines(long long number);
  // The audit line of submit `code` when it changed nothing.
  void AuditIfRefused(int code);
  // The request's work for `code` (HandleAction, before the audit line).
  void RunAction(int code, RequestParamList& form, RequestParamList& query);
  // Runs the submit of `code`, the one way both the pages and the API
  // change the file; false when `code` is no submit.
  bool RunSubmit(int code, RequestParamList& form, RequestParamList& query);
  // Shows the page of `code` (the registry page for any other).
  void ShowPage(int code, RequestParamList& form, RequestParamList& query);
  // Sets the status message that refuses the host of `url`, which IDNA
  // refused for `problem` (null: no reason known).
  void RefuseHostName(const char* url, const char* problem);
  // Sets the refusal of a typed key: `refusal`, or for kMsgBadHostName the
  // refusal of the host of `url` for `hostProblem`.
  void SetTypedKeyRefusal(const char* refusal, const char* url, const char* hostProblem);
  // Sets the status message that tells why a save failed.
  void SetSaveFailure(ReplaceProblem problem);
  // Writes the lines the load passed over, when there are any.
  void WriteLinesNotRead();
  // The site list page for editing or removal.
  void ShowSiteList(const char* pageAction, const char* formAction, const char* buttonText);
  // The parts of a site settings submit; each answers false after it has
  // set the message that stops the submit.
  bool ApplySiteForm(RequestParamList& form, RequestParamList& query, Section& sites);
  bool ApplyNewMirror(RequestParamList& form, Section& sites);
  bool ApplyMirrorChange(RequestParamList& form, RequestParamList& query, Section& sites);
  bool ApplyMirrorRemoval(RequestParamList& form, RequestParamList& query, Section& sites);
  // True when `key` can become a child's name in `parent`: it is the child's
  // own (`currentKey`, case-sensitive) or no section or setting bears it;
  // otherwise the status says why not.
  bool KeyIsFree(Section& parent, const char* key, const char* currentKey,
                 const char* takenMessage);
  // The site that a mirror form names in its hidden SiteURL field, or null
  // (with the status set) when no site bears that key.
  Section* SiteOfMirrorForm(RequestParamList& form, Section& sites);

  // For a submit that would change the configuration file although this
  // request could not get the file's exclusive lock: sets and writes the
  // refusal and answers true, so that nothing changes.
  bool RefuseChangeWithoutLock(int code);
  // The refusal of a submit that did not come from a form of these pages:
  // not posted, marked by the browser as sent from another site, or holding
  // text that is not UTF-8; null for a page, or a submit that may go ahead.
  // Said even when nothing is loaded: the registry path is refused too.
  const char* RefusalOfForeignChange(int code, const RequestParamList& form,
                                     const RequestParamList& query) const;
  // The registry form's submit, which may also make the configuration
  // loaded: writes its result in place of the error fragment.
  void HandleDoConfig(RequestParamList& form);
  // The warning above every page of a file read only in part.
  void WriteReadInPartWarning();
  // For a submit that would save a configuration read only in part: sets
  // and writes the refusal and answers true, so that nothing is lost.
  bool RefuseChangeOfPartlyReadFile(int code);
  // True when the configuration is loaded but the file could be read only
  // in part.
  bool IsReadInPart() const;

  bool loaded_;
  Section* config_;
  int errorCode_;
  // The request asked for a submit action by another method than POST.
  bool notPosted_;
  // What the load of config_ passed over.
  ReadReport readReport_;
  // The path the registry held when this request began (a heap text), or
  // null when it held none.
  char* registryPath_;
  char statusMessage_[kStatusCapacity];
  // Held from construction to destruction: serializes the changes.
  ConfigLock configLock_;
  // The change history of the loaded file (null: none), the tree as it
  // was before this request's submit (null: not kept), what a submit said
  // after its status, and the version that its undo restores (-1: none).
  VersionStore* history_;
  Section* treeBefore_;
  // The slots of the sites that this request's submit names.
  static constexpr int kMostNamedSites = 4;
  int namedSlots_[kMostNamedSites];
  int namedCount_;
  // The request's forms, for the copy after the submit.
  RequestParamList* form_;
  RequestParamList* query_;
  int actionCode_;
  bool changed_;
  // False for a change through the JSON API, which writes no page.
  bool writesPages_;
  // The request asks for a version's file, answered as plain text alone.
  bool plainFile_ = false;
  long long undoVersion_;
  char historyNote_[kStatusCapacity];
};

}  // namespace corvane

#endif  // CORVANE_ADMIN_ADMIN_APPLICATION_H_
