// The list of redirected sites: the two list pages (edit, remove), the new
// site form, and the actions that add and remove a site.
#include <cstdio>
#include <new>

#include "admin/admin_application.h"
#include "edit/audit_log.h"
#include "edit/input_checks.h"
#include "edit/messages.h"
#include "admin/page_parts.h"
#include "edit/roles.h"
#include "edit/schema.h"
#include "edit/shown_text.h"
#include "edit/site_finder.h"
#include "edit/typed_key.h"
#include "base/text_functions.h"
#include "config/section.h"
#include "request/output.h"
#include "request/request_param.h"
#include "text/text_string.h"

namespace corvane {

namespace {

// The query field of the list pages' search.
constexpr char kFindField[] = "Find";

// One option of the list box: the key, shown as the pages show stored
// texts, and beside it the Unicode form of a host stored in ASCII form.
void WriteSiteOption(Section& site, bool selected, bool disabled) {
  WriteText("\t\t<option value=\"");
  WriteShown(site.GetName());
  WriteText("\" ");
  // A site that may not be removed is neither chosen nor choosable.
  if (selected && !disabled) WriteText("selected");
  if (disabled) WriteText("disabled");
  WriteText(">\n");
  WriteText("\t\t\t");
  WriteShown(site.GetName());
  WriteUnicodeHost(site.GetName(), false);
  WriteText(" </option>\n");
}

// The search above a long list: a GET of the same page, the searched text
// kept in its field, and how the search went.
void WriteSiteSearch(CgiApplication& application, const char* pageAction, const char* find,
                     const SiteFinder& finder) {
  WriteText("<form method=\"GET\" action=\"");
  application.WriteScriptName();
  WriteText("\">\n");
  WriteText("  <p><input type=\"hidden\" name=\"");
  WriteHtml(application.ActionParam());
  WriteText("\" value=\"");
  WriteHtml(pageAction);
  WriteText("\">\n");
  WriteText("  <label>Find a site: <input type=\"text\" name=\"");
  WriteText(kFindField);
  WriteText("\" size=\"25\" value=\"");
  WriteHtml(find);
  WriteText("\"></label>\n");
  WriteText("  <input type=\"submit\" value=\"Find\"></p>\n");
  WriteText("</form>\n");
  const int more = finder.MoreMatches();
  if (more == 1) {
    WriteText("<p>1 more site matches: refine the search to list it.</p>\n");
  } else if (more > 1) {
    WriteFormat("<p>%d more sites match: refine the search to list them.</p>\n", more);
  } else if (finder.ListedCount() == 0) {
    WriteText("<p>No site matches.</p>\n");
  }
}

}  // namespace

void AdminApplication::ShowEditSitesPage() {
  ShowSiteList("EditSites", "SiteSettings",
               "  &nbsp;<input type=\"submit\" name=\"B1\" value=\"Edit\"> ");
}

void AdminApplication::ShowRemoveSitePage() {
  ShowSiteList("RemoveSite", "DoRemoveSite",
               "  &nbsp;<input type=\"submit\" name=\"B1\" value=\"Remove\"> ");
}

void AdminApplication::ShowSiteList(const char* pageAction, const char* formAction,
                                    const char* buttonText) {
  if (!IsLoaded()) return;
  Section& list = session_.Config()->GetSection(kSiteListSection);
  const char* find = QueryParams().GetParam(kFindField).GetText();
  const SiteFinder finder(list, find);

  WriteSectionTitle("List of sites to be redirected:");
  if (finder.IsSearched()) WriteSiteSearch(*this, pageAction, find, finder);
  // Removing is a change: a role that may change nothing sees the list
  // disabled, an editor with patterns the sites outside them.
  const Rights& who = session_.Who();
  const bool removing = CompareExact(formAction, "DoRemoveSite") == 0;
  const bool outside = removing && OpenOutsideRole(who.MayEdit(), kMsgMayNotChange);
  const bool someOutside = removing && !outside && !who.AllSites();
  if (someOutside) {
    char* user = HtmlEscapedText(who.User() != nullptr ? who.User() : kNotSignedIn);
    char* patterns = HtmlEscapedText(who.PatternText().c_str());
    WriteText("<p>");
    WriteFormat(kMsgRemoveOnlyYours, user != nullptr ? user : "", RoleName(who.GetRole()),
                patterns != nullptr ? patterns : "");
    WriteText("</p>\n");
    ReleaseText(user);
    ReleaseText(patterns);
  }
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink(formAction);
  WriteText("\">\n");
  // No visible text names the list box; the title above it does.
  WriteText(
      "  <p><select aria-label=\"List of sites to be redirected\" name=\"SiteURL\" "
      "size=\"8\">\n");
  const int count = list.GetCount();
  if (finder.IsSearched()) {
    // The first site listed is preselected, so that the button works
    // without a choice, as on a short list.
    for (int n = 0; n < finder.ListedCount(); ++n) {
      Section& site = list.GetSectionAt(finder.ListedSlot(n));
      WriteSiteOption(site, n == 0, someOutside && !who.MaySite(site.GetName()));
    }
  } else {
    for (int i = 1; i <= count; ++i) {
      Section& site = list.GetSectionAt(i);
      // Only the first slot is preselected, whether or not a site stands there.
      if (!site.IsNull()) {
        WriteSiteOption(site, i == 1, someOutside && !who.MaySite(site.GetName()));
      }
    }
  }
  WriteText("  </select>\n");
  if (count >= 1) WriteText(buttonText);
  WriteText("</p>\n");
  WriteText("</form>");
  if (outside) WriteText("\n");
  CloseOutsideRole(outside);
}

void AdminApplication::ShowAddSitePage() {
  if (!IsLoaded()) return;
  WriteSectionTitle("New site redirection:");
  const bool outside = OpenOutsideRole(session_.Who().MayEdit(), kMsgMayNotChange);
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink("DoAddSite");
  WriteText("\">\n");
  WriteText("  <p><label>Site URL:\n");
  WriteText(
      "\t<input type=\"text\" name=\"SiteURL\" size=\"25\" value=\"\"></label>"
      "<label>&nbsp;&nbsp;&nbsp;\n");
  WriteText("\tPort:\n");
  WriteText("\t<input type=\"text\" name=\"Port\" size=\"2\" value=\"80\"></label>\n");
  WriteText("\t<input type=\"submit\" name=\"submit\" value=\">>\">\n");
  WriteText("  </p>\n");
  WriteText("</form>");
  if (outside) WriteText("\n");
  CloseOutsideRole(outside);
}

void AdminApplication::DoAddSite(RequestParamList& form) {
  Edit edit;
  edit.kind = EditKind::kAddSite;
  edit.entry.url = form.GetParam("SiteURL").GetText();
  edit.entry.port = ReadPort(form.GetParam("Port").GetText());
  // The page's form has no such box, so a new site is enabled.
  edit.entry.disabled = IsTicked(form.GetParam("Disable").GetText());
  if (!ChangeAlone(edit, false)) return;
  // The settings page below looks the new site up by this key.
  form.GetParam("SiteURL").GetValue(1).SetName(edit.key);
  ShowSiteSettingsPage(form);
}

void AdminApplication::DoRemoveSite(RequestParamList& form) {
  Edit edit;
  edit.kind = EditKind::kRemoveSite;
  edit.site = form.GetParam("SiteURL").GetText();
  ChangeAlone(edit, true);
}

}  // namespace corvane
