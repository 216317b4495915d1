// The submit of the site settings page. The button pressed tells the four
// kinds apart: the site's own form, a new mirror, a changed mirror and a
// removed mirror; each is read into its edit. Any refusal stops the whole
// submit before the save.
#include "admin/admin_application.h"
#include "admin/page_parts.h"
#include "edit/schema.h"
#include "request/request_param.h"

namespace corvane {

namespace {

const char* Field(RequestParamList& list, const char* name) {
  return list.GetParam(name).GetText();
}

}  // namespace

void AdminApplication::DoSiteSettings(RequestParamList& form, RequestParamList& query) {
  if (!TakeResult(session_.MayChange())) return;
  if (Field(form, "MainSubmit")[0] != '\0' && !ApplySiteForm(form, query)) return;
  if (Field(form, "Add")[0] != '\0' && !ApplyMirrorForm(EditKind::kAddMirror, form, query)) return;
  if (Field(form, "Set")[0] != '\0' && !ApplyMirrorForm(EditKind::kChangeMirror, form, query)) {
    return;
  }
  if (Field(form, "Remove")[0] != '\0' && !ApplyMirrorForm(EditKind::kRemoveMirror, form, query)) {
    return;
  }
  // The page shows the state in memory; a failed save is said after it.
  TakeResult(session_.Save(ActionName()));
  ShowSiteSettingsPage(form);
}

bool AdminApplication::ApplySiteForm(RequestParamList& form, RequestParamList& query) {
  Edit edit;
  edit.kind = EditKind::kChangeSite;
  edit.site = Field(query, "SiteURL");
  edit.entry.url = Field(form, "SiteURL");
  edit.entry.port = ReadPort(Field(form, "Port"));
  edit.entry.disabled = IsTicked(Field(form, "Disable"));
  if (!TakeResult(session_.Apply(edit))) return false;
  // The mirror forms and the page below name the site by its key now.
  form.GetParam("SiteURL").GetValue(1).SetName(edit.key);
  return true;
}

bool AdminApplication::ApplyMirrorForm(EditKind kind, RequestParamList& form,
                                       RequestParamList& query) {
  Edit edit;
  edit.kind = kind;
  edit.site = Field(form, "SiteURL");
  edit.mirror = Field(query, "MirrorURL");
  edit.entry.url = Field(form, "MirrorURL");
  edit.entry.port = ReadPort(Field(form, "MirrorPort"));
  edit.entry.disabled = IsTicked(Field(form, "Disable"));
  edit.entry.weight = LeadingNumber(Field(form, "Weight"));
  if (!TakeResult(session_.Apply(edit))) return false;
  if (kind != EditKind::kRemoveMirror) form.GetParam("MirrorURL").GetValue(1).SetName(edit.key);
  return true;
}

}  // namespace corvane
