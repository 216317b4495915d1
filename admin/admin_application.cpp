#include "admin/admin_application.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "admin/cross_site.h"
#include "admin/host_names.h"
#include "admin/input_checks.h"
#include "admin/messages.h"
#include "admin/page_parts.h"
#include "history/tree_difference.h"
#include "archive/replace_file.h"
#include "config/placeholders.h"
#include "base/text_functions.h"
#include "config/section.h"
#include "request/output.h"
#include "request/request_param.h"

namespace corvane {

namespace {

// The bound section's mode number for the file found at start-up; the
// section keeps it uninterpreted.
constexpr int kModeFromRegistry = 1;

// Codes below this one are submit actions, which report a status message.
constexpr int kFirstPageCode = 200;

// Submit actions, which change stored settings, have the codes from this
// one up to the first page's.
constexpr int kFirstSubmitCode = kActionDoConfig;

bool IsSubmit(int code) { return code >= kFirstSubmitCode && code < kFirstPageCode; }

// Every form of the tool posts; a link or an image on another page can
// only make the browser send GET (or HEAD).
bool IsPosted() {
  const char* method = std::getenv("REQUEST_METHOD");
  return method != nullptr && std::strcmp(method, "POST") == 0;
}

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
    {LineProblem::kBrokenLine, "a zero byte, or longer than a line may be"},
    {LineProblem::kNoMemory, "out of memory"},
};
static_assert(sizeof kLineProblemTexts / sizeof kLineProblemTexts[0] ==
                  static_cast<std::size_t>(LineProblem::kNoMemory) + 1,
              "every line problem has its text");

const char* TextOf(LineProblem problem) {
  for (const LineProblemText& row : kLineProblemTexts) {
    if (row.problem == problem) return row.text;
  }
  return "";
}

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

}  // namespace

AdminApplication::AdminApplication() : AdminApplication(NoAction) {}

AdminApplication::AdminApplication(int apiSubmit)
    : loaded_(false),
      config_(nullptr),
      errorCode_(0),
      notPosted_(false),
      readReport_(),
      registryPath_(nullptr),
      statusMessage_{},
      history_(nullptr),
      treeBefore_(nullptr),
      namedSlots_{},
      namedCount_(0),
      form_(nullptr),
      query_(nullptr),
      actionCode_(NoAction),
      changed_(false),
      writesPages_(true),
      undoVersion_(-1),
      historyNote_{} {
  const bool fromApi = apiSubmit != NoAction;
  const int code =
      fromApi ? apiSubmit : ActionCodeOfQuery(std::getenv("QUERY_STRING"), ActionParam());
  if (!fromApi && IsSubmit(code) && !IsPosted()) {
    notPosted_ = true;
    SetResponseStatus("405 Method Not Allowed", "POST");
  }
  // A version's file is the file's text, not a page.
  plainFile_ = !fromApi && code == kActionHistoryFile && SetContentType("text/plain") != 0;
  registryPath_ = ReadConfigPath();
  const char* path = registryPath_;
  if (path == nullptr) {
    errorCode_ = kErrorNoRegistry;
    if (plainFile_) SetResponseStatus("404 Not Found", nullptr);
    return;
  }
  // From before the load until the response is written, a submit keeps
  // every other request out and a page keeps submits out. A page that
  // cannot have the lock reads anyway: a save replaces the file whole.
  configLock_.Acquire(path, IsSubmit(code) && !notPosted_);
  OpenHistory(path);
  VersionInfo asked;
  if (plainFile_ &&
      (history_ == nullptr ||
       !history_->Find(ReadWholeNumber(QueryParams().GetParam("Version").GetText()), &asked))) {
    SetResponseStatus("404 Not Found", nullptr);
  }
  config_ = new (std::nothrow) Section(kBoundToFile, path, kModeFromRegistry);
  if (config_ != nullptr && config_->LoadReporting(&readReport_) != 0) {
    loaded_ = true;
  } else {
    errorCode_ = kErrorConfigNotLoaded;
  }
}

AdminApplication::~AdminApplication() {
  delete treeBefore_;
  delete history_;
  delete config_;
  ReleaseText(registryPath_);
}

bool AdminApplication::RefuseChangeWithoutLock(int code) {
  // DoConfig writes the registry, not this file.
  if (!loaded_ || !IsSubmit(code) || code == kActionDoConfig) return false;
  const char* refusal = configLock_.RefusalOfChange();
  if (refusal == nullptr) return false;
  SetStatus(refusal);
  WriteStatusMessage();
  return true;
}

