// The JSON API's changes of sites and mirrors, and the restore of a
// version: each body taken field by field into the edit layer's edit, so
// that the checks, messages, history, audit line and after-save command
// are the pages' own. A field not given keeps what is stored (PATCH) or
// takes the forms' default (POST).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api_application.h"
#include "api/api_fields.h"
#include "api/api_json.h"
#include "api/api_write.h"
#include "edit/messages.h"
#include "edit/schema.h"
#include "edit/edits.h"
#include "edit/shown_text.h"
#include "base/escapes.h"
#include "base/text_functions.h"
#include "config/section.h"
#include "config/value_list.h"
#include "history/version_store.h"
#include "request/cgi_application.h"
#include "request/request_param.h"

namespace corvane {

using namespace api;

namespace {

// Positions in kSiteFields and kMirrorFields, which must keep the same order as these. Slot 2
// means "disabled" for a site but "weight" for a mirror, whose "disabled" is slot 3, so code for
// both has to be told which slot holds the box.
enum { kUrl, kPort, kSiteDisabled = 2, kWeight = 2, kMirrorDisabled = 3 };

// The key that a query parameter names (shown form), or null after the
// 400 problem that says it is missing.
const char* KeyParam(const char* name, const char* missing) {
  // A parameter given with an empty value counts as missing, just like one not given.
  const char* key = QueryParams().GetParam(name).GetText();
  if (key[0] != '\0') return key;
  RespondProblem(400, missing, name, nullptr);
  return nullptr;
}

// A port given in a body as the edit takes it: anything outside 1 to 65535
// is refused there.
int PortOf(const rapidjson::Value& value) {
  // GetInt needs a value already checked to be a whole number. 443 stays 443, while 70000 and -1
  // both become 0, the one value that stands for a port out of range.
  const int port = value.GetInt();
  return port >= 1 && port <= 65535 ? port : 0;
}

// Fills the edit's URL, port and box from the body, and what the body does
// not give from `storedKey` as the pages show it (null: a new entry, with
// an empty URL and the port 80); `stored` is the stored box.
void FillEntry(Edit& edit, const rapidjson::Value* const* values, int disabledField,
               const char* storedKey, bool stored, HeldText* storedUrl) {
  // A null slot means the field was not given; an empty string was given and is taken as it is.
  // With neither a value nor a stored key, the edit keeps the URL it was created with.
  if (values[kUrl] != nullptr) {
    edit.entry.url = values[kUrl]->GetString();
  } else if (storedKey != nullptr) {
    HeldText url(GetKeyUrl(storedKey));
    // The shown text goes into the caller's storedUrl because `url` ends with this block, while
    // the edit's URL is still needed when the caller makes the change.
    storedUrl->Reset(ShownText(url.Text()));
    edit.entry.url = storedUrl->Get();
  }
  // A port given but out of range does not fall back to the stored one: with 8080 stored, a body
  // of {"port": 0} puts 0 into the edit, and {} puts 8080.
  if (values[kPort] != nullptr) {
    edit.entry.port = PortOf(*values[kPort]);
  } else if (storedKey != nullptr) {
    HeldText port(GetKeyPort(storedKey));
    edit.entry.port = ReadPort(port.Text());
  }
  // The test is whether the field was given, not whether it is true: {"disabled": false} enables a
  // disabled entry, and {} leaves it disabled.
  edit.entry.disabled =
      values[disabledField] != nullptr ? values[disabledField]->GetBool() : stored;
}

bool IsDisabled(const Section& entry) { return entry.GetValueList(kDisableList).GetInt() != 0; }

// Appends `text` to `out` percent-encoded as a query value.
void AppendQueryValue(char* out, std::size_t size, const char* text) {
  std::size_t used = std::strlen(out);
  AppendPercentEncoded(out, size, &used, text, TextLength(text), PercentKind::kUnreserved);
}

// The Location of a site (`mirrorKey` null) or a mirror, by their stored
// keys, into `out`: the program's path, the resource, the shown keys.
void LocationOf(const char* siteKey, const char* mirrorKey, char* out, std::size_t size) {
  const char* script = std::getenv("SCRIPT_NAME");
  // This starts `out` afresh, and the appends below build on its terminator. Without SCRIPT_NAME
  // the path begins at kApiPrefix.
  std::snprintf(out, size, "%s%s%s", script != nullptr ? script : "", kApiPrefix,
                mirrorKey != nullptr ? "mirror?site=" : "site?site=");
  HeldText shownSite(ShownText(siteKey));
  AppendQueryValue(out, size, shownSite.Text());
  if (mirrorKey == nullptr) return;
  // strncat's limit counts the characters to add and not the terminator, hence the 1 taken off the
  // room left.
  std::strncat(out, "&mirror=", size - std::strlen(out) - 1);
  HeldText shownMirror(ShownText(mirrorKey));
  AppendQueryValue(out, size, shownMirror.Text());
}

// Room for a Location: the path and two keys of 255 bytes, encoded.
constexpr std::size_t kLocationCapacity = 4096;

}  // namespace

bool api::TakeEditFields(EditKind kind, const rapidjson::Value& body,
                         const rapidjson::Value** values) {
  // Clears every slot, not just those the kind uses: a site's three fields leave the fourth slot
  // null. The caller's array must have kMostFields slots even for a removal.
  for (int field = 0; field < kMostFields; ++field) values[field] = nullptr;
  switch (kind) {
    case EditKind::kSetGeneral: return TakeGeneralFields(body, values);
    case EditKind::kAddSite:
    case EditKind::kChangeSite:
      return TakeFields(body, kSiteFields, kSiteFieldCount, "a site", values);
    case EditKind::kAddMirror:
    case EditKind::kChangeMirror:
      return TakeFields(body, kMirrorFields, kMirrorFieldCount, "a mirror", values);
    // From here on the kinds take no fields at all; only the name of the operation differs.
    case EditKind::kRemoveSite:
    case EditKind::kRemoveMirror: return TakeFields(body, nullptr, 0, "a removal", values);
    case EditKind::kRestore: return TakeFields(body, nullptr, 0, "a restore", values);
    case EditKind::kUndo: return TakeFields(body, nullptr, 0, "an undo", values);
  }
  return false;
}

// Relies on `values` having been checked for the same kind. For a change, `site` or `mirror` must
// not be null, as its name and lists are read without a test.
void api::FillEdit(EditKind kind, const rapidjson::Value* const* values, const Section* site,
                   const Section* mirror, Edit* edit, HeldText* storedUrl) {
  edit->kind = kind;
  switch (kind) {
    case EditKind::kSetGeneral:
      // These slots are used without a null test because TakeGeneralFields lets a body through
      // only with all the options. The indexes follow the order of kGeneralFields.
      edit->general.disabled = values[0]->GetBool();
      edit->general.logFile = values[1]->GetString();
      edit->general.allDisabledPage = values[2]->GetString();
      break;
    case EditKind::kAddSite:
      FillEntry(*edit, values, kSiteDisabled, nullptr, false, storedUrl);
      break;
    case EditKind::kChangeSite:
      FillEntry(*edit, values, kSiteDisabled, site->GetName(), IsDisabled(*site), storedUrl);
      break;
    case EditKind::kAddMirror:
      FillEntry(*edit, values, kMirrorDisabled, nullptr, false, storedUrl);
      // A new mirror without a weight gets 1, while a changed one keeps its stored weight. A
      // weight given is passed on as it is, without the narrowing that PortOf does.
      edit->entry.weight = values[kWeight] != nullptr ? values[kWeight]->GetInt() : 1;
      break;
    case EditKind::kChangeMirror:
      FillEntry(*edit, values, kMirrorDisabled, mirror->GetName(), IsDisabled(*mirror), storedUrl);
      edit->entry.weight = values[kWeight] != nullptr ? values[kWeight]->GetInt()
                                                      : mirror->GetValueList(kWeightList).GetInt();
      break;
    // Removals, a restore and an undo get only their kind here; the caller adds the keys or the
    // version.
    default: break;
  }
}

// The mirror parameter is asked for only when `mirror` is true. The keys are set in `target` even
// if a later step fails, but the sections are set only by FindTarget, so they may be used only
// after a true.
bool ApiRequest::OpenTarget(bool mirror, Target* target) {
  // The parameters are checked before the configuration is read.
  if ((target->siteKey = KeyParam("site", kMsgSiteMissing)) == nullptr ||
      (mirror && (target->mirrorKey = KeyParam("mirror", kMsgMirrorMissing)) == nullptr) ||
      !OpenForChange()) {
    return false;
  }
  return FindTarget(mirror, target);
}

bool ApiRequest::FindTarget(bool mirror, Target* target) {
  // The key from the request is in its shown form, so the search goes through ShownChild and not
  // by the stored name. A miss comes back as a null section, not a null pointer.
  Section& site = ShownChild(session_.Config()->GetSection(kSiteListSection), target->siteKey);
  if (site.IsNull()) {
    RespondProblem(404, kMsgNoSuchSite, "site", nullptr);
    return false;
  }
  // Points into the session's configuration. PostMirror and PatchMirror read the site again after
  // MakeChange, so this section has to stay in place through a change of its mirrors.
  target->site = &site;
  if (!mirror) return true;
  Section& found = ShownChild(site, target->mirrorKey);
  if (found.IsNull()) {
    RespondProblem(404, kMsgNoSuchMirror, "mirror", nullptr);
    return false;
  }
  target->mirror = &found;
  return true;
}

void ApiRequest::PostSite() {
  rapidjson::Document request;
  // Three slots are enough here: for a site FillEdit reads no further than kSiteDisabled, which is
  // 2.
  const rapidjson::Value* values[kSiteFieldCount];
  if (!AcceptsChange() || !ReadBody(&request, kSiteFields, kSiteFieldCount, "a site", values) ||
      !OpenForChange()) {
    return;
  }
  Edit edit;
  HeldText storedUrl(nullptr);
  FillEdit(EditKind::kAddSite, values, nullptr, nullptr, &edit, &storedUrl);
  if (!MakeChange(edit)) return;
  // edit.key is not set in this method, so it can be read only after MakeChange has succeeded.
  const Section& site = session_.Config()->GetSection(kSiteListSection).GetSection(edit.key);
  rapidjson::StringBuffer entity;
  SiteText(site, &entity);
  char location[kLocationCapacity];
  // LocationOf is given the stored name because it makes the shown form itself.
  LocationOf(site.GetName(), nullptr, location, sizeof location);
  RespondSaved(201, session_, "site", entity, location);
}

void ApiRequest::PatchSite() {
  rapidjson::Document request;
  const rapidjson::Value* values[kSiteFieldCount];
  Target target;
  if (!AcceptsChange() || !ReadBody(&request, kSiteFields, kSiteFieldCount, "a site", values) ||
      !OpenTarget(false, &target)) {
    return;
  }
  Edit edit;
  HeldText storedUrl(nullptr);
  FillEdit(EditKind::kChangeSite, values, target.site, nullptr, &edit, &storedUrl);
  // Names the site as it was before the change; the new URL and port are in edit.entry.
  edit.site = target.siteKey;
  if (!MakeChange(edit)) return;
  // A key holds the URL and the port, so changing a port from 80 to 8080 changes the key too. The
  // site is therefore looked up by edit.key, as target.siteKey may no longer find it.
  const Section& changed = ShownChild(session_.Config()->GetSection(kSiteListSection), edit.key);
  rapidjson::StringBuffer entity;
  SiteText(changed, &entity);
  RespondSaved(200, session_, "site", entity, nullptr);
}

void ApiRequest::DeleteSite() {
  rapidjson::Document request;
  Target target;
  if (!AcceptsChange() || !ReadBody(&request, nullptr, 0, "a removal", nullptr) ||
      !OpenTarget(false, &target)) {
    return;
  }
  // The answer shows what was removed.
  rapidjson::StringBuffer entity;
  // Has to come before MakeChange, which takes the section that target.site points to out of the
  // configuration.
  SiteText(*target.site, &entity);
  Edit edit;
  edit.kind = EditKind::kRemoveSite;
  edit.site = target.siteKey;
  if (!MakeChange(edit)) return;
  RespondSaved(200, session_, "site", entity, nullptr);
}

// Only the site has to exist, so OpenTarget is called with false and no mirror parameter is asked
// for.
void ApiRequest::PostMirror() {
  rapidjson::Document request;
  const rapidjson::Value* values[kMirrorFieldCount];
  Target target;
  if (!AcceptsChange() ||
      !ReadBody(&request, kMirrorFields, kMirrorFieldCount, "a mirror", values) ||
      !OpenTarget(false, &target)) {
    return;
  }
  Edit edit;
  HeldText storedUrl(nullptr);
  FillEdit(EditKind::kAddMirror, values, target.site, nullptr, &edit, &storedUrl);
  edit.site = target.siteKey;
  if (!MakeChange(edit)) return;
  const Section& mirror = target.site->GetSection(edit.key);
  rapidjson::StringBuffer entity;
  MirrorText(mirror, &entity);
  char location[kLocationCapacity];
  LocationOf(target.site->GetName(), mirror.GetName(), location, sizeof location);
  RespondSaved(201, session_, "mirror", entity, location);
}

void ApiRequest::PatchMirror() {
  rapidjson::Document request;
  const rapidjson::Value* values[kMirrorFieldCount];
  Target target;
  if (!AcceptsChange() ||
      !ReadBody(&request, kMirrorFields, kMirrorFieldCount, "a mirror", values) ||
      !OpenTarget(true, &target)) {
    return;
  }
  Edit edit;
  HeldText storedUrl(nullptr);
  FillEdit(EditKind::kChangeMirror, values, target.site, target.mirror, &edit, &storedUrl);
  edit.site = target.siteKey;
  edit.mirror = target.mirrorKey;
  if (!MakeChange(edit)) return;
  // Looked up anew under the site, since a new URL or port gives the mirror another key.
  const Section& changed = target.site->GetSection(edit.key);
  rapidjson::StringBuffer entity;
  MirrorText(changed, &entity);
  RespondSaved(200, session_, "mirror", entity, nullptr);
}

void ApiRequest::DeleteMirror() {
  rapidjson::Document request;
  Target target;
  if (!AcceptsChange() || !ReadBody(&request, nullptr, 0, "a removal", nullptr) ||
      !OpenTarget(true, &target)) {
    return;
  }
  rapidjson::StringBuffer entity;
  // Written out while the mirror still exists; the text is sent only if the removal succeeds.
  MirrorText(*target.mirror, &entity);
  Edit edit;
  edit.kind = EditKind::kRemoveMirror;
  edit.site = target.siteKey;
  edit.mirror = target.mirrorKey;
  if (!MakeChange(edit)) return;
  RespondSaved(200, session_, "mirror", entity, nullptr);
}

// Serves both a restore and an undo; `kind` selects the edit and the words of the answer. The
// number is not checked here but goes to MakeChange in the edit.
void ApiRequest::RestoreVersion(long long number, EditKind kind) {
  rapidjson::Document request;
  if (!AcceptsChange() ||
      !ReadBody(&request, nullptr, 0, kind == EditKind::kUndo ? "an undo" : "a restore", nullptr) ||
      !OpenForChange()) {
    return;
  }
  Edit edit;
  edit.kind = kind;
  edit.version = number;
  if (!MakeChange(edit)) return;
  rapidjson::StringBuffer entity;
  JsonWriter json(entity);
  // The answer repeats the number asked for, not that of a version the save may add.
  json.Int64(number);
  RespondSaved(200, session_, kind == EditKind::kUndo ? "undone" : "restored", entity, nullptr);
}

}  // namespace corvane
