#include "api/api_json.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "edit/host_names.h"
#include "edit/schema.h"
#include "edit/shown_text.h"
#include "config/section.h"
#include "config/value_list.h"
#include "history/version_store.h"
#include "request/output.h"
#include "request/response_headers.h"
#include "base/text_functions.h"

namespace corvane {
namespace api {

namespace {

// The lines passed over when the configuration was read (NoteReadInPart).
int linesNotReadNoted = 0;
// Seconds after which a refused request may be sent again (0: none said).
int retryAfterNoted = 0;
// The operation of a batch that a problem is about (-1: none).
int operationNoted = -1;

// The response's status line text for each status the API answers.
const char* StatusText(int status) {
  switch (status) {
    case 200: return "200 OK";
    case 201: return "201 Created";
    case 400: return "400 Bad Request";
    case 403: return "403 Forbidden";
    case 404: return "404 Not Found";
    case 405: return "405 Method Not Allowed";
    case 409: return "409 Conflict";
    case 412: return "412 Precondition Failed";
    case 413: return "413 Content Too Large";
    case 415: return "415 Unsupported Media Type";
    case 428: return "428 Precondition Required";
    case 503: return "503 Service Unavailable";
    default: return "500 Internal Server Error";
  }
}

void Flag(JsonWriter& json, const char* name, const Section& section, const char* list) {
  json.Key(name);
  json.Bool(section.GetValueList(list).GetInt() != 0);
}

// "url", "unicode" (when its host has a Unicode form) and "port" of a key.
void KeyParts(JsonWriter& json, const char* key) {
  char* url = GetKeyUrl(key);
  char* port = GetKeyPort(key);
  ShownMember(json, "url", url);
  char* unicode = url != nullptr ? UnicodeHostUrl(url) : nullptr;
  if (unicode != nullptr) ShownMember(json, "unicode", unicode);
  json.Key("port");
  json.Int(ReadPort(port));
  ReleaseText(unicode);
  ReleaseText(port);
  ReleaseText(url);
}

// A 64-bit digest of the file's bytes: the tag of a configuration without
// versions. Eight bytes a step, so that a file of tens of megabytes costs
// little beside its load; it tells contents apart, no more (whoever could
// choose colliding contents could write the file anyway). False when the
// file cannot be read.
bool FileDigest(const char* path, std::uint64_t* digest) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  std::uint64_t hash = 0x6A09E667F3BCC909ULL;
  std::uint64_t total = 0;
  static unsigned char chunk[1 << 16];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) {
    // Whole words: the last one of a read is filled up with zeros, and the
    // length goes in at the end. A regular file's reads fill the chunk but
    // the last; a read cut short elsewhere could only make a digest differ,
    // which asks the script to read again, never lets a stale tag through.
    const std::size_t size = static_cast<std::size_t>(n);
    std::memset(chunk + size, 0, (8 - size % 8) % 8);
    for (std::size_t at = 0; at < size; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, chunk + at, sizeof word);
      hash = (hash ^ word) * kMultiplier;
      hash ^= hash >> 29;
    }
    total += size;
  }
  close(fd);
  hash = (hash ^ total) * kMultiplier;
  *digest = hash ^ (hash >> 32);
  return n == 0;
}

}  // namespace

bool IsHead() {
  const char* method = std::getenv("REQUEST_METHOD");
  return method != nullptr && std::strcmp(method, "HEAD") == 0;
}
void NoteReadInPart(int linesNotRead) { linesNotReadNoted = linesNotRead; }

void NoteRetryAfter(int seconds) { retryAfterNoted = seconds; }

void NoteOperation(int index) { operationNoted = index; }

void Respond(int status, const char* type, const rapidjson::StringBuffer& body, const char* tag,
             const char* allow, const char* location) {
  WriteFormat("Content-Type: %s\n", type);
  if (status != 200) WriteFormat("Status: %s\n", StatusText(status));
  if (allow != nullptr) WriteFormat("Allow: %s\n", allow);
  if (tag != nullptr && tag[0] != '\0') WriteFormat("ETag: %s\n", tag);
  if (location != nullptr) WriteFormat("Location: %s\n", location);
  if (linesNotReadNoted > 0) WriteFormat("Corvane-Read-In-Part: %d\n", linesNotReadNoted);
  if (retryAfterNoted > 0) WriteFormat("Retry-After: %d\n", retryAfterNoted);
  // A script must see the file as it is, not a copy a cache kept.
  WriteText("Cache-Control: no-cache\n");
  WriteText(kProtectiveHeaders);
  WriteText("\n");
  if (!IsHead()) WriteTextPart(body.GetString(), body.GetSize());
}

void Shown(JsonWriter& json, const char* stored) {
  char* shown = ShownText(stored);
  json.String(shown != nullptr ? shown : "");
  ReleaseText(shown);
}

