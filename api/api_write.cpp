/*
 * Turns the body of a change request into typed JSON values and writes the response once the
 * change is saved or refused. ReadBody parses with ReadJsonObject and then matches members to
 * fields with TakeFields; a false return means a problem has already been sent, so the caller must
 * stop without responding again. The values handed back point into the caller's Document, which
 * must outlive them. RespondRefused takes its status from kStatuses, while RespondSaved reads the
 * tag before it runs the after-save command and collects the notes afterwards.
 */
#include "api/api_write.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <rapidjson/error/en.h>

#include "edit/edit_session.h"
#include "edit/repeated_names.h"
#include "base/text_functions.h"
#include "history/version_store.h"
#include "request/request_reader.h"

namespace corvane {
namespace api {

namespace {

constexpr char kMsgBodyTooLarge[] =
    "The request body may be at most %d bytes - nothing was changed.";
constexpr char kMsgBodyNoMemory[] =
    "There was no memory for the request body - nothing was changed.";
constexpr char kMsgBodyCut[] =
    "The request body is shorter than its Content-Length - nothing was changed.";
constexpr char kMsgNotJsonText[] =
    "The request body is not JSON (%s at byte %zu) - nothing was changed.";
constexpr char kMsgNotObject[] =
    "The request body must be a JSON object of %s - nothing was changed.";
// The client chooses this name's length, so it is capped at 200 bytes to leave room in the
// 400-byte buffer of TakeFields.
constexpr char kMsgUnknownField[] = "There is no such field in %s: %.200s";
constexpr char kMsgFieldTwice[] = "The field %s is given twice!";
constexpr char kMsgNotBoolean[] = "The field %s must be true or false!";
constexpr char kMsgNotText[] = "The field %s must be a text without zero characters!";
constexpr char kMsgNotWholeNumber[] = "The field %s must be a whole number!";

// The status that answers each outcome of a change.
struct StatusRow {
  EditCode code;
  int status;
};
constexpr StatusRow kStatuses[] = {
    {EditCode::kDone, 200},
    {EditCode::kBadInput, 400},
    {EditCode::kTaken, 409},
    {EditCode::kNotFound, 404},
    {EditCode::kNotLoaded, 503},
    {EditCode::kBusy, 503},
    {EditCode::kNotLockable, 503},
    {EditCode::kReadInPart, 409},
    {EditCode::kEditedMeanwhile, 409},
    {EditCode::kLaterChange, 409},
    {EditCode::kFailed, 500},
    {EditCode::kForbidden, 403},
    {EditCode::kFarmUnreachable, 503},
    {EditCode::kFarmMoved, 412},
    {EditCode::kBadSettings, 503},
    {EditCode::kFarmBehind, 503},
    {EditCode::kFarmDamaged, 503},
    {EditCode::kFarmUnknown, 503},
    {EditCode::kFarmRefused, 503},
};
// Compares the lengths of the two tables, so a code added to kEditCodeRows without a row here
// stops the build.
static_assert(sizeof kStatuses / sizeof kStatuses[0] ==
                  sizeof kEditCodeRows / sizeof kEditCodeRows[0],
              "every edit code has its status");

}  // namespace

bool IsJsonBody() {
  const char* type = std::getenv("CONTENT_TYPE");
  if (type == nullptr) return false;
  // Drops the terminating zero that sizeof counts. The character after the match must end the
  // media type: "application/json; charset=utf-8" passes, "application/jsonp" does not.
  const std::size_t length = sizeof kJson - 1;
  return strncasecmp(type, kJson, length) == 0 &&
         (type[length] == '\0' || type[length] == ';' || type[length] == ' ');
}

bool BodyKept() {
  switch (RequestBodyState()) {
    case BodyState::kTooLarge: {
      char detail[128];
      std::snprintf(detail, sizeof detail, kMsgBodyTooLarge, kMostBody);
      RespondProblem(413, detail, nullptr, nullptr);
      return false;
    }
    case BodyState::kNoMemory:
      RespondProblem(503, kMsgBodyNoMemory, nullptr, nullptr);
      return false;
    // A cut body counts as kept here; ReadJsonObject refuses it itself.
    default: return true;
  }
}

bool ReadJsonObject(rapidjson::Document* request, bool emptyAllowed) {
  if (!BodyKept()) return false;
  // Must come before the empty-body case: if Content-Length says 20 and no byte arrives, the size
  // is 0, and a removal would otherwise go through as if sent with no body.
  if (RequestBodyState() == BodyState::kCut) {
    RespondProblem(400, kMsgBodyCut, nullptr, nullptr);
    return false;
  }
  const char* text = RequestBodyData();
  const std::size_t got = RequestBodySize();
  if (got == 0 && emptyAllowed) {
    request->SetObject();
    return true;
  }
  // Iterative: no nesting, however deep, can exhaust the stack.
  request->Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(text, got);
  if (request->HasParseError()) {
    char detail[256];
    std::snprintf(detail, sizeof detail, kMsgNotJsonText,
                  rapidjson::GetParseError_En(request->GetParseError()), request->GetErrorOffset());
    RespondProblem(400, detail, nullptr, nullptr);
    return false;
  }
  // RapidJSON keeps both members when a name is repeated, so a parse without error does not prove
  // the names unique.
  std::string repeated;
  if (FindRepeatedName(*request, &repeated)) {
    // Texts with a zero byte are cut there for the message.
    RespondProblemWith(400, kMsgFieldTwice, repeated.c_str(), repeated.c_str());
    return false;
  }
  return true;
}

bool TakeFields(const rapidjson::Value& body, const BodyField* fields, int count,
                const char* entity, const rapidjson::Value** values) {
  if (!body.IsObject()) {
    char detail[160];
    std::snprintf(detail, sizeof detail, kMsgNotObject, entity);
    RespondProblem(400, detail, nullptr, nullptr);
    return false;
  }
  // Null means both "not given" for the caller and "not seen yet" for the duplicate check below,
  // so the slots are cleared before the first member is read.
  for (int field = 0; field < count; ++field) values[field] = nullptr;
  for (auto member = body.MemberBegin(); member != body.MemberEnd(); ++member) {
    const char* name = member->name.GetString();
    int field = 0;
    while (field < count && (std::strcmp(name, fields[field].name) != 0 ||
                             member->name.GetStringLength() != std::strlen(fields[field].name))) {
      ++field;
    }
    if (field == count) {
      char detail[400];
      std::snprintf(detail, sizeof detail, kMsgUnknownField, entity, name);
      RespondProblem(400, detail, name, nullptr);
      return false;
    }
    const char* fieldName = fields[field].name;
    if (values[field] != nullptr) {
      RespondProblemWith(400, kMsgFieldTwice, fieldName, fieldName);
      return false;
    }
    const rapidjson::Value& value = member->value;
    const char* wrongType = nullptr;
    switch (fields[field].type) {
      case FieldType::kBoolean:
        if (!value.IsBool()) wrongType = kMsgNotBoolean;
        break;
      case FieldType::kText:
        if (!value.IsString() || std::strlen(value.GetString()) != value.GetStringLength()) {
          wrongType = kMsgNotText;
        }
        break;
      case FieldType::kWholeNumber:
        // IsInt refuses 80.5 and 4294967296 but accepts 65536; narrower ranges, such as a port's,
        // are not checked here.
        if (!value.IsInt()) wrongType = kMsgNotWholeNumber;
        break;
    }
    if (wrongType != nullptr) {
      RespondProblemWith(400, wrongType, fieldName, fieldName);
      return false;
    }
    values[field] = &value;
  }
  return true;
}

bool ReadBody(rapidjson::Document* request, const BodyField* fields, int count, const char* entity,
              const rapidjson::Value** values) {
  // The && keeps TakeFields from sending a second problem after ReadJsonObject has sent one.
  return ReadJsonObject(request, count == 0) && TakeFields(*request, fields, count, entity, values);
}

int StatusOf(EditCode code) {
  for (const StatusRow& row : kStatuses) {
    if (row.code == code) return row.status;
  }
  return 500;
}

void RespondRefused(const EditResult& result) {
  char detail[2048];
  result.Format(false, detail, sizeof detail);
  // A request that found the lock held may simply be sent again.
  if (result.Code() == EditCode::kBusy) NoteRetryAfter(1);
  RespondProblem(StatusOf(result.Code()), detail, result.Field(), nullptr, nullptr,
                 EditCodeName(result.Code()));
}

void RespondSaved(int status, EditSession& session, const char* member,
                  const rapidjson::StringBuffer& entity, const char* location) {
  // The tag of what was saved, taken while the lock still keeps other
  // changes out; the command after saving runs without it.
  char tag[64];
  TagOf(session.Path(), session.History(), tag, sizeof tag);
  // Has to precede FormatNotes below, because a failure of this command is reported in the note.
  session.RunAfterSave();
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key(member);
  // RawValue writes the text unescaped and unchecked, so `entity` must already be one complete
  // JSON object, as SiteText and MirrorText produce.
  json.RawValue(entity.GetString(), entity.GetSize(), rapidjson::kObjectType);
  // The version that records this change; none when the history could not
  // record it (the note says so) or is not kept.
  json.Key("version");
  const long long version = session.Outcome().version;
  if (version >= 0) {
    json.Int64(version);
  } else {
    json.Null();
  }
  // A change that changed nothing is answered as made, and says so.
  if (session.Outcome().unchanged) {
    json.Key("unchanged");
    json.Bool(true);
  }
  char note[4096];
  session.FormatNotes(false, note, sizeof note);
  if (note[0] != '\0') ShownMember(json, "note", note);
  json.EndObject();
  Respond(status, kJson, body, tag, nullptr, location);
}

void SiteText(const Section& site, rapidjson::StringBuffer* out) {
  JsonWriter json(*out);
  Site(json, site);
}

void MirrorText(const Section& mirror, rapidjson::StringBuffer* out) {
  JsonWriter json(*out);
  Mirror(json, mirror);
}

}  // namespace api
}  // namespace corvane
