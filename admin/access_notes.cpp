// What the pages say of the user's role: the refusal that answers a user
// the roles file does not name, and the viewer's note above the content.
#include "admin/admin_application.h"
#include "base/text_functions.h"
#include "edit/messages.h"
#include "edit/rights_check.h"
#include "request/output.h"

namespace corvane {

void AdminApplication::WriteShutOut() {
  TakeResult(RefusalOfEntry(session_.Who()));
  WriteFormat("<p><b>%s</b></p>\n", statusMessage_);
}

void AdminApplication::WriteViewerNote() {
  const Rights& who = session_.Who();
  if (plainFile_ || !who.RolesSet() || who.GetRole() != Role::kViewer) return;
  char* name = HtmlEscapedText(who.User());
  WriteText("<p>");
  WriteFormat(kMsgViewerNote, name != nullptr ? name : "");
  WriteText("</p>\n");
  ReleaseText(name);
}

}  // namespace corvane
