// The JSON API's changes: the steps every write shares (a JSON body, the
// If-Match check under the exclusive lock, the pages' own submit and its
// outcome), and the general options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "admin/admin_application.h"
#include "admin/api_application.h"
#include "admin/api_json.h"
#include "admin/api_write.h"
#include "admin/cross_site.h"
#include "admin/input_checks.h"
#include "admin/messages.h"
#include "request/cgi_application.h"
#include "request/request_param.h"

namespace corvane {

using namespace api;

namespace {

constexpr char kMsgNotJson[] =
    "A change is sent as JSON, with Content-Type: application/json - nothing was changed.";
constexpr char kMsgNoIfMatch[] =
    "A change must send If-Match with the ETag of the configuration it changes - nothing was "
    "changed.";
constexpr char kMsgStale[] =
    "The configuration has changed since it was read: read it again, with its new ETag - "
    "nothing was changed.";
constexpr char kMsgFieldMissing[] =
    "The field %s is missing: PUT sends all the general options - nothing was changed.";

// True when the If-Match header `header` names `tag`: one of its
// comma-separated tags is it, or it is "*".
bool IfMatches(const char* header, const char* tag) {
  const char* p = header;
  const std::size_t length = std::strlen(tag);
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ',' && *p != ' ' && *p != '\t') ++p;
    const std::size_t size = static_cast<std::size_t>(p - start);
    if (size == 1 && *start == '*') return true;
    if (length > 0 && size == length && std::strncmp(start, tag, size) == 0) return true;
  }
  return false;
}

constexpr BodyField kGeneralFields[] = {
    {"disabled", FieldType::kBoolean},
    {"logFile", FieldType::kText},
    {"allDisabledPage", FieldType::kText},
};
constexpr int kGeneralFieldCount = sizeof kGeneralFields / sizeof kGeneralFields[0];

// Takes the general options out of `request`: all of them, and paths the
// file can hold; false after the problem is answered.
bool TakeGeneralFields(const rapidjson::Document& request, const rapidjson::Value** values) {
  if (!TakeFields(request, kGeneralFields, kGeneralFieldCount, "the general options", values)) {
    return false;
  }
  for (int field = 0; field < kGeneralFieldCount; ++field) {
    if (values[field] == nullptr) {
      RespondProblemWith(400, kMsgFieldMissing, kGeneralFields[field].name,
                         kGeneralFields[field].name);
      return false;
    }
  }
  const char* refusal = CheckPathInput(values[1]->GetString(), PathField::kLogFile);
  const char* refused = kGeneralFields[1].name;
  if (refusal == nullptr) {
    refusal = CheckPathInput(values[2]->GetString(), PathField::kErrorPage);
    refused = kGeneralFields[2].name;
  }
  if (refusal != nullptr) {
    RespondProblem(400, refusal, refused, nullptr);
    return false;
  }
  return true;
}

}  // namespace

bool ApiRequest::AcceptsChange() {
  // A browser marks what another site makes it send (Origin, Referer,
  // Sec-Fetch-Site); a script sends none of them. Refused as on the pages.
  if (IsCrossSite(RequestSourceFromEnvironment())) {
    RespondProblem(403, kMsgCrossSite, nullptr, nullptr);
    return false;
  }
  // Checked before the body is parsed: a form on another site cannot send
  // this type without the browser asking first, and the tool grants no
  // cross-origin access.
  if (!IsJsonBody()) {
    RespondProblem(415, kMsgNotJson, nullptr, nullptr);
    return false;
  }
  ifMatch_ = std::getenv("HTTP_IF_MATCH");
  if (ifMatch_ == nullptr || ifMatch_[0] == '\0') {
    RespondProblem(428, kMsgNoIfMatch, nullptr, nullptr);
    return false;
  }
  return true;
}

AdminApplication* ApiRequest::OpenForChange(int code) {
  // From here on as the pages' submit: the lock held exclusively from
  // before the load until the response is written, so that the version
  // check and the save are one step.
  application_ = new (std::nothrow) AdminApplication(code);
  if (application_ == nullptr || !application_->IsLoaded()) {
    const int error = application_ != nullptr ? application_->ErrorCode() : kErrorConfigNotLoaded;
    RespondProblem(503, FindErrorMessage(error), nullptr, nullptr);
    return nullptr;
  }
  // The tag notices a change made outside the tool since the newest
  // version, so a tag read before such a change is stale.
  TagOf(application_->ConfigPath(), application_->History(), tag_, sizeof tag_);
  if (!IfMatches(ifMatch_, tag_)) {
    RespondProblem(412, kMsgStale, nullptr, nullptr, tag_);
    return nullptr;
  }
  return application_;
}

bool ApiRequest::ApplyChange(int code, const FormText& form, const FormText& query) {
  // The submits read the current keys from these query fields: only the
  // ones built here may stand there, not fields the script's query sent.
  for (const char* name : {"SiteURL", "MirrorURL"}) {
    while (QueryParams().RemoveByName(name) != 0) {
    }
  }
  if (!form.StoreInto(FormParams()) || !query.StoreInto(QueryParams())) {
    RespondProblem(503, kMsgInitFailure, nullptr, nullptr);
    return false;
  }
  switch (application_->ApplyApiChange(code, FormParams(), QueryParams())) {
    case AdminApplication::ApiOutcome::kBusy:
      RespondProblem(503, application_->StatusMessage(), nullptr, nullptr);
      return false;
    case AdminApplication::ApiOutcome::kReadInPart:
      RespondProblem(409, application_->StatusMessage(), nullptr, nullptr);
      return false;
    case AdminApplication::ApiOutcome::kRefused:
      RespondRefusal(application_->StatusMessage());
      return false;
    case AdminApplication::ApiOutcome::kSaved: break;
  }
  return true;
}

void ApiRequest::PutGeneral() {
  rapidjson::Document request;
  const rapidjson::Value* values[kGeneralFieldCount];
  if (!AcceptsChange() || !ReadJsonObject(&request, false) || !TakeGeneralFields(request, values) ||
      OpenForChange(kActionDoGeneral) == nullptr) {
    return;
  }
  FormText form;
  if (values[0]->GetBool()) form.Add("Disable", "ON");
  form.Add("LogFile", values[1]->GetString());
  form.Add("E_AllDisabled_File", values[2]->GetString());
  if (!ApplyChange(kActionDoGeneral, form, FormText())) return;
  rapidjson::StringBuffer general;
  JsonWriter json(general);
  General(json, *application_->Config());
  RespondSaved(200, *application_, "general", general, nullptr);
}

}  // namespace corvane
