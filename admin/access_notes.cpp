// What the pages say of the user's role: the refusal that answers a user
// the roles file does not name, the viewer's note above the content, and
// the forms outside the role, shown disabled under the note that says why.
#include <cstdio>

#include "admin/admin_application.h"
#include "base/text_functions.h"
#include "edit/audit_log.h"
#include "edit/messages.h"
#include "edit/rights_check.h"
#include "edit/shown_text.h"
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

bool AdminApplication::OpenOutsideRole(bool allowed, const char* what) {
  if (allowed) return false;
  const Rights& who = session_.Who();
  char note[kStatusCapacity] = "";
  if (who.Broken()) {
    // Every change is refused until the file is repaired: its own message.
    RefusalOfAnyChange(who).Format(true, note, sizeof note);
  } else if (who.MayEdit()) {
    // A viewer's note above the content says it for every form already.
    EditResult(EditCode::kForbidden, nullptr, kMsgNotYours,
               who.User() != nullptr ? who.User() : kNotSignedIn, RoleName(who.GetRole()), what)
        .Format(true, note, sizeof note);
  }
  if (note[0] != '\0') WriteFormat("<p>%s</p>\n", note);
  // The browser sends nothing from a disabled form; the submit's own check
  // still refuses what is posted by other means.
  WriteText("<fieldset disabled>\n");
  return true;
}

void AdminApplication::CloseOutsideRole(bool opened) {
  if (opened) WriteText("</fieldset>\n");
}

bool AdminApplication::OpenSiteOutsideRole(const char* key) {
  const Rights& who = session_.Who();
  if (who.MaySite(key)) return false;
  char* shown = ShownText(key);
  char what[EditResult::kTextCapacity];
  std::snprintf(what, sizeof what, kMsgMayNotSite, shown != nullptr ? shown : "",
                who.PatternText().c_str());
  ReleaseText(shown);
  return OpenOutsideRole(false, what);
}

}  // namespace corvane
