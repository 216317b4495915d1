// How a change is kept: the tree before the submit, compared with the tree
// saved, gives the summary; the version store records the saved file under
// the lock the save holds; the audit line and the after-save command
// follow; what the administrator must know is said after the status.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "admin/admin_application.h"
#include "admin/after_save.h"
#include "admin/audit_log.h"
#include "admin/messages.h"
#include "admin/schema.h"
#include "admin/shown_text.h"
#include "archive/replace_with_bytes.h"
#include "config/placeholders.h"
#include "history/tree_difference.h"
#include "history/version_tree.h"
#include "request/output.h"
#include "request/request_param.h"
#include "base/text_functions.h"

namespace corvane {

namespace {

// Turns a saved change into a version, an audit entry and notes for the administrator.
// KeepTreeBefore has to run before the submit alters the configuration, as its copy is the state
// to compare with. BeginRecording fills the summary and opens a version, the file is written, and
// FinishRecording completes the version; SaveRestoredVersion puts this pair around its own write.
// Between the steps the state lives in members, among them treeBefore_, changed_, historyNote_ and
// undoVersion_.
const char* ActionNameOf(int code) {
  for (const ActionRow& row : ActionTable) {
    if (row.code == code) return row.name;
  }
  return "";
}

// "prefix: summary", or either alone.
void JoinSummary(const char* prefix, SummarySink* summary, char* out, std::size_t size) {
  const char* text = summary->Text();
  if (prefix[0] == '\0') {
    std::snprintf(out, size, "%s", text);
  } else if (std::strcmp(text, "no change") == 0) {
    // With a prefix, "no change" is dropped: the result is "version 5 restored", not "version 5
    // restored: no change".
    std::snprintf(out, size, "%s", prefix);
  } else {
    std::snprintf(out, size, "%s: %s", prefix, text);
  }
}

}  // namespace

// A failed allocation leaves history_ null, which the recording methods treat like a history that
// is off.
void AdminApplication::OpenHistory(const char* path) {
  delete history_;
  history_ = new (std::nothrow) VersionStore(path, HistoryLimits::FromEnvironment());
}

// The two lists are kept as pointers, not copied, so they must outlive every use through form_ and
// query_. Without a loaded configuration treeBefore_ stays null.
void AdminApplication::KeepTreeBefore(RequestParamList& form, RequestParamList& query) {
  delete treeBefore_;
  treeBefore_ = nullptr;
  namedCount_ = 0;
  form_ = &form;
  query_ = &query;
  if (!loaded_ || config_ == nullptr) return;
  NoteNamedSites(form, query);
  treeBefore_ = CopyOfNamedParts();
}

// Slot 0 means that no such site exists. A site named by both query and form is noted once.
void AdminApplication::NoteNamedSites(RequestParamList& form, RequestParamList& query) {
  const Section& list = config_->GetSection(kSiteListSection);
  for (RequestParamList* fields : {&query, &form}) {
    const Section& site = ShownChild(list, fields->GetParam("SiteURL").GetText());
    const int slot = site.IsNull() ? 0 : list.IndexOf(site.GetName());
    bool known = slot == 0;
    for (int i = 0; i < namedCount_ && !known; ++i) known = namedSlots_[i] == slot;
    if (!known && namedCount_ < kMostNamedSites) namedSlots_[namedCount_++] = slot;
  }
  // Sorting restores the file's order: a query naming slot 7 and a form naming slot 3 give 3, 7.
  std::sort(namedSlots_, namedSlots_ + namedCount_);
}

// Copies just the main section and the noted sites, which spares cloning a long list. The caller
// owns the copy, and later edits don't reach it.
Section* AdminApplication::CopyOfNamedParts() const {
  Section* copy = new (std::nothrow) Section("");
  if (copy == nullptr) return nullptr;
  const Section& main = config_->GetSection(kMainSection);
  // Add returns 0 when it doesn't take the child, which then still belongs to this method and is
  // deleted; otherwise the parent owns it.
  const auto adopt = [](Section* parent, Section* child) {
    if (child != nullptr && parent->Add(child) == 0) delete child;
  };
  if (!main.IsNull()) adopt(copy, main.Clone());
  const Section& list = config_->GetSection(kSiteListSection);
  if (list.IsNull()) return copy;
  Section* sites = new (std::nothrow) Section(kSiteListSection);
  if (sites == nullptr) return copy;
  for (int i = 0; i < namedCount_; ++i) {
    const Section& site = list.GetSectionAt(namedSlots_[i]);
    if (!site.IsNull()) adopt(sites, site.Clone());
  }
  adopt(copy, sites);
  return copy;
}

bool AdminApplication::BeginRecording(const Section& before, const Section& after,
                                      SummarySink* summary, const char* prefix) {
  // The comparison comes before the history checks because the audit entry needs the summary even
  // when no version is kept.
  CompareTrees(before, after, summary);
  if (history_ == nullptr || !history_->IsOn() || !history_->PrepareSave()) return false;
  char text[VersionInfo::kSummaryCapacity];
  JoinSummary(prefix, summary, text, sizeof text);
  VersionInfo info;
  info.SetTexts(RequestUser(), RequestAddress(), ActionNameOf(actionCode_), text);
  return history_->BeginSave(info);
}

// Runs after the file has been written. The flag is BeginRecording's result; without a recording
// the version is -1, and the change is still audited.
void AdminApplication::FinishRecording(bool recording, SummarySink* summary, const char* prefix) {
  changed_ = true;
  const long long version = recording ? history_->FinishSave() : -1;
  char text[VersionInfo::kSummaryCapacity];
  JoinSummary(prefix, summary, text, sizeof text);
  AuditChange(RequestUser(), RequestAddress(), ActionNameOf(actionCode_), version, text);
  if (history_ != nullptr && history_->IsOn() && version < 0) AppendNote(kMsgNotRecorded);
  // An undo is offered only when something was removed and a version was recorded; it leads to the
  // version before that one.
  if (version >= 0 && summary->RemovedAny()) {
    const long long before = history_->Before(version);
    char* shown = ShownText(text);
    // WriteHistoryNote writes notes as they are, so the text has to be escaped here, after its
    // conversion to shown form.
    char* escaped = HtmlEscapedText(shown);
    ReleaseText(shown);
    char note[kStatusCapacity];
    std::snprintf(note, sizeof note, kMsgRemoved, version, escaped != nullptr ? escaped : "");
    ReleaseText(escaped);
    AppendNote(note);
    undoVersion_ = before;
  }
  char problem[256];
  // The file is already saved at this point, so a failing command adds a note and takes nothing
  // back.
  if (!RunAfterSaveCommand(config_->GetName(), problem, sizeof problem)) {
    char* command = HtmlEscapedText(std::getenv("CORVANE_AFTER_SAVE"));
    char note[kStatusCapacity];
    std::snprintf(note, sizeof note, kMsgAfterSaveFailed, command != nullptr ? command : "",
                  problem);
    ReleaseText(command);
    AppendNote(note);
  }
}

// Returns 1 when the file was replaced and recorded as far as possible, 0 with the save failure
// set.
int AdminApplication::SaveRestoredVersion(const VersionContent& bytes, long long restoring) {
  Section* restored = ReadVersionTree(bytes.Data(), bytes.Size());
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "version %lld restored", restoring);
  // The summary tells what the restore changes in the file as it is now.
  delete treeBefore_;
  // The current tree changes owner, so config_ must be cleared. It still supplies the file's name
  // and mode below.
  treeBefore_ = config_;
  config_ = nullptr;
  SummarySink summary;
  const bool recording = BeginRecording(
      *treeBefore_, restored != nullptr ? *restored : EmptySection(), &summary, prefix);
  delete restored;
  // The version's bytes are written, not the tree read from them, so the file keeps its exact
  // text.
  const ReplaceProblem problem =
      ReplaceWithBytes(treeBefore_->GetName(), bytes.Data(), bytes.Size());
  // The tree is the file's again, as it now is.
  config_ =
      new (std::nothrow) Section(kBoundToFile, treeBefore_->GetName(), treeBefore_->GetMode());
  // The reload happens even after a failed replacement, so that config_ reflects what is on disk;
  // the old report is cleared first.
  readReport_ = ReadReport();
  loaded_ = config_ != nullptr && config_->LoadReporting(&readReport_) != 0;
  if (problem != ReplaceProblem::kNone || config_ == nullptr) {
    // A version opened by BeginRecording must be either finished or abandoned; here the file
    // didn't change as planned.
    if (recording) history_->AbandonSave();
    SetSaveFailure(problem);
    return 0;
  }
  FinishRecording(recording, &summary, prefix);
  return 1;
}

// Notes are joined by one space, and snprintf cuts what exceeds the buffer.
void AdminApplication::AppendNote(const char* text) {
  const std::size_t used = std::strlen(historyNote_);
  std::snprintf(historyNote_ + used, sizeof historyNote_ - used, "%s%s", used > 0 ? " " : "", text);
}

void AdminApplication::WriteHistoryNote() {
  if (historyNote_[0] == '\0') return;
  WriteFormat("<p>%s</p>\n", historyNote_);
  // A negative number means there is nothing to go back to, so the note appears without a button.
  if (undoVersion_ < 0) return;
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink("DoRestore");
  WriteFormat(
      "\">\n  <input type=\"hidden\" name=\"Version\" value=\"%lld\">\n"
      "  <input type=\"submit\" name=\"Undo\" value=\"Undo\">\n</form>\n",
      undoVersion_);
}

// FinishRecording has already audited a saved change, so this entry is written only when none was
// saved.
void AdminApplication::AuditIfRefused(int code) {
  if (changed_) return;
  AuditRefusal(RequestUser(), RequestAddress(), ActionNameOf(code), statusMessage_);
}

}  // namespace corvane
