// GET /api/v1/farm: the farm's current version and every host's state.
#include <time.h>

#include "api/api_application.h"
#include "api/api_json.h"
#include "edit/farm_view.h"

namespace corvane {

using namespace api;

namespace {

void Text(JsonWriter& json, const char* name, const std::string& value) {
  json.Key(name);
  json.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

}  // namespace

void ApiRequest::GetFarm() {
  const FarmView view = ReadFarmView(session_.GivenSettings());
  if (view.outcome != FarmView::Outcome::kRead) {
    RespondProblem(view.outcome == FarmView::Outcome::kNoFarm ? 404 : 503, FarmViewMessage(view),
                   nullptr, nullptr);
    return;
  }
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key("version");
  json.Int64(view.version);
  json.Key("hosts");
  json.StartArray();
  for (const FarmHostView& host : view.hosts) {
    json.StartObject();
    Text(json, "name", host.name);
    json.Key("version");
    json.Int64(host.version);
    Text(json, "state", host.state);
    const time_t when = static_cast<time_t>(host.lastSeen);
    tm parts;
    char seen[32] = "";
    if (gmtime_r(&when, &parts) != nullptr)
      strftime(seen, sizeof seen, "%Y-%m-%dT%H:%M:%SZ", &parts);
    json.Key("lastSeen");
    json.String(seen);
    if (host.error.empty()) {
      json.Key("error");
      json.Null();
    } else {
      Text(json, "error", host.error);
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  Respond(200, kJson, body, nullptr, nullptr);
}

}  // namespace corvane
