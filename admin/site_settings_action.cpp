// The submit of the site settings page. The button pressed tells the four
// kinds apart: the site's own form, a new mirror, a changed mirror and a
// removed mirror. Any refusal stops the whole submit before the save.
#include <cstdio>

#include "admin/admin_application.h"
#include "admin/host_names.h"
#include "admin/input_checks.h"
#include "admin/messages.h"
#include "admin/page_parts.h"
#include "admin/schema.h"
#include "admin/shown_text.h"
#include "admin/typed_key.h"
#include "base/text_functions.h"
#include "config/section.h"
#include "request/request_param.h"

namespace corvane {

namespace {

const char* Field(RequestParamList& list, const char* name) {
  return list.GetParam(name).GetText();
}

// The stored URL part of `stored` (a key) when the typed `url` field stands
// for it; null otherwise. A new heap text (ReleaseText).
char* KeptUrl(const char* stored, const char* url) {
  char* storedUrl = GetKeyUrl(stored);
  if (StandsForStored(storedUrl, url)) return storedUrl;
  ReleaseText(storedUrl);
  return nullptr;
}

}  // namespace

void AdminApplication::DoSiteSettings(RequestParamList& form, RequestParamList& query) {
  if (!loaded_) {
    SetStatus(kMsgInitFailure);
    return;
  }
  Section& sites = config_->GetSection(kSiteListSection);
  if (Field(form, "MainSubmit")[0] != '\0' && !ApplySiteForm(form, query, sites)) return;
  if (Field(form, "Add")[0] != '\0' && !ApplyNewMirror(form, sites)) return;
  if (Field(form, "Set")[0] != '\0' && !ApplyMirrorChange(form, query, sites)) return;
  if (Field(form, "Remove")[0] != '\0' && !ApplyMirrorRemoval(form, query, sites)) return;
  // The page shows the state in memory; a failed save is said after it.
  SaveConfig();
  ShowSiteSettingsPage(form);
}

bool AdminApplication::ApplySiteForm(RequestParamList& form, RequestParamList& query,
                                     Section& sites) {
  Section& site = ShownChild(sites, Field(query, "SiteURL"));
  const char* currentKey = site.IsNull() ? Field(query, "SiteURL") : site.GetName();
  char* keptUrl = site.IsNull() ? nullptr : KeptUrl(currentKey, Field(form, "SiteURL"));
  TypedKey newKey(Field(form, "SiteURL"), Field(form, "Port"), kMsgEmptySiteUrl, keptUrl,
                  PortPlace::kBeforePath);
  ReleaseText(keptUrl);
  if (newKey.Refusal() != nullptr) {
    SetTypedKeyRefusal(newKey.Refusal(), Field(form, "SiteURL"), newKey.HostProblem());
    return false;
  }
  if (!KeyIsFree(sites, newKey.Text(), currentKey, kMsgSiteExists)) return false;
  if (site.IsNull()) {
    SetStatus(kMsgNoSuchSite);
    return false;
  }
  site.SetInt(kDisableList, IsTicked(Field(form, "Disable")) ? 1 : 0);
  // The site keeps its slot and its mirrors under the new key.
  site.SetName(newKey.Text());
  form.GetParam("SiteURL").GetValue(1).SetName(newKey.Text());
  return true;
}

bool AdminApplication::KeyIsFree(Section& parent, const char* key, const char* currentKey,
                                 const char* takenMessage) {
  if (CompareExact(key, currentKey) == 0) return true;
  if (!parent.GetSection(key).IsNull()) {
    SetStatus(takenMessage);
    return false;
  }
  if (NameHeldBySetting(parent, key)) {
    SetStatus(kMsgNameHeldBySetting);
    return false;
  }
  return true;
}

Section* AdminApplication::SiteOfMirrorForm(RequestParamList& form, Section& sites) {
  Section& site = ShownChild(sites, Field(form, "SiteURL"));
  if (site.IsNull()) {
    SetStatus(kMsgNoSuchSite);
    return nullptr;
  }
  return &site;
}

bool AdminApplication::ApplyNewMirror(RequestParamList& form, Section& sites) {
  TypedKey mirrorKey(Field(form, "MirrorURL"), Field(form, "MirrorPort"), kMsgEmptyMirrorUrl,
                     nullptr, PortPlace::kBeforePath);
  if (mirrorKey.Refusal() != nullptr) {
    SetTypedKeyRefusal(mirrorKey.Refusal(), Field(form, "MirrorURL"), mirrorKey.HostProblem());
    return false;
  }
  Section* site = SiteOfMirrorForm(form, sites);
  if (site == nullptr || !KeyIsFree(*site, mirrorKey.Text(), nullptr, kMsgMirrorExists)) {
    return false;
  }
  Section* mirror = site->FindOrCreateSection(mirrorKey.Text());
  if (mirror == nullptr) {
    SetStatus(kMsgSaveFailed);
    return false;
  }
  mirror->SetInt(kDisableList, IsTicked(Field(form, "Disable")) ? 1 : 0);
  mirror->SetInt(kWeightList, ClampWeight(LeadingNumber(Field(form, "Weight"))));
  mirror->SetInt(kRespondingList, 1);
  form.GetParam("MirrorURL").GetValue(1).SetName(mirrorKey.Text());
  return true;
}

bool AdminApplication::ApplyMirrorChange(RequestParamList& form, RequestParamList& query,
                                         Section& sites) {
  // The mirror, when its site is found, decides which stored URL the URL
  // field may stand for.
  Section& named = ShownChild(sites, Field(form, "SiteURL"));
  Section& current = ShownChild(named, Field(query, "MirrorURL"));
  char* keptUrl = current.IsNull() ? nullptr : KeptUrl(current.GetName(), Field(form, "MirrorURL"));
  TypedKey mirrorKey(Field(form, "MirrorURL"), Field(form, "MirrorPort"), kMsgEmptyMirrorUrl,
                     keptUrl, PortPlace::kBeforePath);
  ReleaseText(keptUrl);
  if (mirrorKey.Refusal() != nullptr) {
    SetTypedKeyRefusal(mirrorKey.Refusal(), Field(form, "MirrorURL"), mirrorKey.HostProblem());
    return false;
  }
  Section* site = SiteOfMirrorForm(form, sites);
  if (site == nullptr) return false;
  Section& mirror = ShownChild(*site, Field(query, "MirrorURL"));
  const char* currentKey = mirror.IsNull() ? Field(query, "MirrorURL") : mirror.GetName();
  if (!KeyIsFree(*site, mirrorKey.Text(), currentKey, kMsgMirrorUrlExists)) return false;
  if (mirror.IsNull()) {
    SetStatus(kMsgNoSuchMirror);
    return false;
  }
  mirror.SetInt(kDisableList, IsTicked(Field(form, "Disable")) ? 1 : 0);
  mirror.SetInt(kWeightList, ClampWeight(LeadingNumber(Field(form, "Weight"))));
  // "Responding" belongs to the filter and keeps its value.
  mirror.SetName(mirrorKey.Text());
  form.GetParam("MirrorURL").GetValue(1).SetName(mirrorKey.Text());
  return true;
}

bool AdminApplication::ApplyMirrorRemoval(RequestParamList& form, RequestParamList& query,
                                          Section& sites) {
  Section* site = SiteOfMirrorForm(form, sites);
  if (site == nullptr) return false;
  Section& mirror = ShownChild(*site, Field(query, "MirrorURL"));
  if (mirror.IsNull()) {
    SetStatus(kMsgNoSuchMirror);
    return false;
  }
  // The name goes with the mirror: remove by a copy.
  char* mirrorKey = DuplicateText(mirror.GetName());
  site->RemoveByName(mirrorKey);
  ReleaseText(mirrorKey);
  return true;
}

}  // namespace corvane
