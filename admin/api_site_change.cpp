// The JSON API's changes of sites and mirrors, and the restore of a
// version: each body taken field by field and posted as the pages' own
// form of that change, so that the same checks, messages, history, audit
// line and after-save command apply. A field not given keeps what is
// stored (PATCH) or takes the forms' default (POST).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/admin_application.h"
#include "admin/api_application.h"
#include "admin/api_json.h"
#include "admin/api_write.h"
#include "admin/messages.h"
#include "admin/schema.h"
#include "admin/shown_text.h"
#include "base/text_functions.h"
#include "config/section.h"
#include "config/value_list.h"
#include "history/version_store.h"
#include "request/cgi_application.h"
#include "request/request_param.h"

namespace corvane {

using namespace api;

namespace {

constexpr char kMsgMirrorMissing[] =
    "The mirror parameter names the mirror's key, and it is missing!";

constexpr BodyField kSiteFields[] = {
    {"url", FieldType::kText},
    {"port", FieldType::kWholeNumber},
    {"disabled", FieldType::kBoolean},
};
constexpr BodyField kMirrorFields[] = {
    {"url", FieldType::kText},
    {"port", FieldType::kWholeNumber},
    {"weight", FieldType::kWholeNumber},
    {"disabled", FieldType::kBoolean},
};
enum { kUrl, kPort, kSiteDisabled = 2, kWeight = 2, kMirrorDisabled = 3 };
constexpr int kSiteFieldCount = sizeof kSiteFields / sizeof kSiteFields[0];
constexpr int kMirrorFieldCount = sizeof kMirrorFields / sizeof kMirrorFields[0];

// The key that a query parameter names (shown form), or null after the
// 400 problem that says it is missing.
const char* KeyParam(const char* name, const char* missing) {
  const char* key = QueryParams().GetParam(name).GetText();
  if (key[0] != '\0') return key;
  RespondProblem(400, missing, name, nullptr);
  return nullptr;
}

// A heap text holder, for the stored texts a form is filled from.
class HeapText {
 public:
  explicit HeapText(char* text) : text_(text) {}
  HeapText(const HeapText&) = delete;
  HeapText& operator=(const HeapText&) = delete;
  ~HeapText() { ReleaseText(text_); }
  const char* Get() const { return text_ != nullptr ? text_ : ""; }

 private:
  char* text_;
};

// Adds the URL and port fields: the body's, else those of `storedKey`
// (null: an empty URL and the port 80) as the page shows them.
void AddKeyFields(FormText& form, const char* urlField, const char* portField,
                  const rapidjson::Value* const* values, const char* storedKey) {
  HeapText storedUrl(storedKey != nullptr ? GetKeyUrl(storedKey) : nullptr);
  HeapText shownUrl(ShownText(storedUrl.Get()));
  HeapText storedPort(storedKey != nullptr ? GetKeyPort(storedKey) : nullptr);
  form.Add(urlField, values[kUrl] != nullptr ? values[kUrl]->GetString() : shownUrl.Get());
  if (values[kPort] != nullptr) {
    form.AddNumber(portField, values[kPort]->GetInt());
  } else {
    form.Add(portField, storedKey != nullptr ? storedPort.Get() : "80");
  }
}

// Adds the Disable box, ticked by the body's `value`, else as `stored`.
void AddDisable(FormText& form, const rapidjson::Value* value, bool stored) {
  if (value != nullptr ? value->GetBool() : stored) form.Add("Disable", "ON");
}

bool IsDisabled(const Section& entry) { return entry.GetValueList(kDisableList).GetInt() != 0; }

// Appends `text` to `out` percent-encoded as a query value.
void AppendQueryValue(char* out, std::size_t size, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::size_t used = std::strlen(out);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p != '\0' && used + 4 < size; ++p) {
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
        *p == '-' || *p == '.' || *p == '_' || *p == '~') {
      out[used++] = static_cast<char>(*p);
    } else {
      out[used++] = '%';
      out[used++] = kHex[*p >> 4];
      out[used++] = kHex[*p & 0xF];
    }
  }
  out[used] = '\0';
}

