// The JSON API's changes: the steps every write shares (a JSON body, the
// If-Match check under the exclusive lock, the edit made and saved or its
// refusal answered), and the general options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/api_application.h"
#include "api/api_fields.h"
#include "api/api_json.h"
#include "api/api_write.h"
#include "edit/input_checks.h"
#include "edit/messages.h"
#include "request/cross_site.h"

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

}  // namespace

bool api::TakeGeneralFields(const rapidjson::Value& request, const rapidjson::Value** values) {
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
    session_.AuditRefused(changeAction_, kMsgNoIfMatch);
    RespondProblem(428, kMsgNoIfMatch, nullptr, nullptr);
    return false;
  }
  return true;
}

bool ApiRequest::OpenForChange() {
  // From here on the lock is held exclusively from before the load until
  // the response is written, so that the version check and the save are
  // one step.
  session_.Open(EditSession::Access::kChange);
  if (!session_.IsLoaded()) {
    RespondProblem(503, session_.ErrorMessage(), nullptr, nullptr, nullptr,
                   EditCodeName(EditCode::kNotLoaded));
    return false;
  }
  // The tag notices a change made outside the tool since the newest
  // version, so a tag read before such a change is stale.
  TagOf(session_.Path(), session_.History(), tag_, sizeof tag_);
  if (!IfMatches(ifMatch_, tag_)) {
    session_.AuditRefused(changeAction_, kMsgStale);
    RespondProblem(412, kMsgStale, nullptr, nullptr, tag_);
    return false;
  }
  return true;
}

bool ApiRequest::MakeChange(Edit& edit) {
  const char* action = RecordedActionOf(edit.kind);
  const EditResult result =
      edit.kind == EditKind::kRestore ? session_.Restore(edit.version, nullptr, action)
      : edit.kind == EditKind::kUndo  ? session_.Undo(edit.version, nullptr, action)
                                      : session_.Change(&edit, 1, action);
  if (result.Ok()) return true;
  // The audit line says it as the pages' status does.
  char message[2048];
  result.Format(true, message, sizeof message);
  session_.AuditRefused(action, message);
  RespondRefused(result);
  return false;
}

void ApiRequest::PutGeneral() {
  rapidjson::Document request;
  const rapidjson::Value* values[kGeneralFieldCount];
  if (!AcceptsChange() || !ReadJsonObject(&request, false) || !TakeGeneralFields(request, values) ||
      !OpenForChange()) {
    return;
  }
  Edit edit;
  HeldText storedUrl(nullptr);
  FillEdit(EditKind::kSetGeneral, values, nullptr, nullptr, &edit, &storedUrl);
  if (!MakeChange(edit)) return;
  rapidjson::StringBuffer general;
  JsonWriter json(general);
  General(json, *session_.Config());
  RespondSaved(200, session_, "general", general, nullptr);
}

}  // namespace corvane
