// What the JSON API's writes share: the request body read as one JSON
// object, its fields taken by name and type, and the answers of a change,
// saved or refused.
#ifndef CORVANE_API_API_WRITE_H_
#define CORVANE_API_API_WRITE_H_

#include <cstddef>

#include <rapidjson/document.h>

#include "api/api_json.h"
#include "edit/edit_result.h"
#include "request/request_body.h"

namespace corvane {

class EditSession;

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

// The status that answers a change's outcome `code` (one table).
int StatusOf(EditCode code);
// The problem that answers a refused change: the status of its code, its
// message plain, the field it concerns; a busy lock says when to ask again.
void RespondRefused(const EditResult& result);
// Answers a saved change, after the command after saving has run: `status`, and an object of `member` (the JSON
// text `entity`), the new version ("version", null when not recorded)
// and the pages' note after it ("note", when there is one); the new ETag,
// and `location` when not null.
void RespondSaved(int status, EditSession& session, const char* member,
                  const rapidjson::StringBuffer& entity, const char* location);

// The JSON text of a site or mirror, into `out`.
void SiteText(const Section& site, rapidjson::StringBuffer* out);
void MirrorText(const Section& mirror, rapidjson::StringBuffer* out);

}  // namespace api
}  // namespace corvane

#endif  // CORVANE_API_API_WRITE_H_
