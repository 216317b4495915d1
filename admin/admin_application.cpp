#include "admin/admin_application.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "admin/cross_site.h"
#include "admin/messages.h"
#include "config/section.h"
#include "request/output.h"
#include "text/text_functions.h"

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

}  // namespace

AdminApplication::AdminApplication()
    : loaded_(false), config_(nullptr), errorCode_(0), statusMessage_{} {
  char* path = ReadConfigPath();
  if (path == nullptr) {
    errorCode_ = kErrorNoRegistry;
    return;
  }
  // From before the load until the response is written, a submit keeps
  // every other request out and a page keeps submits out. The request is
  // not read yet, so the query string tells which this is. A page that
  // cannot have the lock reads anyway: a save replaces the file whole.
  const int code = ActionCodeOfQuery(std::getenv("QUERY_STRING"), ActionParam());
  configLock_.Acquire(path, IsSubmit(code));
  config_ = new (std::nothrow) Section(kBoundToFile, path, kModeFromRegistry);
  ReleaseText(path);
  if (config_ != nullptr && config_->Load() != 0) {
    loaded_ = true;
  } else {
    errorCode_ = kErrorConfigNotLoaded;
  }
}

AdminApplication::~AdminApplication() { delete config_; }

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

bool AdminApplication::RefuseCrossSiteChange(int code) {
  if (!IsSubmit(code) || !IsCrossSite(RequestSourceFromEnvironment())) return false;
  SetStatus(kMsgCrossSite);
  // Said even when nothing is loaded: the registry path is refused too.
  WriteFormat("%s", statusMessage_);
  return true;
}

bool AdminApplication::RefuseChangeOfPartlyReadFile(int code) {
  // DoConfig still names another file, so that the tool can be pointed away.
  if (!IsSubmit(code) || code == kActionDoConfig || !IsReadInPart()) return false;
  SetStatus(kMsgNotSavedReadInPart);
  WriteStatusMessage();
  return true;
}

void AdminApplication::HandleAction(int code, RequestParamList& form, RequestParamList& query,
                                    RequestParamList& /*cookies*/) {
  if (!loaded_ && code != NoAction) WriteErrorPage(errorCode_);
  if (IsReadInPart()) WriteFormat("<p><b>%s</b></p>\n", kMsgReadInPart);
  if (RefuseCrossSiteChange(code)) return;
  if (RefuseChangeWithoutLock(code)) return;
  if (RefuseChangeOfPartlyReadFile(code)) return;
  switch (code) {
    case kActionDoConfig: DoConfig(form); break;
    case kActionDoGeneral: DoGeneral(form); break;
    case kActionDoSiteSettings: DoSiteSettings(form, query); break;
    case kActionDoAddSite: DoAddSite(form); break;
    case kActionDoRemoveSite: DoRemoveSite(form); break;
    case kActionGeneral: ShowGeneralPage(); break;
    case kActionSiteSettings: ShowSiteSettingsPage(form); break;
    case kActionEditSites: ShowEditSitesPage(); break;
    case kActionAddSite: ShowAddSitePage(); break;
    case kActionRemoveSite: ShowRemoveSitePage(); break;
    default: ShowRegistryPage(); break;
  }
  // Submit actions report here; so does the registry page reached without
  // an action, whose message is empty.
  if (code < kFirstPageCode) WriteStatusMessage();
}

void AdminApplication::WriteStatusMessage() {
  if (loaded_) WriteFormat("%s", statusMessage_);
}

void AdminApplication::SetStatus(const char* message) {
  std::snprintf(statusMessage_, sizeof statusMessage_, "%s", message != nullptr ? message : "");
}

int AdminApplication::SaveConfig() { return config_ != nullptr ? config_->Save() : 0; }

}  // namespace corvane
