// GET /api/v1/me: who the API takes the caller for, and what its role
// lets it change; and the refusal of a caller the roles file does not
// name, before anything else is read.
#include "api/api_application.h"
#include "api/api_json.h"
#include "api/api_write.h"
#include "edit/rights_check.h"

namespace corvane {

using namespace api;

bool ApiRequest::LetIn() {
  const EditResult refusal = RefusalOfEntry(session_.Who());
  if (refusal.Ok()) return true;
  RespondRefused(refusal);
  return false;
}

void ApiRequest::GetMe() {
  const Rights& who = session_.Who();
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key("user");
  if (who.User() != nullptr) {
    Shown(json, who.User());
  } else {
    json.Null();
  }
  json.Key("role");
  json.String(RoleName(who.GetRole()));
  // A broken roles file lets nobody change anything.
  json.Key("mayChange");
  json.Bool(who.MayEdit());
  json.Key("allSites");
  json.Bool(who.AllSites());
  json.Key("patterns");
  json.StartArray();
  for (const std::string& pattern : who.Patterns()) Shown(json, pattern.c_str());
  json.EndArray();
  json.EndObject();
  Respond(200, kJson, body, nullptr, nullptr);
}

}  // namespace corvane
