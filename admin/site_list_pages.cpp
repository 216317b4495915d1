// The list of redirected sites: the two list pages (edit, remove), the new
// site form, and the actions that add and remove a site.
#include <cstdio>
#include <new>

#include "admin/admin_application.h"
#include "admin/input_checks.h"
#include "admin/messages.h"
#include "admin/page_parts.h"
#include "admin/schema.h"
#include "config/section.h"
#include "request/output.h"
#include "request/request_param.h"
#include "text/text_functions.h"
#include "text/text_string.h"

namespace corvane {

void AdminApplication::ShowEditSitesPage() {
  ShowSiteList("SiteSettings", "  &nbsp;<input type=\"submit\" name=\"B1\" value=\"Edit\"> ");
}

void AdminApplication::ShowRemoveSitePage() {
  ShowSiteList("DoRemoveSite", "  &nbsp;<input type=\"submit\" name=\"B1\" value=\"Remove\"> ");
}

void AdminApplication::ShowSiteList(const char* formAction, const char* buttonText) {
  if (!loaded_) return;
  Section& list = config_->GetSection(kSiteListSection);

  WriteSectionTitle("List of sites to be redirected:");
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink(formAction);
  WriteText("\">\n");
  // No visible text names the list box; the title above it does.
  WriteText("  <p><select aria-label=\"List of sites to be redirected\" name=\"SiteURL\" "
            "size=\"8\">\n");
  const int count = list.GetCount();
  for (int i = 1; i <= count; ++i) {
    Section& site = list.GetSectionAt(i);
    if (site.IsNull()) continue;
    WriteText("\t\t<option value=\"");
    WriteHtml(site.GetName());
    WriteText("\" ");
    // Only the first slot is preselected, whether or not a site stands there.
    if (i == 1) WriteText("selected");
    WriteText(">\n");
    WriteText("\t\t\t");
    WriteHtml(site.GetName());
    WriteText(" </option>\n");
  }
  WriteText("  </select>\n");
  if (count >= 1) WriteText(buttonText);
  WriteText("</p>\n");
  WriteText("</form>");
}

void AdminApplication::ShowAddSitePage() {
  if (!loaded_) return;
  WriteSectionTitle("New site redirection:");
  WriteText("<form method=\"POST\" action=\"");
  WriteActionLink("DoAddSite");
  WriteText("\">\n");
  WriteText("  <p><label>Site URL:\n");
  WriteText("\t<input type=\"text\" name=\"SiteURL\" size=\"25\" value=\"\"></label>"
            "<label>&nbsp;&nbsp;&nbsp;\n");
  WriteText("\tPort:\n");
  WriteText("\t<input type=\"text\" name=\"Port\" size=\"2\" value=\"80\"></label>\n");
  WriteText("\t<input type=\"submit\" name=\"submit\" value=\">>\">\n");
  WriteText("  </p>\n");
  WriteText("</form>");
}

void AdminApplication::DoAddSite(RequestParamList& form) {
  if (!loaded_) {
    SetStatus(kMsgInitFailure);
    return;
  }
  const char* url = form.GetParam("SiteURL").GetText();
  if (url[0] == '\0') {
    SetStatus(kMsgEmptySiteUrl);
    return;
  }
  const int port = ReadPort(form.GetParam("Port").GetText());
  if (port == 0) {
    SetStatus(kMsgPortNotNumber);
    return;
  }
  // The port goes at the very end, after any path, as a plain number.
  TextString key(url);
  if (port != kDefaultPortNumber) {
    char portText[8];
    std::snprintf(portText, sizeof portText, "|%d", port);
    key.Append(portText);
  }
  if (!key.IsOk() || key.GetText() == nullptr) {
    SetStatus(kMsgSaveFailed);
    return;
  }
  const char* refusal = CheckKeyInput(url, key.GetText());
  if (refusal != nullptr) {
    SetStatus(refusal);
    return;
  }
  if (!config_->GetSection(kSiteListSection).GetSection(key.GetText()).IsNull()) {
    SetStatus(kMsgSiteExists);
    return;
  }
  // A configuration without "REDIRLIST" gets one, so that the site is saved.
  Section* list = config_->FindOrCreateSection(kSiteListSection);
  if (list == nullptr) {
    SetStatus(kMsgSiteListNotCreated);
    return;
  }
  if (NameHeldBySetting(*list, key.GetText())) {
    SetStatus(kMsgNameHeldBySetting);
    return;
  }
  Section* site = list->FindOrCreateSection(key.GetText());
  if (site == nullptr) {
    SetStatus(kMsgSaveFailed);
    return;
  }
  site->SetInt(kDisableList, 0);
  // The settings page below looks the new site up by this key.
  form.GetParam("SiteURL").GetValue(1).SetName(key.GetText());
  if (SaveConfig() != 0) ShowSiteSettingsPage(form);
}

void AdminApplication::DoRemoveSite(RequestParamList& form) {
  if (!loaded_) {
    SetStatus(kMsgInitFailure);
    return;
  }
  Section& list = config_->GetSection(kSiteListSection);
  const char* key = form.GetParam("SiteURL").GetText();
  if (list.GetSection(key).IsNull()) {
    SetStatus(kMsgNoSuchSite);
    return;
  }
  // The site and its mirrors go; its slot stays empty for the next site.
  list.RemoveByName(key);
  if (SaveConfig() != 0) SetStatus(kMsgFileSaved);
}

}  // namespace corvane
