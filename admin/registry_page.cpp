// The start page: where the configuration lives, and the form that names
// the configuration file in the registry.
#include <cstdio>
#include <new>

#include "admin/admin_application.h"
#include "edit/audit_log.h"
#include "edit/messages.h"
#include "edit/registry_key.h"
#include "edit/schema.h"
#include "edit/shown_text.h"
#include "base/text_functions.h"
#include "config/section.h"
#include "request/output.h"
#include "text/text_string.h"

namespace corvane {

namespace {

// The bound section's mode number for a file named on this page; the section
// keeps it uninterpreted.
constexpr int kModeFromRegistryPage = 2;

}  // namespace

void AdminApplication::ShowRegistryPage() {
  const char* path = session_.Path();

  WriteText("This is main administration tool for Vantoq Request Corvane.<BR>\n");
  WriteText("The filter uses text file for storing its configuration options.<br>\n");
  WriteText("Location of the configuration file was specified in the Windows NT registry:<BR>\n");
  WriteText("\\HKEY_LOCAL_MACHINE\\Software\\Vantoq soft\\Corvane<BR>\n");
  WriteText("string value: Configuration file<BR>\n");
  WriteText("Look in the product documentation for more information.\n");
  WriteText("You can configure these parameters here:\n");
  const bool outside = OpenOutsideRole(session_.Who().MayAdminister(), kMsgMayNotSetPath);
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
  CloseOutsideRole(outside);
}

void AdminApplication::DoConfig(RequestParamList& form) {
  if (!TakeResult(session_.MaySetPath())) return;
  // A path posted back as the page showed one that is not UTF-8 keeps the
  // stored bytes.
  TextString kept(KeptOrPosted(session_.Path(), form.GetParam("Config").GetText()));
  const char* path = kept.GetText() != nullptr ? kept.GetText() : "";

  RegistryKey* key = new (std::nothrow) RegistryKey(session_.GivenSettings().registry.c_str());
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

  // The configuration follows the new path, and so does the lock: a new
  // file is created under the lock of its own. Whatever the start-up found,
  // the configuration is now the new file's.
  session_.OpenPath(path, kModeFromRegistryPage);
  const bool ready = session_.CreateFile(ActionName());

  if (!session_.Changed()) {
    // The registry value changed, and no file was created: no version.
    char summary[VersionInfo::kSummaryCapacity];
    std::snprintf(summary, sizeof summary, "configuration file path set to %s", path);
    AuditChange(session_.Who().Recorded(kNotSignedIn).c_str(), session_.Address(), "DoConfig", -1,
                summary);
  }
  pathStored_ = true;
  if (!ready && session_.Lock().GetState() == ConfigLock::State::kBusy) {
    SetStatus(kMsgConfigBusy);
  } else if (ready) {
    SetStatus(kMsgConfigSaved);
  } else {
    TakeResult(EditResult(EditCode::kFailed, nullptr, kMsgConfigFileUnusable, path));
  }
}

}  // namespace corvane