bool AdminApplication::IsReadInPart() const {
  return loaded_ && config_ != nullptr && config_->IsReadWhole() == 0;
}

const char* AdminApplication::RefusalOfForeignChange(int code, const RequestParamList& form,
                                                     const RequestParamList& query) const {
  if (!IsSubmit(code)) return nullptr;
  if (notPosted_) return kMsgNotPosted;
  if (IsCrossSite(RequestSourceFromEnvironment())) return kMsgCrossSite;
  // The pages are UTF-8, and so is what their forms send.
  if (!IsAllUtf8(form) || !IsAllUtf8(query)) return kMsgNotUtf8;
  return nullptr;
}

bool AdminApplication::RefuseChangeOfPartlyReadFile(int code) {
  // DoConfig still names another file, so that the tool can be pointed away.
  if (!IsSubmit(code) || code == kActionDoConfig || !IsReadInPart()) return false;
  SetStatus(kMsgNotSavedReadInPart);
  WriteStatusMessage();
  WriteLinesNotRead();
  return true;
}

void AdminApplication::WriteReadInPartWarning() {
  if (!IsReadInPart()) return;
  WriteFormat("<p><b>%s</b>", kMsgReadInPart);
  WriteLinesNotRead();
  WriteText("</p>\n");
}

void AdminApplication::WriteLinesNotRead() {
  if (!IsReadInPart() || readReport_.count == 0) return;
  WriteFormat(" %s", kMsgLinesNotRead);
  const int kept = readReport_.count < ReadReport::kKept ? readReport_.count : ReadReport::kKept;
  for (int i = 0; i < kept; ++i) {
    WriteFormat(kMsgLineNotRead, readReport_.first[i].line, TextOf(readReport_.first[i].problem));
    if (i + 1 < kept) WriteText(",");
  }
  if (readReport_.count > kept) WriteFormat(kMsgMoreLinesNotRead, readReport_.count - kept);
  WriteText(".");
}

void AdminApplication::HandleDoConfig(RequestParamList& form) {
  DoConfig(form);
  WriteReadInPartWarning();
  // Said whether or not a configuration is loaded now: it tells how the
  // path was stored and whether its file can be used.
  WriteFormat("%s", statusMessage_);
  WriteHistoryNote();
}

void AdminApplication::HandleAction(int code, RequestParamList& form, RequestParamList& query,
                                    RequestParamList& /*cookies*/) {
  actionCode_ = code;
  if (plainFile_) {
    ShowHistoryFile(query);
    return;
  }
  RunAction(code, form, query);
  if (IsSubmit(code)) AuditIfRefused(code);
}

void AdminApplication::RunAction(int code, RequestParamList& form, RequestParamList& query) {
  const char* refusal = RefusalOfForeignChange(code, form, query);
  if (refusal == nullptr && code == kActionDoConfig) {
    HandleDoConfig(form);
    return;
  }
  if (!loaded_ && code != NoAction) WriteErrorPage(errorCode_);
  WriteReadInPartWarning();
  if (refusal != nullptr) {
    SetStatus(refusal);
    WriteFormat("%s", statusMessage_);
    return;
  }
  if (RefuseChangeWithoutLock(code)) return;
  if (RefuseChangeOfPartlyReadFile(code)) return;
  if (IsSubmit(code)) KeepTreeBefore(form, query);
  if (!RunSubmit(code, form, query)) ShowPage(code, form, query);
  // Submit actions report here; so does the registry page reached without
  // an action, whose message is empty.
  if (code < kFirstPageCode) {
    WriteStatusMessage();
    WriteHistoryNote();
  }
}

void AdminApplication::ShowPage(int code, RequestParamList& form, RequestParamList& query) {
  switch (code) {
    case kActionHistory: ShowHistoryPage(query); break;
    case kActionHistoryVersion: ShowHistoryVersionPage(query); break;
    case kActionGeneral: ShowGeneralPage(); break;
    case kActionSiteSettings: ShowSiteSettingsPage(form); break;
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
    default: return false;
  }
}

