// The administration tool's pages: the one application object opens the
// filter's configuration through the edit layer at construction, and for
// each request turns the action into one submit action (its form read into
// the edit layer's edits) or one page, inside the page frame that it
// writes itself.
#ifndef CORVANE_ADMIN_ADMIN_APPLICATION_H_
#define CORVANE_ADMIN_ADMIN_APPLICATION_H_

#include <cstddef>

#include "config/section.h"
#include "edit/edit_session.h"
#include "history/version_store.h"
#include "request/cgi_application.h"

namespace corvane {

struct FarmView;

class AdminApplication : public CgiApplication {
 public:
  // Opens the configuration through the edit layer: for a submit action
  // that the query string asks for and that was posted, for a change (the
  // lock exclusive), else for reading; a failure is recorded in
  // ErrorCode(), not reported here. A submit action asked for by any other
  // method than POST makes the response a 405. Build it after the request
  // has been read whole, so that no slow client holds the lock. The edit
  // layer works as `settings` say.
  explicit AdminApplication(const EditSettings& settings);
  AdminApplication(const AdminApplication&) = delete;
  AdminApplication& operator=(const AdminApplication&) = delete;
  // Lets go of the lock last: the response has been written by then.
  virtual ~AdminApplication() = default;

  // The pages' action table and error texts (admin/actions.h).
  int ActionCodeOf(const char* name) const override;
  const char* ErrorMessageOf(int code) const override;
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

  // Writes the status message as it is, when the configuration is loaded.
  void WriteStatusMessage();

  // Submit actions: each reads its form into the edit layer's edits and
  // leaves the result in the status message.
  void DoConfig(RequestParamList& form);
  void DoGeneral(RequestParamList& form);
  void DoAddSite(RequestParamList& form);
  void DoRemoveSite(RequestParamList& form);
  void DoSiteSettings(RequestParamList& form, RequestParamList& query);
  // Writes the content of the version that the form's Version field names
  // as the file, recorded as a new version.
  void DoRestore(RequestParamList& form);
  void DoUndo(RequestParamList& form);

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
  // The farm's hosts and the version each runs (farm_page.cpp).
  void ShowFarmPage();
  // The Farm page's rollout: the waves' bars and the buttons that steer it.
  void WriteRollout(const FarmView& view);
  // The rollout's promote and abort (farm_page.cpp).
  void DoFarmPromote();
  void DoFarmAbort();
  // With a farm: how many hosts run version `number`.
  void WriteHostsRunning(long long number);
  // The whole file as version Version=N left it, as plain text (the
  // response is then that alone); a version not in the history is
  // answered by a line that says so, under 404.
  void ShowHistoryFile(RequestParamList& query);

  bool IsLoaded() const { return session_.IsLoaded(); }
  int ErrorCode() const;
  const char* StatusMessage() const { return statusMessage_; }

 private:
  // Room for the longest message with a path or names put in.
  static constexpr std::size_t kStatusCapacity = 2048;