// The Location of a site (`mirrorKey` null) or a mirror, by their stored
// keys, into `out`: the program's path, the resource, the shown keys.
void LocationOf(const char* siteKey, const char* mirrorKey, char* out, std::size_t size) {
  const char* script = std::getenv("SCRIPT_NAME");
  std::snprintf(out, size, "%s%s%s", script != nullptr ? script : "", kApiPrefix,
                mirrorKey != nullptr ? "mirror?site=" : "site?site=");
  HeapText shownSite(ShownText(siteKey));
  AppendQueryValue(out, size, shownSite.Get());
  if (mirrorKey == nullptr) return;
  std::strncat(out, "&mirror=", size - std::strlen(out) - 1);
  HeapText shownMirror(ShownText(mirrorKey));
  AppendQueryValue(out, size, shownMirror.Get());
}

// Room for a Location: the path and two keys of 255 bytes, encoded.
constexpr std::size_t kLocationCapacity = 4096;

}  // namespace

bool ApiRequest::OpenTarget(int code, bool mirror, Target* target) {
  // The parameters are checked before the configuration is read.
  if ((target->siteKey = KeyParam("site", kMsgSiteMissing)) == nullptr ||
      (mirror && (target->mirrorKey = KeyParam("mirror", kMsgMirrorMissing)) == nullptr) ||
      OpenForChange(code) == nullptr) {
    return false;
  }
  Section& site = ShownChild(application_->Config()->GetSection(kSiteListSection), target->siteKey);
  if (site.IsNull()) {
    RespondProblem(404, kMsgNoSuchSite, "site", nullptr);
    return false;
  }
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
  const rapidjson::Value* values[kSiteFieldCount];
  if (!AcceptsChange() || !ReadBody(&request, kSiteFields, kSiteFieldCount, "a site", values) ||
      OpenForChange(kActionDoAddSite) == nullptr) {
    return;
  }
  FormText form;
  AddKeyFields(form, "SiteURL", "Port", values, nullptr);
  AddDisable(form, values[kSiteDisabled], false);
  if (!ApplyChange(kActionDoAddSite, form, FormText())) return;
  // The add left the new key in the form.
  const Section& site = application_->Config()
                            ->GetSection(kSiteListSection)
                            .GetSection(FormParams().GetParam("SiteURL").GetText());
  rapidjson::StringBuffer entity;
  SiteText(site, &entity);
  char location[kLocationCapacity];
  LocationOf(site.GetName(), nullptr, location, sizeof location);
  RespondSaved(201, *application_, "site", entity, location);
}

void ApiRequest::PatchSite() {
  rapidjson::Document request;
  const rapidjson::Value* values[kSiteFieldCount];
  Target target;
  if (!AcceptsChange() || !ReadBody(&request, kSiteFields, kSiteFieldCount, "a site", values) ||
      !OpenTarget(kActionDoSiteSettings, false, &target)) {
    return;
  }
  FormText form;
  AddKeyFields(form, "SiteURL", "Port", values, target.site->GetName());
  AddDisable(form, values[kSiteDisabled], IsDisabled(*target.site));
  form.Add("MainSubmit", "Submit");
  FormText query;
  query.Add("SiteURL", target.siteKey);
  if (!ApplyChange(kActionDoSiteSettings, form, query)) return;
  // The site form left the site's key, new or not, in the form.
  const Section& changed = ShownChild(application_->Config()->GetSection(kSiteListSection),
                                      FormParams().GetParam("SiteURL").GetText());
  rapidjson::StringBuffer entity;
  SiteText(changed, &entity);
  RespondSaved(200, *application_, "site", entity, nullptr);
}

void ApiRequest::DeleteSite() {
  rapidjson::Document request;
  Target target;
  if (!AcceptsChange() || !ReadBody(&request, nullptr, 0, "a removal", nullptr) ||
      !OpenTarget(kActionDoRemoveSite, false, &target)) {
    return;
  }
  // The answer shows what was removed.
  rapidjson::StringBuffer entity;
  SiteText(*target.site, &entity);
  FormText form;
  form.Add("SiteURL", target.siteKey);
  if (!ApplyChange(kActionDoRemoveSite, form, FormText())) return;
  RespondSaved(200, *application_, "site", entity, nullptr);
}

