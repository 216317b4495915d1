/*
 * Takes a JSON write from request body to answer. ReadBody parses the body and sorts its members
 * into an array of value pointers; these point into the parsed document, which must outlive them.
 * The readers answer the problem themselves before they return false, so a caller then only has to
 * stop. FormText encodes values as a form and passes it through the request reader's item parser
 * into a parameter list. The outcome is answered from a refusal message looked up in a table, or
 * as the saved entity with its version, note and ETag.
 */
#include "admin/api_write.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <rapidjson/error/en.h>

#include "admin/admin_application.h"
#include "admin/messages.h"
#include "base/text_functions.h"
#include "history/version_store.h"
#include "request/request_param.h"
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
constexpr char kMsgUnknownField[] = "There is no such field in %s: %.200s";
constexpr char kMsgFieldTwice[] = "The field %s is given twice!";
constexpr char kMsgNotBoolean[] = "The field %s must be true or false!";
constexpr char kMsgNotText[] = "The field %s must be a text without zero characters!";
constexpr char kMsgNotWholeNumber[] = "The field %s must be a whole number!";

// The status and field of each refusal of the pages' submits. A message
// with texts put in matches up to its first "%".
struct RefusalRow {
  const char* message;
  int status;
  const char* field;
};
// Searched from the top and the first match wins, so a row whose text before "%" also begins
// another message must stand below that one. A null field marks a refusal that is about no single
// field.
constexpr RefusalRow kRefusals[] = {
    {kMsgEmptySiteUrl, 400, "url"},         {kMsgEmptyMirrorUrl, 400, "url"},
    {kMsgPortNotNumber, 400, "port"},       {kMsgColonInUrl, 400, "url"},
    {kMsgSemicolonInUrl, 400, "url"},       {kMsgLineBreakInUrl, 400, "url"},
    {kMsgBadKeyCharacter, 400, "url"},      {kMsgLeadingBlank, 400, "url"},
    {kMsgKeyTooLong, 400, "url"},           {kMsgBadHostName, 400, "url"},
    {kMsgNameHeldBySetting, 400, "url"},    {kMsgSiteExists, 409, "url"},
    {kMsgMirrorExists, 409, "url"},         {kMsgMirrorUrlExists, 409, "url"},
    {kMsgNoSuchSite, 404, "site"},          {kMsgNoSuchMirror, 404, "mirror"},
    {kMsgNoSuchVersion, 404, nullptr},      {kMsgHistoryOff, 404, nullptr},
    {kMsgNotSavedReadInPart, 409, nullptr}, {kMsgConfigBusy, 503, nullptr},
    {kMsgConfigNotLockable, 503, nullptr},  {kMsgSaveEditedMeanwhile, 409, nullptr},
};

// A format "No site %s here" matches whatever starts with its first 8 characters, "No site "; one
// without "%" must match whole. A format that began with "%" would match every message.
bool MatchesMessage(const char* message, const char* format) {
  const char* percent = std::strchr(format, '%');
  if (percent == nullptr) return std::strcmp(message, format) == 0;
  return std::strncmp(message, format, static_cast<std::size_t>(percent - format)) == 0;
}

}  // namespace

bool IsJsonBody() {
  const char* type = std::getenv("CONTENT_TYPE");
  if (type == nullptr) return false;
  const std::size_t length = sizeof kJson - 1;
  // The character after the type must end it: "application/json; charset=utf-8" is taken,
  // "application/jsonp" is not. It is read only once the prefix has matched, so the read stays
  // inside the string.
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
    // A cut body passes here as well; ReadJsonObject refuses it.
    default: return true;
  }
}

bool ReadJsonObject(rapidjson::Document* request, bool emptyAllowed) {
  if (!BodyKept()) return false;
  // Must come before the empty case, or a body cut down to nothing would pass as an empty object
  // when emptyAllowed is set.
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
  // Text left over after the first JSON value is an error here too, as is malformed UTF-8.
  if (request->HasParseError()) {
    char detail[256];
    std::snprintf(detail, sizeof detail, kMsgNotJsonText,
                  rapidjson::GetParseError_En(request->GetParseError()), request->GetErrorOffset());
    RespondProblem(400, detail, nullptr, nullptr);
    return false;
  }
  // An array or a bare number also gets this far; TakeFields does the object check.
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
  // Null doubles as the "not given yet" mark in the loop below, so the slots must be cleared
  // first. After a refusal some of them may already be filled.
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
    // The parser keeps repeated members, so for {"port":80,"port":81} the second one finds its
    // slot taken.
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
        // 80 passes; 80.0, "80" and 2147483648 do not.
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
  // The second call runs only if the first succeeded, so at most one problem is answered.
  return ReadJsonObject(request, count == 0) && TakeFields(*request, fields, count, entity, values);
}

