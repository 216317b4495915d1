// The general options of the filter: the switch for the whole filter, the
// log file and the page returned when all mirrors of a site are disabled.
#include "admin/admin_application.h"
#include "edit/input_checks.h"
#include "edit/messages.h"
#include "admin/page_parts.h"
#include "edit/schema.h"
#include "edit/shown_text.h"
#include "config/section.h"
#include "config/value_list.h"
#include "request/output.h"
#include "request/request_param.h"
#include "text/text_string.h"

namespace corvane {

// Writes the options form and turns the posted form back into a single edit. ShowGeneralPage fills
// the fields from the main section and points the form at DoGeneral, which reads them by the same
// names, so a renamed field has to change in both. DoGeneral doesn't touch the configuration
// itself: it packs the three values into an Edit and leaves checking and saving to ChangeAlone.
void AdminApplication::ShowGeneralPage() {
  if (!IsLoaded()) return;
  Section& main = session_.Config()->GetSection(kMainSection);

  WriteSectionTitle("General options:");
  const bool outside = OpenOutsideRole(session_.Who().MayAdminister(), kMsgMayNotGeneral);
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink("DoGeneral");
  WriteText("\">\n");
  WriteText("  <p>\n");
  WriteText("\t");
  // A nonzero number ticks the box; a configuration without the main section reads as 0. The label
  // closed after the text below is opened by this call.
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
  CloseOutsideRole(outside);
}

void AdminApplication::DoGeneral(RequestParamList& form) {
  Edit edit;
  edit.kind = EditKind::kSetGeneral;
  // A browser sends nothing for an unticked box, so a missing field has to mean 0 and not "leave
  // as it was".
  edit.general.disabled = IsTicked(form.GetParam("Disable").GetText());
  edit.general.logFile = form.GetParam("LogFile").GetText();
  edit.general.allDisabledPage = form.GetParam("E_AllDisabled_File").GetText();
  ChangeAlone(edit, true);
}

}  // namespace corvane
