#include "admin/api_application.h"

#include <fcntl.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "admin/admin_application.h"
#include "admin/host_names.h"
#include "admin/input_checks.h"
#include "admin/messages.h"
#include "admin/schema.h"
#include "admin/shown_text.h"
#include "admin/site_finder.h"
#include "config/value_list.h"
#include "history/tree_difference.h"
#include "history/version_store.h"
#include "history/version_tree.h"
#include "request/cgi_application.h"
#include "request/output.h"
#include "request/request_param.h"
#include "request/request_reader.h"
#include "request/response_headers.h"
#include "text/text_functions.h"

namespace corvane {

// The OpenAPI document, compiled in from docs/api/openapi.json.
extern const char kOpenApiDocument[];

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr char kJson[] = "application/json";
constexpr char kProblemJson[] = "application/problem+json";
constexpr char kReadMethods[] = "GET, HEAD";
constexpr char kGeneralMethods[] = "GET, HEAD, PUT";

// The largest request body taken: the general options fit many times.
constexpr int kMostBody = 65536;

// Page sizes: a page of sites or versions is bounded, so that a list of
// tens of thousands stays a response a script can take.
constexpr long long kDefaultSitesLimit = 100;
constexpr long long kMostSites = 1000;
constexpr long long kDefaultVersionsLimit = 50;
constexpr long long kMostVersions = 100;

// The API's own messages, beside the pages' ones.
constexpr char kMsgNoSuchResource[] = "There is no such resource in the API: %.400s";
constexpr char kMsgReadOnly[] = "Only GET and HEAD are answered here - nothing was changed.";
constexpr char kMsgMethodNotAllowed[] =
    "Only GET, HEAD and PUT are answered here - nothing was changed.";
constexpr char kMsgNotJson[] =
    "A change is sent as JSON, with Content-Type: application/json - nothing was changed.";
constexpr char kMsgNoIfMatch[] =
    "A change must send If-Match with the ETag of the configuration it changes - nothing was "
    "changed.";
constexpr char kMsgStale[] =
    "The configuration has changed since it was read: read it again, with its new ETag - "
    "nothing was changed.";
constexpr char kMsgBodyTooLarge[] = "The request body may be at most %d bytes - nothing was changed.";
constexpr char kMsgBodyCut[] = "The request body is shorter than its Content-Length - nothing was changed.";
constexpr char kMsgNotJsonText[] = "The request body is not JSON (%s at byte %zu) - nothing was changed.";
constexpr char kMsgNotObject[] =
    "The request body must be a JSON object of the general options - nothing was changed.";
constexpr char kMsgUnknownField[] = "There is no such field in the general options: %.200s";
constexpr char kMsgFieldTwice[] = "The field %s is given twice!";
constexpr char kMsgNotBoolean[] = "The field %s must be true or false!";
constexpr char kMsgNotText[] = "The field %s must be a text without zero characters!";
constexpr char kMsgFieldMissing[] =
    "The field %s is missing: PUT sends all the general options - nothing was changed.";
constexpr char kMsgBadNumber[] = "%s must be a whole number from %lld to %lld!";
constexpr char kMsgSiteMissing[] = "The site parameter names the site's key, and it is missing!";

// The response's status line text for each status the API answers.
const char* StatusText(int status) {
  switch (status) {
    case 200: return "200 OK";
    case 400: return "400 Bad Request";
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

// HEAD answers the headers of GET without the body.
bool IsHead() {
  const char* method = std::getenv("REQUEST_METHOD");
  return method != nullptr && std::strcmp(method, "HEAD") == 0;
}

bool IsRead() {
  const char* method = std::getenv("REQUEST_METHOD");
  return method == nullptr || std::strcmp(method, "GET") == 0 || IsHead();
}

// Writes the whole response: the header block, then `body` (not for HEAD).
void Respond(int status, const char* type, const rapidjson::StringBuffer& body, const char* tag,
             const char* allow) {
  WriteFormat("Content-Type: %s\n", type);
  if (status != 200) WriteFormat("Status: %s\n", StatusText(status));
  if (allow != nullptr) WriteFormat("Allow: %s\n", allow);
  if (tag != nullptr && tag[0] != '\0') WriteFormat("ETag: %s\n", tag);
  // A script must see the file as it is, not a copy a cache kept.
  WriteText("Cache-Control: no-cache\n");
  WriteText(kProtectiveHeaders);
  WriteText("\n");
  if (!IsHead()) WriteTextPart(body.GetString(), body.GetSize());
}

// A text from the configuration or the request as JSON: its shown form,
// which is the text itself when it is UTF-8 (see shown_text.h).
void Shown(JsonWriter& json, const char* stored) {
  char* shown = ShownText(stored);
  json.String(shown != nullptr ? shown : "");
  ReleaseText(shown);
}

void ShownMember(JsonWriter& json, const char* name, const char* stored) {
  json.Key(name);
  Shown(json, stored);
}

// A problem detail (RFC 9457) with the tool's message and the field
// concerned (null: none).
void RespondProblem(int status, const char* detail, const char* field, const char* allow,
                    const char* tag = nullptr) {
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
  json.EndObject();
  Respond(status, kProblemJson, body, tag, allow);
}

// The same with `format` (one %s) filled with `text`.
void RespondProblemWith(int status, const char* format, const char* text, const char* field) {
  char detail[600];
  std::snprintf(detail, sizeof detail, format, text);
  RespondProblem(status, detail, field, nullptr);
}

// A whole number from 0 (digits only, at most 15), or -1.
long long WholeNumber(const char* text) {
  if (text == nullptr || text[0] == '\0' || std::strlen(text) > 15) return -1;
  long long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
  }
  return value;
}

// The query parameter `name` as a number from `least` to `most`, or
// `absent` when it is not given; -1 after answering the problem.
long long QueryNumber(const char* name, long long least, long long most, long long absent) {
  const char* text = QueryParams().GetParam(name).GetText();
  if (text[0] == '\0') return absent;
  const long long value = WholeNumber(text);
  if (value >= least && value <= most) return value;
  char detail[160];
  std::snprintf(detail, sizeof detail, kMsgBadNumber, name, least, most);
  RespondProblem(400, detail, name, nullptr);
  return -1;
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

void General(JsonWriter& json, const Section& config) {
  const Section& main = config.GetSection(kMainSection);
  json.StartObject();
  Flag(json, "disabled", main, kDisableList);
  ShownMember(json, "logFile", main.GetValueList(kLogList).GetString());
  ShownMember(json, "allDisabledPage", main.GetValueList(kAllDisabledList).GetString());
  json.EndObject();
}

void Time(JsonWriter& json, long long seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm parts;
  char text[32] = "";
  if (gmtime_r(&when, &parts) != nullptr) strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  json.Key("time");
  json.String(text);
}

void Version(JsonWriter& json, const VersionInfo& info) {
  json.Key("number");
  json.Int64(info.number);
  Time(json, info.time);
  ShownMember(json, "user", info.user);
  ShownMember(json, "address", info.address);
  ShownMember(json, "action", info.action);
  ShownMember(json, "summary", info.summary);
}

// The difference of two versions as JSON objects, in the order of the
// history page's rows.
class ChangeItems : public ChangeSink {
 public:
  explicit ChangeItems(JsonWriter& json) : json_(json) {}
  void Take(const Change& change) override {
    static const char* const kSubjects[] = {"general", "site", "mirror", "other"};
    static const char* const kKinds[] = {"added",      "removed",      "renamed",
                                         "valueAdded", "valueRemoved", "valueChanged"};
    json_.StartObject();
    json_.Key("subject");
    json_.String(kSubjects[static_cast<int>(change.subject)]);
    json_.Key("kind");
    json_.String(kKinds[static_cast<int>(change.kind)]);
    Optional("site", change.subject == ChangeSubject::kMirror ? change.site : nullptr);
    const bool named = change.subject == ChangeSubject::kSite || change.subject == ChangeSubject::kMirror;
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

 private:
  void Optional(const char* name, const char* text) {
    if (text != nullptr && text[0] != '\0') ShownMember(json_, name, text);
  }
  JsonWriter& json_;
};

// The tree of version `number` (-1: an empty configuration), or null.
Section* TreeOf(const VersionStore& history, long long number) {
  if (number < 0) return new (std::nothrow) Section("");
  VersionContent content;
  if (!history.ReadContent(number, &content)) return nullptr;
  return ReadVersionTree(content.Data(), content.Size());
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

// The entity tag (quotes included) of the configuration file at `path`
// whose history is `history` (null: none), into `tag`; empty when the
// file cannot be read.
void TagOf(const char* path, const VersionStore* history, char* tag, std::size_t size) {
  const long long newest = history != nullptr ? history->Newest() : -1;
  std::uint64_t digest = 0;
  tag[0] = '\0';
  if (newest >= 0) {
    std::snprintf(tag, size, "\"v%lld\"", newest);
  } else if (FileDigest(path, &digest)) {
    std::snprintf(tag, size, "\"c%016llx\"", static_cast<unsigned long long>(digest));
  }
}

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

// True when CONTENT_TYPE is application/json, parameters aside.
bool IsJsonBody() {
  const char* type = std::getenv("CONTENT_TYPE");
  if (type == nullptr) return false;
  const std::size_t length = sizeof kJson - 1;
  return strncasecmp(type, kJson, length) == 0 &&
         (type[length] == '\0' || type[length] == ';' || type[length] == ' ');
}

// Appends `text` to `form` as a form field's value, percent-encoded.
void AppendFormValue(char* form, std::size_t size, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::size_t used = std::strlen(form);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p != '\0' && used + 4 < size; ++p) {
    form[used++] = '%';
    form[used++] = kHex[*p >> 4];
    form[used++] = kHex[*p & 0xF];
  }
  form[used] = '\0';
}

}  // namespace

bool IsApiPath(const char* pathInfo) {
  return pathInfo != nullptr && std::strncmp(pathInfo, kApiPrefix, sizeof kApiPrefix - 1) == 0;
}

ApiRequest::~ApiRequest() {
  delete application_;
  delete history_;
  delete config_;
  ReleaseText(path_);
}

int ApiRequest::Run() {
  TextSource queryText(std::getenv("QUERY_STRING"));
  ItemReader queryReader(queryText, kFormSeparator);
  StoreItems(queryReader, QueryParams(), 0);

  const char* pathInfo = std::getenv("PATH_INFO");
  const char* resource = pathInfo + sizeof kApiPrefix - 1;
  const bool isVersion = std::strncmp(resource, "history/", 8) == 0;
  const bool general = std::strcmp(resource, "general") == 0;
  const bool known = general || std::strcmp(resource, "config") == 0 ||
                     std::strcmp(resource, "sites") == 0 ||
                     std::strcmp(resource, "site") == 0 ||
                     std::strcmp(resource, "history") == 0 ||
                     std::strcmp(resource, "openapi.json") == 0 ||
                     (isVersion && WholeNumber(resource + 8) >= 0);
  if (!known) {
    char detail[600];
    std::snprintf(detail, sizeof detail, kMsgNoSuchResource, pathInfo);
    RespondProblem(404, detail, nullptr, nullptr);
    return 0;
  }
  const char* method = std::getenv("REQUEST_METHOD");
  if (general && method != nullptr && std::strcmp(method, "PUT") == 0) {
    PutGeneral();
    return 0;
  }
  if (!IsRead()) {
    if (general) {
      RespondProblem(405, kMsgMethodNotAllowed, nullptr, kGeneralMethods);
    } else {
      RespondProblem(405, kMsgReadOnly, nullptr, kReadMethods);
    }
    return 0;
  }
  if (std::strcmp(resource, "openapi.json") == 0) {
    rapidjson::StringBuffer body;
    body.Reserve(std::strlen(kOpenApiDocument));
    const std::size_t length = std::strlen(kOpenApiDocument);
    std::memcpy(body.Push(length), kOpenApiDocument, length);
    Respond(200, kJson, body, nullptr, nullptr);
    return 0;
  }
  if (!Load()) return 0;
  if (general) {
    GetGeneral();
  } else if (std::strcmp(resource, "config") == 0) {
    GetConfig();
  } else if (std::strcmp(resource, "sites") == 0) {
    GetSites();
  } else if (std::strcmp(resource, "site") == 0) {
    GetSite();
  } else if (std::strcmp(resource, "history") == 0) {
    GetHistory();
  } else {
    GetVersion(resource + 8);
  }
  return 0;
}

bool ApiRequest::Load() {
  path_ = AdminApplication::ReadConfigPath();
  if (path_ == nullptr) {
    RespondProblem(503, FindErrorMessage(kErrorNoRegistry), nullptr, nullptr);
    return false;
  }
  // As a page does: a reader that cannot have the lock reads anyway, since
  // a save replaces the file whole.
  lock_.Acquire(path_, false);
  history_ = new (std::nothrow) VersionStore(path_, HistoryLimits::FromEnvironment());
  config_ = new (std::nothrow) Section(kBoundToFile, path_, 1);
  if (config_ == nullptr || config_->Load() == 0) {
    RespondProblem(503, FindErrorMessage(kErrorConfigNotLoaded), nullptr, nullptr);
    return false;
  }
  TagOf(path_, history_, tag_, sizeof tag_);
  return true;
}

void ApiRequest::GetConfig() {
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key("general");
  General(json, *config_);
  json.Key("sites");
  json.StartArray();
  const Section& sites = config_->GetSection(kSiteListSection);
  const int count = sites.GetCount();
  for (int i = 1; i <= count; ++i) {
    const Section& site = sites.GetSectionAt(i);
    if (!site.IsNull()) Site(json, site);
  }
  json.EndArray();
  json.EndObject();
  Respond(200, kJson, body, tag_, nullptr);
}

void ApiRequest::GetSites() {
  const long long offset = QueryNumber("offset", 0, 1000000000, 0);
  if (offset < 0) return;
  const long long limit = QueryNumber("limit", 1, kMostSites, kDefaultSitesLimit);
  if (limit < 0) return;
  const char* find = QueryParams().GetParam("find").GetText();
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key("offset");
  json.Int64(offset);
  json.Key("limit");
  json.Int64(limit);
  json.Key("sites");
  json.StartArray();
  long long matches = 0;
  const Section& sites = config_->GetSection(kSiteListSection);
  const int count = sites.GetCount();
  for (int i = 1; i <= count; ++i) {
    const Section& site = sites.GetSectionAt(i);
    if (site.IsNull() || !ContainsNoCase(site.GetName(), find)) continue;
    if (matches >= offset && matches < offset + limit) Site(json, site);
    ++matches;
  }
  json.EndArray();
  json.Key("total");
  json.Int64(matches);
  json.EndObject();
  Respond(200, kJson, body, tag_, nullptr);
}

void ApiRequest::GetSite() {
  const char* key = QueryParams().GetParam("site").GetText();
  if (key[0] == '\0') {
    RespondProblem(400, kMsgSiteMissing, "site", nullptr);
    return;
  }
  const Section& site = ShownChild(config_->GetSection(kSiteListSection), key);
  if (site.IsNull()) {
    RespondProblem(404, kMsgNoSuchSite, "site", nullptr);
    return;
  }
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  Site(json, site);
  Respond(200, kJson, body, tag_, nullptr);
}

void ApiRequest::GetHistory() {
  if (history_ == nullptr || !history_->IsOn()) {
    RespondProblem(404, kMsgHistoryOff, nullptr, nullptr);
    return;
  }
  const long long offset = QueryNumber("offset", 0, 1000000000, 0);
  if (offset < 0) return;
  const long long limit = QueryNumber("limit", 1, kMostVersions, kDefaultVersionsLimit);
  if (limit < 0) return;
  VersionInfo* versions = new (std::nothrow) VersionInfo[kMostVersions];
  const int total = history_->Count();
  const int listed = versions == nullptr || offset >= total
                         ? 0
                         : history_->List(static_cast<int>(offset), versions,
                                          static_cast<int>(limit));
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key("offset");
  json.Int64(offset);
  json.Key("limit");
  json.Int64(limit);
  json.Key("total");
  json.Int(total);
  json.Key("versions");
  json.StartArray();
  for (int i = 0; i < listed; ++i) {
    json.StartObject();
    Version(json, versions[i]);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  delete[] versions;
  Respond(200, kJson, body, tag_, nullptr);
}

void ApiRequest::GetVersion(const char* asked) {
  if (history_ == nullptr || !history_->IsOn()) {
    RespondProblem(404, kMsgHistoryOff, nullptr, nullptr);
    return;
  }
  const long long number = WholeNumber(asked);
  VersionInfo info;
  if (!history_->Find(number, &info)) {
    char detail[128];
    std::snprintf(detail, sizeof detail, kMsgNoSuchVersion, asked);
    RespondProblem(404, detail, nullptr, nullptr);
    return;
  }
  const long long before = history_->Before(number);
  Section* oldTree = TreeOf(*history_, before);
  Section* newTree = TreeOf(*history_, number);
  if (oldTree == nullptr || newTree == nullptr) {
    delete oldTree;
    delete newTree;
    RespondProblem(500, "This version could not be read.", nullptr, nullptr);
    return;
  }
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  Version(json, info);
  json.Key("before");
  if (before >= 0) {
    json.Int64(before);
  } else {
    json.Null();
  }
  json.Key("changes");
  json.StartArray();
  ChangeItems items(json);
  CompareTrees(*oldTree, *newTree, &items);
  json.EndArray();
  json.EndObject();
  delete oldTree;
  delete newTree;
  Respond(200, kJson, body, tag_, nullptr);
}

void ApiRequest::GetGeneral() {
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  General(json, *config_);
  Respond(200, kJson, body, tag_, nullptr);
}

void ApiRequest::PutGeneral() {
  // Checked before anything is read: a form on another site cannot send
  // this type without the browser asking first, and the tool grants no
  // cross-origin access.
  if (!IsJsonBody()) {
    RespondProblem(415, kMsgNotJson, nullptr, nullptr);
    return;
  }
  const char* ifMatch = std::getenv("HTTP_IF_MATCH");
  if (ifMatch == nullptr || ifMatch[0] == '\0') {
    RespondProblem(428, kMsgNoIfMatch, nullptr, nullptr);
    return;
  }
  const int length = ParseContentLength(std::getenv("CONTENT_LENGTH"));
  if (length > kMostBody) {
    char detail[128];
    std::snprintf(detail, sizeof detail, kMsgBodyTooLarge, kMostBody);
    RespondProblem(413, detail, nullptr, nullptr);
    return;
  }
  static char text[kMostBody];
  const std::size_t got = std::fread(text, 1, static_cast<std::size_t>(length), stdin);
  if (got != static_cast<std::size_t>(length)) {
    RespondProblem(400, kMsgBodyCut, nullptr, nullptr);
    return;
  }
  // Iterative: no nesting, however deep, can exhaust the stack.
  rapidjson::Document request;
  request.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(text, got);
  if (request.HasParseError()) {
    char detail[256];
    std::snprintf(detail, sizeof detail, kMsgNotJsonText,
                  rapidjson::GetParseError_En(request.GetParseError()), request.GetErrorOffset());
    RespondProblem(400, detail, nullptr, nullptr);
    return;
  }
  if (!request.IsObject()) {
    RespondProblem(400, kMsgNotObject, nullptr, nullptr);
    return;
  }
  static const char* const kFields[] = {"disabled", "logFile", "allDisabledPage"};
  const rapidjson::Value* values[3] = {nullptr, nullptr, nullptr};
  for (auto member = request.MemberBegin(); member != request.MemberEnd(); ++member) {
    const char* name = member->name.GetString();
    int field = 0;
    while (field < 3 && (std::strcmp(name, kFields[field]) != 0 ||
                         member->name.GetStringLength() != std::strlen(kFields[field]))) {
      ++field;
    }
    if (field == 3) {
      RespondProblemWith(400, kMsgUnknownField, name, name);
      return;
    }
    if (values[field] != nullptr) {
      RespondProblemWith(400, kMsgFieldTwice, kFields[field], kFields[field]);
      return;
    }
    const rapidjson::Value& value = member->value;
    if (field == 0 && !value.IsBool()) {
      RespondProblemWith(400, kMsgNotBoolean, kFields[field], kFields[field]);
      return;
    }
    if (field > 0 && (!value.IsString() || std::strlen(value.GetString()) != value.GetStringLength())) {
      RespondProblemWith(400, kMsgNotText, kFields[field], kFields[field]);
      return;
    }
    values[field] = &value;
  }
  for (int field = 0; field < 3; ++field) {
    if (values[field] == nullptr) {
      RespondProblemWith(400, kMsgFieldMissing, kFields[field], kFields[field]);
      return;
    }
  }
  const char* log = values[1]->GetString();
  const char* page = values[2]->GetString();
  const char* refusal = CheckPathInput(log, PathField::LogFile);
  const char* refused = kFields[1];
  if (refusal == nullptr) {
    refusal = CheckPathInput(page, PathField::ErrorPage);
    refused = kFields[2];
  }
  if (refusal != nullptr) {
    RespondProblem(400, refusal, refused, nullptr);
    return;
  }

  // From here on as the pages' submit: the lock held exclusively from
  // before the load until the response is written, so that the version
  // check and the save are one step.
  application_ = new (std::nothrow) AdminApplication(kActionDoGeneral);
  AdminApplication* application = application_;
  if (application == nullptr || !application->IsLoaded()) {
    const int code = application != nullptr ? application->ErrorCode() : kErrorConfigNotLoaded;
    RespondProblem(503, FindErrorMessage(code), nullptr, nullptr);
    return;
  }
  TagOf(application->ConfigPath(), application->History(), tag_, sizeof tag_);
  if (!IfMatches(ifMatch, tag_)) {
    RespondProblem(412, kMsgStale, nullptr, nullptr, tag_);
    return;
  }
  // The posted fields of the general options form.
  const std::size_t formSize = 3 * (std::strlen(log) + std::strlen(page)) + 64;
  char* form = AllocateText(formSize);
  if (form == nullptr) {
    RespondProblem(503, kMsgInitFailure, nullptr, nullptr);
    return;
  }
  std::snprintf(form, formSize, "%sLogFile=", values[0]->GetBool() ? "Disable=ON&" : "");
  AppendFormValue(form, formSize, log);
  std::strcat(form, "&E_AllDisabled_File=");
  AppendFormValue(form, formSize, page);
  TextSource formText(form);
  ItemReader formReader(formText, kFormSeparator);
  StoreItems(formReader, FormParams(), 0);
  ReleaseText(form);

  switch (application->ApplyApiChange(kActionDoGeneral, FormParams(), QueryParams())) {
    case AdminApplication::ApiOutcome::kBusy:
      RespondProblem(503, application->StatusMessage(), nullptr, nullptr);
      break;
    case AdminApplication::ApiOutcome::kReadInPart:
      RespondProblem(409, application->StatusMessage(), nullptr, nullptr);
      break;
    case AdminApplication::ApiOutcome::kRefused:
      // The input passed the checks above: the save itself failed.
      RespondProblem(500, application->StatusMessage(), nullptr, nullptr);
      break;
    case AdminApplication::ApiOutcome::kSaved: {
      TagOf(application->ConfigPath(), application->History(), tag_, sizeof tag_);
      rapidjson::StringBuffer body;
      JsonWriter json(body);
      json.StartObject();
      json.Key("general");
      General(json, *application->Config());
      json.Key("version");
      const long long newest =
          application->History() != nullptr ? application->History()->Newest() : -1;
      if (newest >= 0) {
        json.Int64(newest);
      } else {
        json.Null();
      }
      if (application->HistoryNote()[0] != '\0') ShownMember(json, "note", application->HistoryNote());
      json.EndObject();
      Respond(200, kJson, body, tag_, nullptr);
      break;
    }
  }
}

}  // namespace corvane
