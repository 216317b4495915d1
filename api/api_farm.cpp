// GET /api/v1/farm: the farm's current version and every host's state;
// POST /api/v1/farm/publish and /api/v1/farm/forget: the farm's own
// changes; POST /api/v1/farm/rollout/promote and .../abort: its rollout
// steered.
#include <time.h>

#include "api/api_application.h"
#include "api/api_json.h"
#include "api/api_write.h"
#include "edit/farm_view.h"

namespace corvane {

using namespace api;

namespace {

// The length is passed along, so a value with a NUL inside is written whole. The bytes go out with
// JSON's escapes only, without the ShownText step that ShownMember takes.
void Text(JsonWriter& json, const char* name, const std::string& value) {
  json.Key(name);
  json.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Seconds since the epoch as RFC 3339 in UTC ("" when it cannot be told).
std::string TimeText(long long seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm parts;
  char text[32] = "";
  // A year too large for tm makes gmtime_r return null and leaves the text empty. A time of 0 is
  // not empty: it gives "1970-01-01T00:00:00Z". Even a ten-digit year needs 26 characters, so 32
  // are enough.
  if (gmtime_r(&when, &parts) != nullptr) strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

// Works from the settings alone, without opening the configuration for a change. No farm is a 404;
// every other outcome but kRead is a 503, and both carry the view's own message.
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
  // "version" is present in both cases, so a reader tests it for null; "note" appears only beside
  // a null.
  if (view.holds == FarmView::Holds::kVersion) {
    json.Int64(view.version);
  } else {
    // Nothing the hosts could take, and the way to fill it.
    json.Null();
    Text(json, "note", FarmHoldsMessage(view));
  }
  json.Key("hosts");
  json.StartArray();
  for (const FarmHostView& host : view.hosts) {
    json.StartObject();
    Text(json, "name", host.name);
    json.Key("version");
    json.Int64(host.version);
    Text(json, "state", host.state);
    Text(json, "lastSeen", TimeText(host.lastSeen));
    // "error" is null when there is none, while "exitStatus" is left out when negative. An exit
    // status of 0 is therefore still reported.
    if (host.error.empty()) {
      json.Key("error");
      json.Null();
    } else {
      Text(json, "error", host.error);
    }
    if (host.exitStatus >= 0) {
      json.Key("exitStatus");
      json.Int(host.exitStatus);
    }
    json.EndObject();
  }
  json.EndArray();
  json.Key("rollout");
  // A farm without a rollout still gets the "rollout" key, as null, so that the answer's outer
  // shape stays the same.
  if (!view.hasRollout) {
    json.Null();
  } else {
    const Rollout& rollout = view.rollout;
    json.StartObject();
    json.Key("version");
    json.Int64(rollout.version);
    json.Key("state");
    json.String(RolloutStateText(rollout.state));
    json.Key("waves");
    json.StartArray();
    for (const WaveProgress& wave : rollout.waves) {
      json.StartObject();
      json.Key("wave");
      json.Int(wave.wave);
      json.Key("hosts");
      json.Int(wave.hosts);
      json.Key("applied");
      json.Int(wave.applied);
      json.Key("failed");
      json.Int(wave.failed);
      json.EndObject();
    }
    json.EndArray();
    if (rollout.reason.empty()) {
      json.Key("reason");
      json.Null();
    } else {
      Text(json, "reason", rollout.reason);
    }
    Text(json, "since", TimeText(rollout.since));
    json.EndObject();
  }
  json.EndObject();
  Respond(200, kJson, body, nullptr, nullptr);
}

// The order of the condition matters: the body is read before OpenForChange runs, so a malformed
// request ends before the configuration is opened. After a false nothing is written here, since
// the step that failed has to have answered.
void ApiRequest::PostFarmPublish() {
  rapidjson::Document request;
  if (!AcceptsChange() || !ReadBody(&request, nullptr, 0, "a publish", nullptr) ||
      !OpenForChange()) {
    return;
  }
  const char* action = "FarmPublish";
  const EditResult result = session_.PublishToFarm(action);
  if (!result.Ok()) {
    // The refusal is put into words for the audit before it is answered; RespondRefused takes the
    // result itself, not this text.
    char message[2048];
    result.Format(true, message, sizeof message);
    session_.AuditRefused(action, message);
    RespondRefused(result);
    return;
  }
  rapidjson::StringBuffer entity;
  JsonWriter json(entity);
  // The entity is a bare true, which RespondSaved gets together with the name "published".
  json.Bool(true);
  RespondSaved(200, session_, "published", entity, nullptr);
}

// Unlike a publish, this never calls OpenForChange: the host is forgotten through the settings and
// the caller's rights, and the answer carries no tag.
void ApiRequest::PostFarmForget() {
  static constexpr BodyField kHostField[] = {{"host", FieldType::kText}};
  rapidjson::Document request;
  const rapidjson::Value* values[1] = {};
  if (!AcceptsChange() || !ReadBody(&request, kHostField, 1, "a host to forget", values)) return;
  // A body without "host" leaves values[0] null and is passed on as an empty name, so
  // ForgetFarmHost decides about it.
  const EditResult result =
      ForgetFarmHost(session_.GivenSettings(), session_.Who(),
                     values[0] != nullptr ? values[0]->GetString() : "", "FarmForget");
  if (!result.Ok()) {
    RespondRefused(result);
    return;
  }
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  Text(json, "forgotten", values[0]->GetString());
  json.EndObject();
  Respond(200, kJson, body, nullptr, nullptr);
}

void ApiRequest::PostRolloutPromote() {
  rapidjson::Document request;
  if (!AcceptsChange() || !ReadBody(&request, nullptr, 0, "a promote", nullptr) ||
      !OpenForChange()) {
    return;
  }
  // Filled by PromoteRollout and put into the answer only once the result is Ok.
  long long promoted = 0;
  const EditResult result = session_.PromoteRollout(kPromoteAction, &promoted);
  if (!result.Ok()) {
    char message[2048];
    result.Format(true, message, sizeof message);
    session_.AuditRefused(kPromoteAction, message);
    RespondRefused(result);
    return;
  }
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key("promoted");
  json.Int64(promoted);
  json.EndObject();
  // Nothing of the file changed: the tag stays what it was.
  Respond(200, kJson, body, tag_, nullptr);
}

void ApiRequest::PostRolloutAbort() {
  rapidjson::Document request;
  if (!AcceptsChange() || !ReadBody(&request, nullptr, 0, "an abort", nullptr) ||
      !OpenForChange()) {
    return;
  }
  long long aborted = 0;
  long long restored = 0;
  // Two versions come back: the one aborted and the one restored in its place. Both are read only
  // after the result is Ok.
  const EditResult result = session_.AbortRollout(kAbortAction, &aborted, &restored);
  if (!result.Ok()) {
    char message[2048];
    result.Format(true, message, sizeof message);
    session_.AuditRefused(kAbortAction, message);
    RespondRefused(result);
    return;
  }
  rapidjson::StringBuffer entity;
  JsonWriter json(entity);
  json.StartObject();
  json.Key("aborted");
  json.Int64(aborted);
  json.Key("restored");
  json.Int64(restored);
  json.EndObject();
  // An abort answers through RespondSaved, as a publish does, whereas a promote answers with the
  // tag_ it already had.
  RespondSaved(200, session_, "rollback", entity, nullptr);
}

}  // namespace corvane
