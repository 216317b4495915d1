// The JSON API's shared parts: the response writer, problem details, the
// configuration's entities as JSON, and the entity tag.
#ifndef CORVANE_API_API_JSON_H_
#define CORVANE_API_API_JSON_H_

#include <cstddef>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "history/tree_difference.h"

namespace corvane {

class Section;
class VersionStore;

namespace api {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr char kJson[] = "application/json";
// A version's file: its bytes as they are.
constexpr char kPlainText[] = "text/plain; charset=utf-8";
constexpr char kMsgSiteMissing[] = "The site parameter names the site's key, and it is missing!";
constexpr char kMsgMirrorMissing[] =
    "The mirror parameter names the mirror's key, and it is missing!";
constexpr char kProblemJson[] = "application/problem+json";

// HEAD answers the headers of GET without the body.
bool IsHead();
// Writes the whole response: the header block (`tag`, `allow` and
// `location` when not null or empty; the protective headers), then `body`
// (not for HEAD).
void Respond(int status, const char* type, const rapidjson::StringBuffer& body, const char* tag,
             const char* allow, const char* location = nullptr);
// Every response after this says that the configuration was read only in
// part, `linesNotRead` lines passed over: "Corvane-Read-In-Part: N".
void NoteReadInPart(int linesNotRead);
// Every response after this says that the request may be sent again after
// `seconds`: "Retry-After: N" (a change that found the lock held).
void NoteRetryAfter(int seconds);
// Every problem after this is about operation `index` of a batch (counted
// from 0; -1: none again), and says so in its "operation" member.
void NoteOperation(int index);
// A problem detail (RFC 9457) with the tool's message and the field
// concerned (null: none).
void RespondProblem(int status, const char* detail, const char* field, const char* allow,
                    const char* tag = nullptr, const char* code = nullptr);
// The same with `format` (one %s) filled with `text`.
void RespondProblemWith(int status, const char* format, const char* text, const char* field);

// A text from the configuration or the request as JSON: its shown form,
// which is the text itself when it is UTF-8 (see shown_text.h).
void Shown(JsonWriter& json, const char* stored);
void ShownMember(JsonWriter& json, const char* name, const char* stored);
// Opens a page of a list: the object and its "offset" and "limit".
void StartPage(JsonWriter& json, long long offset, long long limit);
// The general options of `config`, a site with its mirrors.
void General(JsonWriter& json, const Section& config);
void Site(JsonWriter& json, const Section& site);
void Mirror(JsonWriter& json, const Section& mirror);

// The difference of two configurations as the history answers it: each
// change a JSON object, in the order of the history page's rows.
class ChangeItems : public ChangeSink {
 public:
  explicit ChangeItems(JsonWriter& json) : json_(json) {}
  void Take(const Change& change) override;

 private:
  void Optional(const char* name, const char* text);
  JsonWriter& json_;
};

// The entity tag (quotes included) of the configuration file at `path`
// whose history is `history` (null: none), into `tag`: "v" and the newest
// version's number; after a change made outside the tool since that
// version, "v", the number, "+c" and a digest of the file's bytes; with no
// version "c" and the digest; empty when the file cannot be read.
void TagOf(const char* path, const VersionStore* history, char* tag, std::size_t size);

}  // namespace api
}  // namespace corvane

#endif  // CORVANE_API_API_JSON_H_