  // Copies `message` into the status message (cut to its capacity).
  void SetStatus(const char* message);
  // The status message of an edit's result, its texts HTML-escaped; true
  // when the result is a change made.
  bool TakeResult(const EditResult& result);
  // The name under which this request's changes are recorded.
  const char* ActionName() const;
  // Makes `edit` alone and saves it; the status says "CFG file saved!" when
  // `savedStatus`, else nothing, or why it was refused. True when saved.
  bool ChangeAlone(Edit& edit, bool savedStatus);
  // The notes after a submit's status: not recorded, the undo of a
  // removal, a failed after-save command.
  void WriteHistoryNote();
  // The version page's parts: who made version `number` and how, and the
  // table of its changes from the version before.
  void WriteVersionFacts(long long number, const VersionInfo& info);
  void WriteVersionChanges(long long number);
  // The change as lines of the file (a unified difference to the version
  // before), with links to the versions before and after.
  void WriteVersionLines(long long number);
  // The undo form's address: DoUndo, and the page the undo came from (the
  // site's key, or the list's action), for the link back below its result.
  void WriteUndoLink();
  // Below an undo's result: the link back to the page the undo came from.
  void WriteBackLink();
  // The audit line of submit `code` when it changed nothing.
  void AuditIfRefused(int code);
  // The request's work for `code` (HandleAction, before the audit line).
  void RunAction(int code, RequestParamList& form, RequestParamList& query);
  // Runs the submit of `code`; false when `code` is no submit.
  bool RunSubmit(int code, RequestParamList& form, RequestParamList& query);
  // Shows the page of `code` (the registry page for any other).
  void ShowPage(int code, RequestParamList& form, RequestParamList& query);
  // Writes the lines the load passed over, when there are any.
  void WriteLinesNotRead();
  // The site list page for editing or removal.
  void ShowSiteList(const char* pageAction, const char* formAction, const char* buttonText);
  // The site settings submit's edit for the button pressed: the site's own
  // form, a new mirror, a changed mirror, a removed mirror; false after
  // the status that refuses it is set.
  bool ApplySiteForm(RequestParamList& form, RequestParamList& query);
  bool ApplyMirrorForm(EditKind kind, RequestParamList& form, RequestParamList& query);

  // For a submit that would change the configuration file although this
  // request could not get the file's exclusive lock: sets and writes the
  // refusal and answers true, so that nothing changes.
  bool RefuseChangeWithoutLock(int code);
  // The refusal of a submit that did not come from a form of these pages:
  // not posted, marked by the browser as sent from another site, or holding
  // text that is not UTF-8; null for a page, or a submit that may go ahead.
  // Said even when nothing is loaded: the registry path is refused too.
  // A page is refused only a field sent with a zero byte.
  const char* RefusalOfForeignChange(int code, const RequestParamList& form,
                                     const RequestParamList& query) const;
  // `format` (which takes the field's name) for the first field of `form`
  // or `query` sent with a zero byte, or null when none was.
  const char* ZeroByteRefusal(const RequestParamList& form, const RequestParamList& query,
                              const char* format) const;
  // The registry form's submit, which may also make the configuration
  // loaded: writes its result in place of the error fragment.
  void HandleDoConfig(RequestParamList& form);
  // The warning above every page of a file read only in part.
  void WriteReadInPartWarning();
  // For a submit that would save a configuration read only in part: sets
  // and writes the refusal and answers true, so that nothing is lost.
  bool RefuseChangeOfPartlyReadFile(int code);

  // The configuration, its lock and history, and every change of them.
  EditSession session_;
  // The roles file names no such user: nothing is opened, and every
  // request is answered by the refusal alone (admin/access_notes.cpp).
  bool shutOut_ = false;
  void WriteShutOut();
  // The viewer's note above the content.
  void WriteViewerNote();
  // Before a form the user's role may not use (`allowed` false): the note
  // that says why, naming what the role may not do (`what`, a text of
  // edit/messages.h such as kMsgMayNotGeneral), and the opening of a
  // disabled fieldset around the form; answers whether it was opened, for
  // CloseOutsideRole. Nothing when the form is the user's.
  bool OpenOutsideRole(bool allowed, const char* what);
  void CloseOutsideRole(bool opened);
  // OpenOutsideRole for the forms of the site stored under `key`.
  bool OpenSiteOutsideRole(const char* key);
  // The request asked for a submit action by another method than POST.
  bool notPosted_;
  // The refusal of a field that held a zero byte, naming it.
  mutable char zeroByteRefusal_[320] = {};
  char statusMessage_[kStatusCapacity];
  int actionCode_;
  // DoConfig stored a new path in the registry.
  bool pathStored_;
  // The request asks for a version's file, answered as plain text alone.
  bool plainFile_ = false;
};

}  // namespace corvane

#endif  // CORVANE_ADMIN_ADMIN_APPLICATION_H_
