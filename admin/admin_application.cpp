#include "admin/admin_application.h"

#include <cstdio>
#include <new>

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

}  // namespace

AdminApplication::AdminApplication()
    : loaded_(false), config_(nullptr), errorCode_(0), statusMessage_{} {
  char* path = ReadConfigPath();
  if (path == nullptr) {
    errorCode_ = kErrorNoRegistry;
    return;
  }
  config_ = new (std::nothrow) Section(kBoundToFile, path, kModeFromRegistry);
  ReleaseText(path);
  if (config_ != nullptr && config_->Load() != 0) {
    loaded_ = true;
  } else {
    errorCode_ = kErrorConfigNotLoaded;
  }
}

AdminApplication::~AdminApplication() { delete config_; }

void AdminApplication::HandleAction(int code, RequestParamList& form, RequestParamList& query,
                                    RequestParamList& /*cookies*/) {
  if (!loaded_ && code != NoAction) WriteErrorPage(errorCode_);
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