AdminApplication::ApiOutcome AdminApplication::ApplyApiChange(int code, RequestParamList& form,
                                                              RequestParamList& query) {
  actionCode_ = code;
  ApiOutcome outcome = ApiOutcome::kRefused;
  const char* refusal = configLock_.RefusalOfChange();
  if (!loaded_) {
    SetStatus(kMsgInitFailure);
  } else if (refusal != nullptr) {
    SetStatus(refusal);
    outcome = ApiOutcome::kBusy;
  } else if (IsReadInPart()) {
    SetStatus(kMsgNotSavedReadInPart);
    outcome = ApiOutcome::kReadInPart;
  } else {
    // The API answers JSON of its own: the pages a submit shows after it
    // are not written.
    writesPages_ = false;
    KeepTreeBefore(form, query);
    if (!RunSubmit(code, form, query)) SetStatus(kMsgInitFailure);
    outcome = changed_ ? ApiOutcome::kSaved : ApiOutcome::kRefused;
  }
  AuditIfRefused(code);
  return outcome;
}

void AdminApplication::WriteStatusMessage() {
  if (loaded_) WriteFormat("%s", statusMessage_);
}

void AdminApplication::SetStatus(const char* message) {
  std::snprintf(statusMessage_, sizeof statusMessage_, "%s", message != nullptr ? message : "");
}

void AdminApplication::SetStatusWithTexts(const char* format, const char* first, const char* second,
                                          const char* third) {
  char* texts[3] = {HtmlEscapedText(first), HtmlEscapedText(second), HtmlEscapedText(third)};
  std::snprintf(statusMessage_, sizeof statusMessage_, format, texts[0] ? texts[0] : "",
                texts[1] ? texts[1] : "", texts[2] ? texts[2] : "");
  for (char* text : texts) ReleaseText(text);
}

int AdminApplication::SaveConfig() {
  ReplaceProblem problem = ReplaceProblem::kFailed;
  if (config_ == nullptr) {
    SetSaveFailure(problem);
    return 0;
  }
  // Only DoConfig saves a file that is not there yet.
  const char* prefix = actionCode_ == kActionDoConfig ? "CFG file created" : "";
  // The summary compares what the submit could change; a new file whole.
  // A site added or renamed is named by the form now.
  if (treeBefore_ != nullptr) NoteNamedSites(*form_, *query_);
  Section* after = treeBefore_ != nullptr ? CopyOfNamedParts() : nullptr;
  SummarySink summary;
  const bool recording = BeginRecording(treeBefore_ != nullptr ? *treeBefore_ : EmptySection(),
                                        after != nullptr ? *after : *config_, &summary, prefix);
  delete after;
  if (config_->SaveReporting(&problem) != 0) {
    FinishRecording(recording, &summary, prefix);
    return 1;
  }
  if (recording) history_->AbandonSave();
  SetSaveFailure(problem);
  return 0;
}

void AdminApplication::RefuseHostName(const char* url, const char* problem) {
  char* host = HostOfUrl(url);
  SetStatusWithTexts(kMsgBadHostName, host, problem != nullptr ? problem : "refused", nullptr);
  ReleaseText(host);
}

void AdminApplication::SetTypedKeyRefusal(const char* refusal, const char* url,
                                          const char* hostProblem) {
  if (CompareExact(refusal, kMsgBadHostName) == 0) {
    RefuseHostName(url, hostProblem);
  } else {
    SetStatus(refusal);
  }
}

void AdminApplication::SetSaveFailure(ReplaceProblem problem) {
  struct stat info;
  const bool known = config_ != nullptr && stat(config_->GetName(), &info) == 0;
  char self[64];
  UserName(geteuid(), self, sizeof self);
  char holder[64];
  switch (problem) {
    case ReplaceProblem::kOtherNames: SetStatus(kMsgSaveOtherNames); return;
    case ReplaceProblem::kEditedMeanwhile: SetStatus(kMsgSaveEditedMeanwhile); return;
    case ReplaceProblem::kOwnerNotKept:
      if (!known) break;
      UserName(info.st_uid, holder, sizeof holder);
      SetStatusWithTexts(kMsgSaveOwnerNotKept, holder, self, self);
      return;
    case ReplaceProblem::kGroupNotKept:
      if (!known) break;
      GroupName(info.st_gid, holder, sizeof holder);
      SetStatusWithTexts(kMsgSaveGroupNotKept, holder, self, self);
      return;
    default: break;
  }
  // A file that may not be written, or any other failure: what writing it
  // in place would say as well.
  SetStatus(kMsgSaveFailed);
}

}  // namespace corvane