void ApiRequest::PostMirror() {
  rapidjson::Document request;
  const rapidjson::Value* values[kMirrorFieldCount];
  Target target;
  if (!AcceptsChange() ||
      !ReadBody(&request, kMirrorFields, kMirrorFieldCount, "a mirror", values) ||
      !OpenTarget(kActionDoSiteSettings, false, &target)) {
    return;
  }
  FormText form;
  AddKeyFields(form, "MirrorURL", "MirrorPort", values, nullptr);
  if (values[kWeight] != nullptr) {
    form.AddNumber("Weight", values[kWeight]->GetInt());
  } else {
    form.Add("Weight", "1");
  }
  AddDisable(form, values[kMirrorDisabled], false);
  form.Add("SiteURL", target.siteKey);
  form.Add("Add", "Add");
  if (!ApplyChange(kActionDoSiteSettings, form, FormText())) return;
  // The new mirror's key was left in the form.
  const Section& mirror = target.site->GetSection(FormParams().GetParam("MirrorURL").GetText());
  rapidjson::StringBuffer entity;
  MirrorText(mirror, &entity);
  char location[kLocationCapacity];
  LocationOf(target.site->GetName(), mirror.GetName(), location, sizeof location);
  RespondSaved(201, *application_, "mirror", entity, location);
}

void ApiRequest::PatchMirror() {
  rapidjson::Document request;
  const rapidjson::Value* values[kMirrorFieldCount];
  Target target;
  if (!AcceptsChange() ||
      !ReadBody(&request, kMirrorFields, kMirrorFieldCount, "a mirror", values) ||
      !OpenTarget(kActionDoSiteSettings, true, &target)) {
    return;
  }
  const Section* mirror = target.mirror;
  FormText form;
  AddKeyFields(form, "MirrorURL", "MirrorPort", values, mirror->GetName());
  form.AddNumber("Weight", values[kWeight] != nullptr ? values[kWeight]->GetInt()
                                                      : mirror->GetValueList(kWeightList).GetInt());
  AddDisable(form, values[kMirrorDisabled], IsDisabled(*mirror));
  form.Add("SiteURL", target.siteKey);
  form.Add("Set", "Set");
  FormText query;
  query.Add("MirrorURL", target.mirrorKey);
  if (!ApplyChange(kActionDoSiteSettings, form, query)) return;
  const Section& changed = target.site->GetSection(FormParams().GetParam("MirrorURL").GetText());
  rapidjson::StringBuffer entity;
  MirrorText(changed, &entity);
  RespondSaved(200, *application_, "mirror", entity, nullptr);
}

void ApiRequest::DeleteMirror() {
  rapidjson::Document request;
  Target target;
  if (!AcceptsChange() || !ReadBody(&request, nullptr, 0, "a removal", nullptr) ||
      !OpenTarget(kActionDoSiteSettings, true, &target)) {
    return;
  }
  rapidjson::StringBuffer entity;
  MirrorText(*target.mirror, &entity);
  FormText form;
  form.Add("SiteURL", target.siteKey);
  form.Add("Remove", "Remove");
  FormText query;
  query.Add("MirrorURL", target.mirrorKey);
  if (!ApplyChange(kActionDoSiteSettings, form, query)) return;
  RespondSaved(200, *application_, "mirror", entity, nullptr);
}

void ApiRequest::RestoreVersion(long long number) {
  rapidjson::Document request;
  if (!AcceptsChange() || !ReadBody(&request, nullptr, 0, "a restore", nullptr) ||
      OpenForChange(kActionDoRestore) == nullptr) {
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%lld", number);
  FormText form;
  form.Add("Version", text);
  if (!ApplyChange(kActionDoRestore, form, FormText())) return;
  rapidjson::StringBuffer entity;
  JsonWriter json(entity);
  json.Int64(number);
  RespondSaved(200, *application_, "restored", entity, nullptr);
}

}  // namespace corvane
