// The settings page of one redirected site: the site's own form, one form
// per mirror, and the form that adds a mirror. Every form posts to
// "DoSiteSettings"; the current keys travel in the link's query string.
#include "admin/admin_application.h"
#include "admin/page_parts.h"
#include "edit/schema.h"
#include "edit/shown_text.h"
#include "base/text_functions.h"
#include "config/section.h"
#include "config/value_list.h"
#include "request/output.h"
#include "request/request_param.h"

namespace corvane {

namespace {

// Writes the shown form of a heap text (see shown_text.h) and releases it.
void WriteShownAndRelease(char* text) {
  WriteShown(text != nullptr ? text : "");
  ReleaseText(text);
}

// The site's own form: its URL and port (the key split back out), and
// whether it is disabled. `key` is the stored key, `shownKey` its shown form.
void WriteSiteForm(CgiApplication& application, const char* key, const char* shownKey,
                   Section& site) {
  WriteSectionTitle("Redirection settings:");
  WriteText("<form method=\"POST\" action=\"");
  application.WriteActionLinkWith("DoSiteSettings", "SiteURL=%s", shownKey);
  WriteText("\">\n");
  WriteText("  <p><label>Site URL:\n");
  WriteText("\t<input type=\"text\" name=\"SiteURL\" size=\"25\"\tvalue=\"");
  char* url = GetKeyUrl(key);
  WriteShown(url);
  WriteText("\">");
  WriteUnicodeHost(url, true);
  ReleaseText(url);
  WriteText("</label><label>&nbsp;&nbsp;\n");
  WriteText("\tPort:\n");
  WriteText("\t<input type=\"text\" name=\"Port\" size=\"2\" value=\"");
  WriteShownAndRelease(GetKeyPort(key));
  WriteText("\"></label>\n");
  WriteText("  </p>\n");
  WriteText("  <p>\n");
  WriteText("\t");
  WriteDisableCheckbox(site.GetValueList(kDisableList).GetInt() != 0, "\t\t", "\t");
  WriteText("\n");
  WriteText("\tDisable redirections of that site\n");
  WriteText("    &nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n");
  WriteText("    </label><input type=\"submit\" value=\"Submit\" name=\"MainSubmit\">\n");
  WriteText("</form>\n");
}

// The form of one mirror of the site with the stored key `key`: its URL,
// port, weight and switch, with the buttons that set and remove it.
void WriteMirrorForm(CgiApplication& application, const char* key, Section& mirror) {
  const char* mkey = mirror.GetName() != nullptr ? mirror.GetName() : "";
  char* shownMirror = ShownText(mkey);
  WriteText("\t  <form method=\"POST\" action=\"");
  application.WriteActionLinkWith("DoSiteSettings", "MirrorURL=%s",
                                  shownMirror != nullptr ? shownMirror : "");
  ReleaseText(shownMirror);
  WriteText("\">\n");
  WriteText("\t\t<label>Mirror URL:\n");
  WriteText("\t\t<input type=\"text\" name=\"MirrorURL\" size=\"25\" \n");
  WriteText("\t\t\tvalue=\"");
  char* mirrorUrl = GetKeyUrl(mkey);
  WriteShown(mirrorUrl);
  WriteText("\">");
  WriteUnicodeHost(mirrorUrl, true);
  ReleaseText(mirrorUrl);
  WriteText("</label><label>&nbsp;&nbsp;&nbsp;\n");
  WriteText("\t\tPort:\n");
  WriteText("\t\t<input type=\"text\" name=\"MirrorPort\" size=\"2\" \n");
  WriteText("\t\t\tvalue=\"");
  WriteShownAndRelease(GetKeyPort(mkey));
  WriteText("\"></label><label>&nbsp;&nbsp;&nbsp;\n");
  WriteText("\t\tWeight:\n");
  WriteText("\t\t<input type=\"text\" name=\"Weight\" size=\"2\" value=\"");
  WriteFormat("%d", mirror.GetValueList(kWeightList).GetInt());
  WriteText("\"></label>\n");
  WriteText("\t\t<br>\n");
  WriteText("\t\t");
  WriteDisableCheckbox(mirror.GetValueList(kDisableList).GetInt() != 0, "\t\t\t", "\t\t");
  WriteText("\n");
  WriteText("\t\tDisable redirections to that mirror\n");
  WriteText("\t\t</label><input type=\"hidden\" name=\"SiteURL\" value=\"");
  WriteShown(key);
  WriteText("\">\n");
  WriteText("\t\t&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n");
  WriteText("\t\t<input type=\"submit\" name=\"Set\" value=\"Set\">\n");
  WriteText("\t\t<input type=\"submit\" name=\"Remove\" value=\"Remove\">\n");
  WriteText("\t  </form>\n");
  WriteText("\t  <br><br>\n");
  WriteText("\t");
}

// The form that adds a mirror to the site with the stored key `key`.
void WriteNewMirrorForm(CgiApplication& application, const char* key) {
  WriteText("\n");
  WriteText("    <form method=\"POST\" action=\"");
  application.WriteActionLink("DoSiteSettings");
  WriteText("\">\n");
  WriteText("      <label>Mirror URL:\n");
  WriteText(
      "\t  <input type=\"text\" name=\"MirrorURL\" size=\"25\" value=\"\"></label>"
      "<label>&nbsp;&nbsp;&nbsp;\n");
  WriteText("\t  Port:\n");
  WriteText(
      "\t  <input type=\"text\" name=\"MirrorPort\" size=\"2\" value=\"80\"></label>"
      "<label>&nbsp;&nbsp;&nbsp;\n");
  WriteText("\t  Weight:<input type=\"text\" name=\"Weight\" size=\"2\" value=\"1\"></label>\n");
  WriteText("\t  <br>\n");
  WriteText(
      "  \t  <label><input type=\"checkbox\" name=\"Disable\" value=\"ON\">"
      "Disable redirections to that mirror\n");
  WriteText("\t  </label><input type=\"hidden\" name=\"SiteURL\" value=\"");
  WriteShown(key);
  WriteText("\">\n");
  WriteText("\t  &nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n");
  WriteText("\t  <input type=\"submit\" name=\"Add\" value=\"Add\">\n");
  WriteText("\t</form>\n");
}

}  // namespace

void AdminApplication::ShowSiteSettingsPage(RequestParamList& list) {
  if (!IsLoaded()) return;
  const char* posted = list.GetParam("SiteURL").GetText();
  Section& site = ShownChild(session_.Config()->GetSection(kSiteListSection), posted);
  // The key as posted; for a site found by the shown form of a name that is
  // not UTF-8, the stored name. Every link and field carries its shown form.
  const bool foundByShownForm = !site.IsNull() && !NamesEqual(site.GetName(), posted);
  const char* key = foundByShownForm ? site.GetName() : posted;
  char* shownKey = ShownText(key);

  // A site that is not there is left to the submit's own refusal.
  const bool outside = !site.IsNull() && OpenSiteOutsideRole(site.GetName());
  WriteSiteForm(*this, key, shownKey != nullptr ? shownKey : "", site);
  WriteSectionTitle("Redirection mirrors:");
  const int count = site.GetCount();
  for (int i = 1; i <= count; ++i) {
    Section& mirror = site.GetSectionAt(i);
    if (!mirror.IsNull()) WriteMirrorForm(*this, key, mirror);
  }
  WriteNewMirrorForm(*this, key);
  CloseOutsideRole(outside);
  ReleaseText(shownKey);
}

}  // namespace corvane
