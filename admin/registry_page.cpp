// The start page: where the configuration lives, and the form that names
// the configuration file in the registry.
#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "admin/admin_application.h"
#include "admin/audit_log.h"
#include "admin/messages.h"
#include "admin/registry_key.h"
#include "admin/schema.h"
#include "admin/shown_text.h"
#include "base/text_functions.h"
#include "config/section.h"
#include "request/output.h"
#include "text/text_string.h"

namespace corvane {

namespace {

// The bound section's mode number for a file named on this page; the section
// keeps it uninterpreted.
constexpr int kModeFromRegistryPage = 2;

// True when a file, or whatever else, stands at `path` after its links are
// followed: such a path is never replaced by a new, empty configuration. A
// link to nothing names the file to create.
bool PathExists(const char* path) {
  struct stat info;
  return path != nullptr && path[0] != '\0' && stat(path, &info) == 0;
}

}  // namespace

char* AdminApplication::ReadConfigPath() {
  RegistryKey* key = new (std::nothrow) RegistryKey;
  if (key == nullptr) return nullptr;
  char* path = nullptr;
  key->OpenForRead(RegistryRoot::kLocalMachine, kRegistryKeyPath);
  if (key->IsOpen()) path = key->ReadValue(kConfigFileValue);
  key->Close();
  delete key;
  return path;
}

void AdminApplication::ShowRegistryPage() {
  const char* path = registryPath_;

  WriteText("This is main administration tool for Vantoq Request Corvane.<BR>\n");
  WriteText("The filter uses text file for storing its configuration options.<br>\n");
  WriteText("Location of the configuration file was specified in the Windows NT registry:<BR>\n");
  WriteText("\\HKEY_LOCAL_MACHINE\\Software\\Vantoq soft\\Corvane<BR>\n");
  WriteText("string value: Configuration file<BR>\n");
  WriteText("Look in the product documentation for more information.\n");
  WriteText("You can configure these parameters here:\n");
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink("DoConfig");
  WriteText("\">\n");
  WriteText("\t<p><label>Configuration file:\n");
  WriteText("\t\t<input type=\"text\" name=\"Config\" size=\"40\" value=\"");
  WriteShown(path != nullptr ? path : "");
  WriteText("\"></label>\n");
  WriteText("\t</p>\n");
  WriteText("\t<p><input type=\"submit\" value=\"Submit\" name=\"B1\"></p>\n");
  WriteText("</form>\n");
}

void AdminApplication::DoConfig(RequestParamList& form) {
  // A path posted back as the page showed one that is not UTF-8 keeps the
  // stored bytes.
  TextString kept(KeptOrPosted(registryPath_, form.GetParam("Config").GetText()));
  const char* path = kept.GetText() != nullptr ? kept.GetText() : "";

  RegistryKey* key = new (std::nothrow) RegistryKey;
  if (key != nullptr) key->Open(1, RegistryRoot::kLocalMachine, kRegistryKeyPath);
  const bool stored =
      key != nullptr && key->IsOpen() && key->SetStringValue(kConfigFileValue, path) != 0;
  if (key != nullptr) {
    key->Close();
    delete key;
  }
  if (!stored) {
    // The tool would not find the new file again on the next request: it
    // stays bound to the one it has, and nothing is made at the new path
    // (no file, no lock, no history beside it).
    SetStatus(kMsgRegistryProblem);
    return;
  }

  // The tree follows the new path, and so does the lock: a new file is
  // created under the lock of its own.
  delete config_;
  readReport_ = ReadReport();
  config_ = new (std::nothrow) Section(kBoundToFile, path, kModeFromRegistryPage);
  configLock_.Acquire(path, true);
  OpenHistory(path);
  bool ready = config_ != nullptr && config_->LoadReporting(&readReport_) != 0;
  if (config_ != nullptr && !ready && !PathExists(path) && configLock_.HoldsExclusive()) {
    // A new installation: start the file with its two empty sections. A
    // file that exists but could not be read is left as it is.
    config_->FindOrCreateSection(kMainSection);
    config_->FindOrCreateSection(kSiteListSection);
    ready = SaveConfig() != 0;
  }
  // Whatever the start-up found, the configuration is now the new file's.
  loaded_ = ready;
  errorCode_ = ready ? 0 : kErrorConfigNotLoaded;

  if (!changed_) {
    // The registry value changed, and no file was created: no version.
    char summary[VersionInfo::kSummaryCapacity];
    std::snprintf(summary, sizeof summary, "configuration file path set to %s", path);
    AuditChange(RequestUser(), RequestAddress(), "DoConfig", -1, summary);
  }
  changed_ = true;
  if (!ready && configLock_.GetState() == ConfigLock::State::kBusy) {
    SetStatus(kMsgConfigBusy);
  } else if (ready) {
    SetStatus(kMsgConfigSaved);
  } else {
    SetStatusWithTexts(kMsgConfigFileUnusable, path, nullptr, nullptr);
  }
}

}  // namespace corvane
