// The general options of the filter: the switch for the whole filter, the
// log file and the page returned when all mirrors of a site are disabled.
#include "admin/admin_application.h"
#include "admin/input_checks.h"
#include "admin/messages.h"
#include "admin/page_parts.h"
#include "admin/schema.h"
#include "admin/shown_text.h"
#include "config/section.h"
#include "config/value_list.h"
#include "request/output.h"
#include "request/request_param.h"
#include "text/text_string.h"

namespace corvane {

void AdminApplication::ShowGeneralPage() {
  if (!loaded_) return;
  Section& main = config_->GetSection(kMainSection);

  WriteSectionTitle("General options:");
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink("DoGeneral");
  WriteText("\">\n");
  WriteText("  <p>\n");
  WriteText("\t");
  WriteDisableCheckbox(main.GetValueList(kDisableList).GetInt() != 0, "\t\t", "\t");
  WriteText("\n");
  WriteText("\tDisable the whole filter (none of the site redirections will work)</label>\n");
  WriteText("  </p>\n");
  WriteText("  <p><label>Log file (leave it empty to disable logging): \n");
  WriteText("\t<input type=\"text\" name=\"LogFile\" size=\"47\"\n");
  WriteText("\t\tvalue=\"");
  WriteShown(main.GetValueList(kLogList).GetString());
  WriteText("\"\n");
  WriteText("\t></label>\n");
  WriteText("  </p>\n");
  WriteText(
      "  <p><b role=\"heading\" aria-level=\"3\">Locations of HTML files, returned on filter "
      "errors:</b><br><br>\n");
  WriteText("\t<label>When all mirrors of given site are disabled in configuration: \n");
  WriteText("\t<input type=\"text\" name=\"E_AllDisabled_File\" size=\"47\"\n");
  WriteText("\t\tvalue=\"");
  WriteShown(main.GetValueList(kAllDisabledList).GetString());
  WriteText("\"></label>\n");
  WriteText("  </p>\n");
  WriteText("  <p><input type=\"submit\" value=\"Submit\" name=\"B1\"></p>\n");
  WriteText("</form>");
}

void AdminApplication::DoGeneral(RequestParamList& form) {
  if (!loaded_) {
    SetStatus(kMsgInitFailure);
    return;
  }
  // A field posted back as the page showed a text that is not UTF-8 keeps
  // the stored bytes.
  Section& current = config_->GetSection(kMainSection);
  TextString log(
      KeptOrPosted(current.GetValueList(kLogList).GetString(), form.GetParam("LogFile").GetText()));
  TextString errorPage(KeptOrPosted(current.GetValueList(kAllDisabledList).GetString(),
                                    form.GetParam("E_AllDisabled_File").GetText()));
  const char* refusal = CheckPathInput(log.GetText(), PathField::kLogFile);
  if (refusal == nullptr) refusal = CheckPathInput(errorPage.GetText(), PathField::kErrorPage);
  if (refusal != nullptr) {
    SetStatus(refusal);
    return;
  }
  // A configuration without "MAIN" gets one, so that the values are saved.
  Section* main = config_->FindOrCreateSection(kMainSection);
  if (main == nullptr) {
    SetStatus(kMsgMainNotCreated);
    return;
  }
  main->SetInt(kDisableList, IsTicked(form.GetParam("Disable").GetText()) ? 1 : 0);
  main->SetString(kLogList, log.GetText() != nullptr ? log.GetText() : "");
  main->SetString(kAllDisabledList, errorPage.GetText() != nullptr ? errorPage.GetText() : "");
  if (SaveConfig() != 0) SetStatus(kMsgFileSaved);
}

}  // namespace corvane
