// What the JSON API's writes share: the request body read as one JSON
// object, its fields taken by name and type, the form that the pages' own
// submit reads built from them, and the answer of a saved change.
#ifndef CORVANE_ADMIN_API_WRITE_H_
#define CORVANE_ADMIN_API_WRITE_H_

#include <cstddef>

#include <rapidjson/document.h>

#include "admin/api_json.h"
#include "request/request_body.h"

namespace corvane {

class AdminApplication;
class RequestParamList;

namespace api {

// The largest request body taken, the program's one limit.
constexpr int kMostBody = kMostRequestBody;

// True when the request body read (ReadRequestBody) was kept; false after
// the problem is answered: 413 for a body over kMostBody, 503 when there
// was no memory for it.
bool BodyKept();

// True when CONTENT_TYPE is application/json, parameters aside.
bool IsJsonBody();

// Takes the request body read (ReadRequestBody) as one JSON object into `request`; an empty body reads as an empty object when
// `emptyAllowed`. False after the problem is answered (413, 400).
bool ReadJsonObject(rapidjson::Document* request, bool emptyAllowed);

// How a field of a body is typed.
enum class FieldType {
  kBoolean,      // true or false
  kText,         // a string without zero characters
  kWholeNumber,  // an integer that fits 32 bits
};
struct BodyField {
  const char* name;
  FieldType type;
};

// Takes the members of `body` by `fields` into `values` (one slot a field,
// null for a field not given): every member a field, each once and of its
// type. False after the 400 problem that names the field is answered;
// `entity` names what the body describes ("the general options").
bool TakeFields(const rapidjson::Value& body, const BodyField* fields, int count,
                const char* entity, const rapidjson::Value** values);

// ReadJsonObject, then TakeFields: the body of a change whose `count`
// fields may be given (none: an empty body is taken too).
bool ReadBody(rapidjson::Document* request, const BodyField* fields, int count, const char* entity,
              const rapidjson::Value** values);

// A form as a page's form posts it, the values percent-encoded, stored
// into a request list as the request reader stores a posted one.
class FormText {
 public:
  FormText() = default;
  FormText(const FormText&) = delete;
  FormText& operator=(const FormText&) = delete;
  ~FormText();

  // Adds the field `name` (null value: empty).
  void Add(const char* name, const char* value);
  void AddNumber(const char* name, int value);
  // Stores the fields into `list`; false when memory ran out on the way.
  bool StoreInto(RequestParamList& list) const;

 private:
  // Appends `text` percent-encoded; the room is there.
  void Encode(const char* text);

  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  bool failed_ = false;
};

// A status message of the pages (HTML-escaped texts inside) as plain text:
// a new heap text (ReleaseText), or null when memory runs out.
char* PlainMessage(const char* message);

// The problem that answers a change the pages' submit refused with
// `message`: the status and the field that the message is about.
void RespondRefusal(const char* message);

// Answers a saved change: `status`, and an object of `member` (the JSON
// text `entity`), the new version ("version", null when not recorded)
// and the pages' note after it ("note", when there is one); the new ETag,
// and `location` when not null.
void RespondSaved(int status, const AdminApplication& application, const char* member,
                  const rapidjson::StringBuffer& entity, const char* location);

// The JSON text of a site or mirror, into `out`.
void SiteText(const Section& site, rapidjson::StringBuffer* out);
void MirrorText(const Section& mirror, rapidjson::StringBuffer* out);

}  // namespace api
}  // namespace corvane

#endif  // CORVANE_ADMIN_API_WRITE_H_