FormText::~FormText() { ReleaseText(text_); }

void FormText::Add(const char* name, const char* value) {
  const char* text = value != nullptr ? value : "";
  // Worst case: three characters a byte, plus "&", "=" and the terminator. Adding "url" with "a.b"
  // to an empty form needs 3 * (3 + 3) + 3 = 21 and allocates 42; it uses 19, so "port" with "80"
  // then needs 19 + 18 + 3 = 40 and fits without growing.
  const std::size_t needed = used_ + 3 * (std::strlen(name) + std::strlen(text)) + 3;
  // A failure sticks: later fields are dropped and StoreInto refuses, so a form with a field
  // missing is never stored.
  if (failed_) return;
  if (needed > size_) {
    const std::size_t size = needed * 2;
    char* grown = AllocateText(size);
    if (grown == nullptr) {
      failed_ = true;
      return;
    }
    if (text_ != nullptr) std::memcpy(grown, text_, used_);
    ReleaseText(text_);
    text_ = grown;
    size_ = size;
  }
  if (used_ > 0) text_[used_++] = '&';
  Encode(name);
  text_[used_++] = '=';
  Encode(text);
  // Not counted in used_, so the next field's "&" overwrites it.
  text_[used_] = '\0';
}

void FormText::Encode(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  // Every byte is encoded, letters too, so a "&" or "=" in a value cannot be read as a separator.
  // The bytes must be unsigned, or those above 0x7F could give a negative index into kHex.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    text_[used_++] = '%';
    text_[used_++] = kHex[*p >> 4];
    text_[used_++] = kHex[*p & 0xF];
  }
}

void FormText::AddNumber(const char* name, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  Add(name, text);
}

bool FormText::StoreInto(RequestParamList& list) const {
  if (failed_) return false;
  TextSource source(text_ != nullptr ? text_ : "");
  ItemReader reader(source, kFormSeparator);
  StoreItems(reader, list, 0);
  return true;
}

char* PlainMessage(const char* message) {
  static const struct {
    const char* entity;
    char plain;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  char* plain = DuplicateText(message != nullptr ? message : "");
  if (plain == nullptr) return nullptr;
  char* out = plain;
  // Rewrites the copy in place, which works because each entity is longer than its character, so
  // out never passes p. One pass only: "&amp;lt;" becomes "&lt;", not "<".
  for (const char* p = plain; *p != '\0';) {
    bool replaced = false;
    for (const auto& row : kEntities) {
      const std::size_t length = std::strlen(row.entity);
      if (std::strncmp(p, row.entity, length) == 0) {
        *out++ = row.plain;
        p += length;
        replaced = true;
        break;
      }
    }
    if (!replaced) *out++ = *p++;
  }
  *out = '\0';
  return plain;
}

void RespondRefusal(const char* message) {
  // Stands for any message that no row matches.
  int status = 500;
  const char* field = nullptr;
  for (const RefusalRow& row : kRefusals) {
    if (MatchesMessage(message, row.message)) {
      status = row.status;
      field = row.field;
      break;
    }
  }
  // Unescaped only after the lookup, which compares the message as the pages word it. Without
  // memory the escaped text is sent instead.
  char* plain = PlainMessage(message);
  RespondProblem(status, plain != nullptr ? plain : message, field, nullptr);
  ReleaseText(plain);
}

void RespondSaved(int status, const AdminApplication& application, const char* member,
                  const rapidjson::StringBuffer& entity, const char* location) {
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key(member);
  // Copied in unparsed, so the entity must already be one complete JSON value.
  json.RawValue(entity.GetString(), entity.GetSize(), rapidjson::kObjectType);
  json.Key("version");
  // Without a history, or with a negative newest version, "version" is written as null.
  const long long newest = application.History() != nullptr ? application.History()->Newest() : -1;
  if (newest >= 0) {
    json.Int64(newest);
  } else {
    json.Null();
  }
  if (application.HistoryNote()[0] != '\0') {
    char* note = PlainMessage(application.HistoryNote());
    ShownMember(json, "note", note != nullptr ? note : application.HistoryNote());
    ReleaseText(note);
  }
  json.EndObject();
  char tag[64];
  // Worked out at this point, so the change must be saved before this function is called.
  TagOf(application.ConfigPath(), application.History(), tag, sizeof tag);
  Respond(status, kJson, body, tag, nullptr, location);
}

// The writer appends, so the buffer must come in empty for RespondSaved to take it as an entity.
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
