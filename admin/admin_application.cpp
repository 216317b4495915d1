#include "admin/admin_application.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/actions.h"
#include "admin/page_parts.h"
#include "base/text_functions.h"
#include "edit/messages.h"
#include "request/cross_site.h"
#include "request/output.h"
#include "request/request_body.h"
#include "request/request_param.h"

namespace corvane {

namespace {

// Every form of the tool posts; a link or an image on another page can
// only make the browser send GET (or HEAD).
bool IsPosted() {
  const char* method = std::getenv("REQUEST_METHOD");
  return method != nullptr && std::strcmp(method, "POST") == 0;
}

}  // namespace

AdminApplication::AdminApplication(const EditSettings& settings)
    : session_(settings),
      notPosted_(false),
      statusMessage_{},
      actionCode_(NoAction),
      pathStored_(false) {
  // A user the roles file does not name sees nothing: not even the file
  // is read.
  if (!session_.Who().LetIn()) {
    shutOut_ = true;
    SetResponseStatus("403 Forbidden", nullptr);
    return;
  }
  const int code = ActionCodeOfQuery(std::getenv("QUERY_STRING"), ActionParam());
  if (IsSubmit(code) && !IsPosted()) {
    notPosted_ = true;
    SetResponseStatus("405 Method Not Allowed", "POST");
  }
  // From before the load until the response is written, a submit keeps
  // every other request out and a page keeps submits out.
  session_.Open(IsSubmit(code) && !notPosted_ ? EditSession::Access::kChange
                                              : EditSession::Access::kRead);
  // A version's file is the file's text, not a page; a version not kept is
  // answered 404.
  plainFile_ = code == kActionHistoryFile && SetContentType("text/plain") != 0;
  VersionInfo asked;
  if (plainFile_ && (session_.History() == nullptr ||
                     !session_.History()->Find(
                         ReadWholeNumber(QueryParams().GetParam("Version").GetText()), &asked))) {
    SetResponseStatus("404 Not Found", nullptr);
  }
}

int AdminApplication::ErrorCode() const {
  switch (session_.Error()) {
    case EditSession::LoadError::kNoRegistry: return kErrorNoRegistry;
    case EditSession::LoadError::kNotLoaded: return kErrorConfigNotLoaded;
    case EditSession::LoadError::kNone: break;
  }
  return 0;
}

int AdminApplication::ActionCodeOf(const char* name) const { return FindActionCode(name); }

const char* AdminApplication::ErrorMessageOf(int code) const { return FindErrorMessage(code); }

const char* AdminApplication::ActionName() const { return ActionNameOf(actionCode_); }

bool AdminApplication::RefuseChangeWithoutLock(int code) {
  // DoConfig writes the registry, not this file.
  if (!IsLoaded() || !IsSubmit(code) || code == kActionDoConfig) return false;
  const char* refusal = session_.Lock().RefusalOfChange();
  if (refusal == nullptr) return false;
  SetStatus(refusal);
  WriteStatusMessage();
  return true;
}

const char* AdminApplication::RefusalOfForeignChange(int code, const RequestParamList& form,
                                                     const RequestParamList& query) const {
  // A read is refused a zero byte as well: "Version=1%00" would be read as
  // version 1.
  if (!IsSubmit(code)) return ZeroByteRefusal(form, query, kMsgZeroByteRead);
  if (notPosted_) return kMsgNotPosted;
  if (IsCrossSite(RequestSourceFromEnvironment())) return kMsgCrossSite;
  // A form cut short may name another entry than the one sent (a site's
  // key cut at its "|"), so none of it is taken.
  if (RequestBodyState() == BodyState::kCut) return kMsgFormCut;
  // The pages are UTF-8, and so is what their forms send.
  if (!IsAllUtf8(form) || !IsAllUtf8(query)) return kMsgNotUtf8;
  // A zero byte would cut a field short: "nul%00.test" would name "nul".
  return ZeroByteRefusal(form, query, kMsgZeroByte);
}

const char* AdminApplication::ZeroByteRefusal(const RequestParamList& form,
                                              const RequestParamList& query,
                                              const char* format) const {
  const char* cut = ZeroByteParamName(form);
  if (cut == nullptr) cut = ZeroByteParamName(query);
  if (cut == nullptr) return nullptr;
  char name[48];
  std::snprintf(name, sizeof name, "%s", cut);
  char* escaped = HtmlEscapedText(name);
  std::snprintf(zeroByteRefusal_, sizeof zeroByteRefusal_, format,
                escaped != nullptr ? escaped : "");
  ReleaseText(escaped);
  return zeroByteRefusal_;
}

bool AdminApplication::RefuseChangeOfPartlyReadFile(int code) {
  // DoConfig still names another file, so that the tool can be pointed away.
  if (!IsSubmit(code) || code == kActionDoConfig || !session_.IsReadInPart()) return false;
  SetStatus(kMsgNotSavedReadInPart);
  WriteStatusMessage();
  WriteLinesNotRead();
  return true;
}

void AdminApplication::WriteReadInPartWarning() {
  if (!session_.IsReadInPart()) return;
  WriteFormat("<p><b>%s</b>", kMsgReadInPart);
  WriteLinesNotRead();
  WriteText("</p>\n");
}

void AdminApplication::WriteLinesNotRead() {
  const ReadReport& report = session_.Report();
  if (!session_.IsReadInPart() || report.count == 0) return;
  WriteFormat(" %s", kMsgLinesNotRead);
  const int kept = report.count < ReadReport::kKept ? report.count : ReadReport::kKept;
  for (int i = 0; i < kept; ++i) {
    WriteFormat(kMsgLineNotRead, report.first[i].line, TextOfLineProblem(report.first[i].problem));
    if (i + 1 < kept) WriteText(",");
  }
  if (report.count > kept) WriteFormat(kMsgMoreLinesNotRead, report.count - kept);
  WriteText(".");
}

void AdminApplication::HandleDoConfig(RequestParamList& form) {
  DoConfig(form);
  session_.RunAfterSave();
  WriteReadInPartWarning();
  // Said whether or not a configuration is loaded now: it tells how the
  // path was stored and whether its file can be used.
  WriteFormat("%s", statusMessage_);
  WriteHistoryNote();
}

void AdminApplication::HandleAction(int code, RequestParamList& form, RequestParamList& query,
                                    RequestParamList& /*cookies*/) {
  actionCode_ = code;
  if (shutOut_) {
    WriteShutOut();
    if (IsSubmit(code)) AuditIfRefused(code);
    return;
  }
  if (plainFile_) {
    const char* refusal = ZeroByteRefusal(form, query, kMsgZeroByteRead);
    if (refusal != nullptr) {
      WriteFormat("%s\n", refusal);
    } else {
      ShowHistoryFile(query);
    }
    return;
  }
  WriteViewerNote();
  RunAction(code, form, query);
  if (IsSubmit(code)) AuditIfRefused(code);
}

void AdminApplication::RunAction(int code, RequestParamList& form, RequestParamList& query) {
  const char* refusal = RefusalOfForeignChange(code, form, query);
  if (refusal == nullptr && code == kActionDoConfig) {
    HandleDoConfig(form);
    return;
  }
  if (!IsLoaded() && code != NoAction) WriteErrorPage(ErrorCode());
  WriteReadInPartWarning();
  if (refusal != nullptr) {
    SetStatus(refusal);
    WriteFormat("%s", statusMessage_);
    return;
  }
  if (RefuseChangeWithoutLock(code)) return;
  if (RefuseChangeOfPartlyReadFile(code)) return;
  if (!RunSubmit(code, form, query)) ShowPage(code, form, query);
  // A change is saved and recorded by now; its command runs without the lock.
  session_.RunAfterSave();
  // Submit actions report here; so does the registry page reached without
  // an action, whose message is empty.
  if (code < kFirstPageCode) {
    WriteStatusMessage();
    WriteHistoryNote();
  }
  if (code == kActionDoUndo && IsLoaded()) WriteBackLink();
}

void AdminApplication::ShowPage(int code, RequestParamList& form, RequestParamList& query) {
  switch (code) {
    case kActionHistory: ShowHistoryPage(query); break;
    case kActionHistoryVersion: ShowHistoryVersionPage(query); break;
    case kActionFarm: ShowFarmPage(); break;
    case kActionGeneral: ShowGeneralPage(); break;
    // The list's form posts the site; the link back from an undo names it
    // in the query.
    case kActionSiteSettings:
      ShowSiteSettingsPage(form.GetParam("SiteURL").GetText()[0] != '\0' ? form : query);
      break;
    case kActionEditSites: ShowEditSitesPage(); break;
    case kActionAddSite: ShowAddSitePage(); break;
    case kActionRemoveSite: ShowRemoveSitePage(); break;
    default: ShowRegistryPage(); break;
  }
}

bool AdminApplication::RunSubmit(int code, RequestParamList& form, RequestParamList& query) {
  switch (code) {
    case kActionDoGeneral: DoGeneral(form); return true;
    case kActionDoSiteSettings: DoSiteSettings(form, query); return true;
    case kActionDoAddSite: DoAddSite(form); return true;
    case kActionDoRemoveSite: DoRemoveSite(form); return true;
    case kActionDoRestore: DoRestore(form); return true;
    case kActionDoUndo: DoUndo(form); return true;
    case kActionDoFarmPromote: DoFarmPromote(); return true;
    case kActionDoFarmAbort: DoFarmAbort(); return true;
    default: return false;
  }
}

void AdminApplication::WriteStatusMessage() {
  if (IsLoaded()) WriteFormat("%s", statusMessage_);
}

void AdminApplication::SetStatus(const char* message) {
  std::snprintf(statusMessage_, sizeof statusMessage_, "%s", message != nullptr ? message : "");
}

bool AdminApplication::ChangeAlone(Edit& edit, bool savedStatus) {
  if (!TakeResult(session_.Change(&edit, 1, ActionName()))) return false;
  if (savedStatus) SetStatus(kMsgFileSaved);
  return true;
}

bool AdminApplication::TakeResult(const EditResult& result) {
  if (result.Ok()) return true;
  if (result.Code() == EditCode::kForbidden) SetResponseStatus("403 Forbidden", nullptr);
  result.Format(true, statusMessage_, sizeof statusMessage_);
  return false;
}

void AdminApplication::WriteHistoryNote() {
  char notes[kStatusCapacity];
  session_.FormatNotes(true, notes, sizeof notes);
  if (notes[0] == '\0') return;
  WriteFormat("<p>%s</p>\n", notes);
  // The undo takes back this change alone, whatever is made after it.
  if (session_.Outcome().undoVersion < 0) return;
  WriteText("<form method=\"POST\" action=\"");
  WriteUndoLink();
  WriteFormat(
      "\">\n  <input type=\"hidden\" name=\"Version\" value=\"%lld\">\n"
      "  <input type=\"submit\" name=\"Undo\" value=\"Undo\">\n</form>\n",
      session_.Outcome().version);
}

void AdminApplication::AuditIfRefused(int code) {
  if (session_.Changed() || pathStored_) return;
  session_.AuditRefused(ActionNameOf(code), statusMessage_);
}

}  // namespace corvane