void ShownMember(JsonWriter& json, const char* name, const char* stored) {
  json.Key(name);
  Shown(json, stored);
}

void RespondProblem(int status, const char* detail, const char* field, const char* allow,
                    const char* tag, const char* code) {
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key("type");
  json.String("about:blank");
  json.Key("title");
  json.String(StatusText(status) + 4);
  json.Key("status");
  json.Int(status);
  ShownMember(json, "detail", detail);
  if (field != nullptr) ShownMember(json, "field", field);
  if (code != nullptr) ShownMember(json, "code", code);
  if (operationNoted >= 0) {
    json.Key("operation");
    json.Int(operationNoted);
  }
  json.EndObject();
  Respond(status, kProblemJson, body, tag, allow);
}

void RespondProblemWith(int status, const char* format, const char* text, const char* field) {
  char detail[600];
  std::snprintf(detail, sizeof detail, format, text);
  RespondProblem(status, detail, field, nullptr);
}
void Mirror(JsonWriter& json, const Section& mirror) {
  json.StartObject();
  ShownMember(json, "key", mirror.GetName());
  KeyParts(json, mirror.GetName());
  json.Key("weight");
  json.Int(mirror.GetValueList(kWeightList).GetInt());
  Flag(json, "disabled", mirror, kDisableList);
  Flag(json, "responding", mirror, kRespondingList);
  json.EndObject();
}

void Site(JsonWriter& json, const Section& site) {
  json.StartObject();
  ShownMember(json, "key", site.GetName());
  KeyParts(json, site.GetName());
  Flag(json, "disabled", site, kDisableList);
  json.Key("mirrors");
  json.StartArray();
  const int count = site.GetCount();
  for (int i = 1; i <= count; ++i) {
    const Section& mirror = site.GetSectionAt(i);
    if (!mirror.IsNull()) Mirror(json, mirror);
  }
  json.EndArray();
  json.EndObject();
}

void StartPage(JsonWriter& json, long long offset, long long limit) {
  json.StartObject();
  json.Key("offset");
  json.Int64(offset);
  json.Key("limit");
  json.Int64(limit);
}

void General(JsonWriter& json, const Section& config) {
  const Section& main = config.GetSection(kMainSection);
  json.StartObject();
  Flag(json, "disabled", main, kDisableList);
  ShownMember(json, "logFile", main.GetValueList(kLogList).GetString());
  ShownMember(json, "allDisabledPage", main.GetValueList(kAllDisabledList).GetString());
  json.EndObject();
}
void ChangeItems::Take(const Change& change) {
  static const char* const kSubjects[] = {"general", "site", "mirror", "other"};
  static const char* const kKinds[] = {"added",      "removed",      "renamed",
                                       "valueAdded", "valueRemoved", "valueChanged"};
  json_.StartObject();
  json_.Key("subject");
  json_.String(kSubjects[static_cast<int>(change.subject)]);
  json_.Key("kind");
  json_.String(kKinds[static_cast<int>(change.kind)]);
  Optional("site", change.subject == ChangeSubject::kMirror ? change.site : nullptr);
  const bool named =
      change.subject == ChangeSubject::kSite || change.subject == ChangeSubject::kMirror;
  Optional("name", named ? change.name : nullptr);
  Optional("oldName", change.oldName);
  Optional("path", change.subject == ChangeSubject::kOther ? change.path : nullptr);
  Optional("value", change.value);
  Optional("old", change.oldText);
  Optional("new", change.newText);
  if (change.subject == ChangeSubject::kSite &&
      (change.kind == ChangeKind::kAdded || change.kind == ChangeKind::kRemoved)) {
    json_.Key("mirrors");
    json_.Int(change.mirrors);
  }
  json_.EndObject();
}

void ChangeItems::Optional(const char* name, const char* text) {
  if (text != nullptr && text[0] != '\0') ShownMember(json_, name, text);
}

void TagOf(const char* path, const VersionStore* history, char* tag, std::size_t size) {
  const long long newest = history != nullptr ? history->Newest() : -1;
  std::uint64_t digest = 0;
  tag[0] = '\0';
  if (newest >= 0 && history->NewestHoldsFile()) {
    std::snprintf(tag, size, "\"v%lld\"", newest);
  } else if (newest >= 0 && FileDigest(path, &digest)) {
    // Changed outside the tool since the newest version: the version's tag
    // no longer names what the file holds, until a save records the change.
    std::snprintf(tag, size, "\"v%lld+c%016llx\"", newest, static_cast<unsigned long long>(digest));
  } else if (newest < 0 && FileDigest(path, &digest)) {
    std::snprintf(tag, size, "\"c%016llx\"", static_cast<unsigned long long>(digest));
  }
}

}  // namespace api
}  // namespace corvane
