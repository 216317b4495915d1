/*
 * Answers one API request per process, from the CGI environment to the finished response. Run
 * takes in the body and the query, looks the path up in a table of resources and checks the method
 * against that row. A write goes to Change, which notes the action for the audit log and then
 * calls the handler. Reads of the configuration or its history pass through Load, which opens the
 * session and fills the tag their answers carry. Helpers that look something up or check it write
 * the problem response themselves, so a caller that gets their failure value must return without
 * answering again.
 */
#include "api/api_application.h"

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/api_json.h"
#include "api/api_write.h"
#include "edit/messages.h"
#include "edit/schema.h"
#include "edit/shown_text.h"
#include "edit/site_finder.h"
#include "history/tree_difference.h"
#include "history/version_store.h"
#include "history/version_tree.h"
#include "request/cgi_application.h"
#include "request/output.h"
#include "request/request_body.h"
#include "request/request_param.h"
#include "request/request_reader.h"
#include "base/decimal.h"
#include "base/text_functions.h"

namespace corvane {

// The OpenAPI document, compiled in from docs/api/openapi.json.
extern const char kOpenApiDocument[];

using namespace api;

namespace {

// Page sizes: a page of sites or versions is bounded, so that a list of
// tens of thousands stays a response a script can take.
constexpr long long kDefaultSitesLimit = 100;
constexpr long long kMostSites = 1000;
constexpr long long kDefaultVersionsLimit = 50;
// Also the length of the array GetHistory allocates, so the largest limit accepted there always
// fits.
constexpr long long kMostVersions = 100;

// The API's own messages, beside the pages' ones.
constexpr char kMsgNoSuchResource[] = "There is no such resource in the API: %.400s";
constexpr char kMsgMethodNotAllowed[] = "Only %s answered here - nothing was changed.";
constexpr char kMsgBadNumber[] = "%s must be a whole number from %lld to %lld!";

// A whole number from 0 (digits only, at most 15), or -1.
long long WholeNumber(const char* text) {
  // Fifteen digits reach at most 999999999999999, far below INT64_MAX, so the conversion cannot
  // overflow.
  if (text == nullptr || text[0] == '\0' || std::strlen(text) > 15) return -1;
  const DecimalRun number = ReadDecimal(text, INT64_MAX);
  // Anything left after the digits makes the whole text invalid: "12x" gives -1, not 12.
  return *number.end == '\0' ? static_cast<long long>(number.value) : -1;
}

// The query parameter `name` as a number from `least` to `most`, or
// `absent` when it is not given; -1 after answering the problem.
long long QueryNumber(const char* name, long long least, long long most, long long absent) {
  const char* text = QueryParams().GetParam(name).GetText();
  // An empty value counts as not given, so "limit=" gets the default and no error.
  if (text[0] == '\0') return absent;
  const long long value = WholeNumber(text);
  // The -1 of a malformed number lies below the 0 or 1 that callers pass as `least`, so this one
  // test refuses bad text and numbers out of range alike. It also keeps -1 free as the failure
  // value.
  if (value >= least && value <= most) return value;
  char detail[160];
  std::snprintf(detail, sizeof detail, kMsgBadNumber, name, least, most);
  RespondProblem(400, detail, name, nullptr);
  return -1;
}

// A resource of the API: its path after the prefix, and the methods it
// answers, as an Allow header lists them.
struct ResourceRow {
  // For a version's resources the number is cut out: "history//undo" is the row for
  // "history/12/undo".
  const char* path;
  ApiRequest::Resource resource;
  // Serves both as the list Answers searches and as the header text of a 405, so its form, with a
  // comma and one space between methods, matters.
  const char* allow;
};

// The resources and the methods each answers; "history/N" and
// "history/N/restore" carry the version's number.
constexpr ResourceRow kResources[] = {
    {"config", ApiRequest::Resource::kConfig, "GET, HEAD"},
    {"general", ApiRequest::Resource::kGeneral, "GET, HEAD, PUT"},
    {"sites", ApiRequest::Resource::kSites, "GET, HEAD, POST"},
    {"site", ApiRequest::Resource::kSite, "GET, HEAD, PATCH, DELETE"},
    {"mirrors", ApiRequest::Resource::kMirrors, "POST"},
    {"mirror", ApiRequest::Resource::kMirror, "GET, HEAD, PATCH, DELETE"},
    {"history", ApiRequest::Resource::kHistory, "GET, HEAD"},
    {"history/", ApiRequest::Resource::kVersion, "GET, HEAD"},
    {"history//restore", ApiRequest::Resource::kRestore, "POST"},
    {"history//undo", ApiRequest::Resource::kUndo, "POST"},
    {"history//file", ApiRequest::Resource::kVersionFile, "GET, HEAD"},
    {"openapi.json", ApiRequest::Resource::kDocument, "GET, HEAD"},
    {"changes", ApiRequest::Resource::kChanges, "POST"},
    {"me", ApiRequest::Resource::kMe, "GET, HEAD"},
    {"farm", ApiRequest::Resource::kFarm, "GET, HEAD"},
    {"farm/publish", ApiRequest::Resource::kFarmPublish, "POST"},
    {"farm/forget", ApiRequest::Resource::kFarmForget, "POST"},
    {"farm/rollout/promote", ApiRequest::Resource::kRolloutPromote, "POST"},
    {"farm/rollout/abort", ApiRequest::Resource::kRolloutAbort, "POST"},
    {"metrics", ApiRequest::Resource::kMetrics, "GET, HEAD"},
};

// The row of `resource` (the path after the prefix), or null; a version's
// number into `number`.
const ResourceRow* FindResource(const char* resource, long long* number) {
  char shape[32];
  const char* digits = nullptr;
  if (std::strncmp(resource, "history/", 8) == 0) {
    // The number taken out, so that its shape is looked up.
    const char* end = resource + 8;
    while (*end >= '0' && *end <= '9') ++end;
    // Zero-filled, so the digits copied in below are already terminated.
    char text[20] = "";
    const std::size_t length = static_cast<std::size_t>(end - (resource + 8));
    // At least one digit is needed, so a literal "history//undo" is no resource. The limit of 10
    // on the rest leaves room for "/restore", the longest ending in the table, and keeps the shape
    // within its 32 bytes.
    if (length == 0 || length >= sizeof text || std::strlen(end) > 10) return nullptr;
    std::memcpy(text, resource + 8, length);
    *number = WholeNumber(text);
    // Numbers of 16 to 19 digits fit the buffer but are refused by WholeNumber, and end as an
    // unknown resource.
    if (*number < 0) return nullptr;
    // "history/12/restore" becomes "history//restore", with 12 left in `number`.
    std::snprintf(shape, sizeof shape, "history/%s", end);
    digits = shape;
  }
  for (const ResourceRow& row : kResources) {
    if (std::strcmp(row.path, digits != nullptr ? digits : resource) == 0) {
      return &row;
    }
  }
  return nullptr;
}

// True when the list `allow` ("GET, HEAD, PUT") holds `method`.
bool Answers(const char* allow, const char* method) {
  const std::size_t length = std::strlen(method);
  for (const char* p = allow; *p != '\0';) {
    const char* end = std::strchr(p, ',');
    const std::size_t size = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    // The lengths are compared too, so that a mere beginning such as "GE" does not pass for GET.
    if (size == length && std::strncmp(p, method, length) == 0) return true;
    if (end == nullptr) break;
    // Steps over the comma and the single space after it.
    p = end + 2;
  }
  return false;
}

// 405 with Allow, and a message that names the methods answered.
void RespondMethodNotAllowed(const char* allow) {
  // "GET, HEAD, PUT" said "GET, HEAD and PUT are", "POST" said "POST is".
  char methods[96];
  const char* last = std::strrchr(allow, ',');
  if (last == nullptr) {
    std::snprintf(methods, sizeof methods, "%s is", allow);
  } else {
    std::snprintf(methods, sizeof methods, "%.*s and %s are", static_cast<int>(last - allow), allow,
                  last + 2);
  }
  char detail[160];
  std::snprintf(detail, sizeof detail, kMsgMethodNotAllowed, methods);
  RespondProblem(405, detail, nullptr, allow);
}

// Writes the time in UTC as a member of the object the caller has open. If the seconds cannot be
// converted, the member is still written, as an empty string.
void Time(JsonWriter& json, long long seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm parts;
  char text[32] = "";
  if (gmtime_r(&when, &parts) != nullptr) strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  json.Key("time");
  json.String(text);
}

// Writes members without opening or closing an object, so GetVersion can add its own members
// beside them while GetHistory wraps each entry by itself.
void Version(JsonWriter& json, const VersionInfo& info) {
  json.Key("number");
  json.Int64(info.number);
  Time(json, info.time);
  ShownMember(json, "user", info.user);
  ShownMember(json, "address", info.address);
  ShownMember(json, "action", info.action);
  ShownMember(json, "summary", info.summary);
  // The member appears for damaged versions alone; its absence means false.
  if (info.damaged) {
    json.Key("damaged");
    json.Bool(true);
  }
}

// The tree of version `number` (-1: an empty configuration), or null.
Section* TreeOf(const VersionStore& history, long long number) {
  // An empty tree to compare with makes everything in the first version show up as added. The
  // caller owns the tree returned, and null covers failed memory as well as unreadable content.
  if (number < 0) return new (std::nothrow) Section("");
  VersionContent content;
  if (!history.ReadContent(number, &content)) return nullptr;
  return ReadVersionTree(content.Data(), content.Size());
}
}  // namespace

// The prefix ends in a slash and is compared without its terminating zero, so "/api/v1/sites"
// matches and "/api/v1" does not.
bool IsApiPath(const char* pathInfo) {
  return pathInfo != nullptr && std::strncmp(pathInfo, kApiPrefix, sizeof kApiPrefix - 1) == 0;
}

int ApiRequest::Run() {
  // The body first, whatever is answered (request/request_body.h).
  ReadRequestBody();
  if (!BodyKept() || !LetIn()) return 0;
  TextSource queryText(std::getenv("QUERY_STRING"));
  ItemReader queryReader(queryText, kFormSeparator);
  StoreItems(queryReader, QueryParams(), 0);
  // A zero byte would cut a field short: "shop.test%00junk" would name
  // shop.test.
  if (const char* cut = ZeroByteParamName(QueryParams())) {
    char name[48];
    std::snprintf(name, sizeof name, "%s", cut);
    RespondProblemWith(400, kMsgZeroByte, name, name);
    return 0;
  }

  const char* pathInfo = std::getenv("PATH_INFO");
  long long number = -1;
  // The prefix is skipped unchecked: Run must be called for a PATH_INFO that IsApiPath has
  // accepted.
  const ResourceRow* row = FindResource(pathInfo + sizeof kApiPrefix - 1, &number);
  if (row == nullptr) {
    // The message cuts the path at 400 bytes, so the text fits this buffer whatever was asked.
    char detail[600];
    std::snprintf(detail, sizeof detail, kMsgNoSuchResource, pathInfo);
    RespondProblem(404, detail, nullptr, nullptr);
    return 0;
  }
  const char* asked = std::getenv("REQUEST_METHOD");
  // A CGI request without a method is a read.
  const char* method = asked != nullptr && asked[0] != '\0' ? asked : "GET";
  // HEAD is checked as GET, and below it takes the same path as a read.
  if (!Answers(row->allow, IsHead() ? "GET" : method)) {
    RespondMethodNotAllowed(row->allow);
    return 0;
  }
  const bool read = std::strcmp(method, "GET") == 0 || IsHead();
  if (!read) {
    Change(row->resource, method, number);
    return 0;
  }
  // The document depends on no configuration, so it is answered before Load, without an ETag, and
  // stays available when the configuration cannot be read.
  if (row->resource == Resource::kDocument) {
    rapidjson::StringBuffer body;
    const std::size_t length = std::strlen(kOpenApiDocument);
    body.Reserve(length);
    std::memcpy(body.Push(length), kOpenApiDocument, length);
    Respond(200, kJson, body, nullptr, nullptr);
    return 0;
  }
  if (row->resource == Resource::kMe) {
    GetMe();
    return 0;
  }
  if (row->resource == Resource::kFarm) {
    GetFarm();
    return 0;
  }
  // Load has already answered when it fails.
  if (!Load()) return 0;
  switch (row->resource) {
    case Resource::kGeneral: GetGeneral(); break;
    case Resource::kConfig: GetConfig(); break;
    case Resource::kSites: GetSites(); break;
    case Resource::kSite: GetSite(); break;
    case Resource::kMirror: GetMirror(); break;
    case Resource::kVersionFile: GetVersionFile(number); break;
    case Resource::kHistory: GetHistory(); break;
    case Resource::kMetrics: GetMetrics(); break;
    // Reached by kVersion alone: the other resources that answer GET are handled above, and those
    // without GET were refused with a 405.
    default: GetVersion(number); break;
  }
  return 0;
}

void ApiRequest::Change(Resource resource, const char* method, long long number) {
  // Run has checked the method against the resource's row, so for a site or a mirror whatever is
  // not DELETE is PATCH.
  const bool removal = std::strcmp(method, "DELETE") == 0;
  // A refusal before the edit is made (no tag, a stale tag) is audited
  // under the action the edit would be recorded as.
  switch (resource) {
    case Resource::kGeneral: changeAction_ = RecordedActionOf(EditKind::kSetGeneral); break;
    case Resource::kSites: changeAction_ = RecordedActionOf(EditKind::kAddSite); break;
    case Resource::kSite:
      changeAction_ = RecordedActionOf(removal ? EditKind::kRemoveSite : EditKind::kChangeSite);
      break;
    case Resource::kMirrors: changeAction_ = RecordedActionOf(EditKind::kAddMirror); break;
    case Resource::kMirror:
      changeAction_ = RecordedActionOf(removal ? EditKind::kRemoveMirror : EditKind::kChangeMirror);
      break;
    case Resource::kChanges: changeAction_ = kBatchAction; break;
    case Resource::kUndo: changeAction_ = RecordedActionOf(EditKind::kUndo); break;
    case Resource::kRolloutPromote: changeAction_ = kPromoteAction; break;
    case Resource::kRolloutAbort: changeAction_ = kAbortAction; break;
    default: changeAction_ = RecordedActionOf(EditKind::kRestore); break;
  }
  // A separate switch after the first, since a handler may refuse, and log that refusal, as its
  // very first step.
  switch (resource) {
    case Resource::kGeneral: PutGeneral(); break;
    case Resource::kSites: PostSite(); break;
    case Resource::kSite: removal ? DeleteSite() : PatchSite(); break;
    case Resource::kMirrors: PostMirror(); break;
    case Resource::kMirror: removal ? DeleteMirror() : PatchMirror(); break;
    case Resource::kChanges: PostChanges(); break;
    // Undo and restore share one handler; the kind decides whether the version's own change is
    // taken back or the whole version is brought back.
    case Resource::kUndo: RestoreVersion(number, EditKind::kUndo); break;
    case Resource::kFarmPublish: PostFarmPublish(); break;
    case Resource::kFarmForget: PostFarmForget(); break;
    case Resource::kRolloutPromote: PostRolloutPromote(); break;
    case Resource::kRolloutAbort: PostRolloutAbort(); break;
    default: RestoreVersion(number, EditKind::kRestore); break;
  }
}

bool ApiRequest::Load() {
  session_.Open(EditSession::Access::kRead);
  if (!session_.IsLoaded()) {
    RespondProblem(503, session_.ErrorMessage(), nullptr, nullptr, nullptr,
                   EditCodeName(EditCode::kNotLoaded));
    return false;
  }
  // What is answered is the file as far as it could be read: said in a
  // header of every answer, as the pages say it above every page.
  if (session_.IsReadInPart()) {
    // A partial read whose report counts no problems is still noted as 1, so the header never says
    // zero for a file that was not read in full.
    NoteReadInPart(session_.Report().count > 0 ? session_.Report().count : 1);
  }
  // Taken once, right after opening, so the getters send the tag of the configuration they read.
  TagOf(session_.Path(), session_.History(), tag_, sizeof tag_);
  return true;
}

// Writes the whole configuration in one answer, without the paging of GetSites.
void ApiRequest::GetConfig() {
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  json.StartObject();
  json.Key("general");
  General(json, *session_.Config());
  json.Key("sites");
  json.StartArray();
  const Section& sites = session_.Config()->GetSection(kSiteListSection);
  const int count = sites.GetCount();
  // Sections are counted from 1 up to and including the count.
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
  // The problem is already written when the number is negative.
  if (offset < 0) return;
  const long long limit = QueryNumber("limit", 1, kMostSites, kDefaultSitesLimit);
  if (limit < 0) return;
  const char* find = QueryParams().GetParam("find").GetText();
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  StartPage(json, offset, limit);
  json.Key("sites");
  json.StartArray();
  long long matches = 0;
  const Section& sites = session_.Config()->GetSection(kSiteListSection);
  const int count = sites.GetCount();
  for (int i = 1; i <= count; ++i) {
    const Section& site = sites.GetSectionAt(i);
    if (site.IsNull() || !KeyHolds(site.GetName(), find)) continue;
    // With offset 100 and limit 50, matches 100 to 149, counted from 0, are written. The loop
    // still runs on to the end, because the total needs every match counted.
    if (matches >= offset && matches < offset + limit) Site(json, site);
    ++matches;
  }
  json.EndArray();
  // Written after the array, as the total is known only once all sites have been looked at.
  json.Key("total");
  json.Int64(matches);
  json.EndObject();
  Respond(200, kJson, body, tag_, nullptr);
}

// The section returned belongs to the session's configuration; callers must not delete it.
const Section* ApiRequest::FindSite() {
  const char* key = QueryParams().GetParam("site").GetText();
  if (key[0] == '\0') {
    RespondProblem(400, kMsgSiteMissing, "site", nullptr);
    return nullptr;
  }
  const Section& site = ShownChild(session_.Config()->GetSection(kSiteListSection), key);
  if (site.IsNull()) {
    RespondProblem(404, kMsgNoSuchSite, "site", nullptr);
    return nullptr;
  }
  return &site;
}

void ApiRequest::GetSite() {
  const Section* site = FindSite();
  if (site == nullptr) return;
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  Site(json, *site);
  Respond(200, kJson, body, tag_, nullptr);
}

void ApiRequest::GetMirror() {
  // The site is settled first, so an unknown site is reported even when the mirror parameter is
  // missing too.
  const Section* site = FindSite();
  if (site == nullptr) return;
  const char* key = QueryParams().GetParam("mirror").GetText();
  if (key[0] == '\0') {
    RespondProblem(400, kMsgMirrorMissing, "mirror", nullptr);
    return;
  }
  const Section& mirror = ShownChild(*site, key);
  if (mirror.IsNull()) {
    RespondProblem(404, kMsgNoSuchMirror, "mirror", nullptr);
    return;
  }
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  Mirror(json, mirror);
  Respond(200, kJson, body, tag_, nullptr);
}

void ApiRequest::GetHistory() {
  // An absent history and one switched off get the same 404, before the paging parameters are
  // looked at.
  if (session_.History() == nullptr || !session_.History()->IsOn()) {
    RespondProblem(404, kMsgHistoryOff, nullptr, nullptr);
    return;
  }
  const long long offset = QueryNumber("offset", 0, 1000000000, 0);
  if (offset < 0) return;
  const long long limit = QueryNumber("limit", 1, kMostVersions, kDefaultVersionsLimit);
  if (limit < 0) return;
  // Allocated after both parameters are checked, so their early returns have nothing to free.
  VersionInfo* versions = new (std::nothrow) VersionInfo[kMostVersions];
  const int total = session_.History()->Count();
  // The offset is compared with the total before it is cast: one that passes is below an int, so
  // the cast loses nothing.
  const int listed =
      versions == nullptr || offset >= total
          ? 0
          : session_.History()->List(static_cast<int>(offset), versions, static_cast<int>(limit));
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  StartPage(json, offset, limit);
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
  // The entries' texts are in the response buffer by now, so the array is no longer needed.
  delete[] versions;
  Respond(200, kJson, body, tag_, nullptr);
}

bool ApiRequest::FindVersion(long long number, VersionInfo* info) {
  if (session_.History() == nullptr || !session_.History()->IsOn()) {
    RespondProblem(404, kMsgHistoryOff, nullptr, nullptr);
    return false;
  }
  // From here on the version was not found. A damaged one and one that does not exist both give
  // 404, told apart by the message.
  if (session_.History()->Find(number, info)) return true;
  char detail[128];
  char asked[32];
  std::snprintf(asked, sizeof asked, "%lld", number);
  std::snprintf(detail, sizeof detail,
                session_.History()->IsDamaged(number) ? kMsgVersionDamaged : kMsgNoSuchVersion,
                asked);
  RespondProblem(404, detail, nullptr, nullptr);
  return false;
}

void ApiRequest::GetVersionFile(long long number) {
  VersionInfo info;
  VersionContent content;
  if (!FindVersion(number, &info)) return;
  // The version was found above, so failing to read its content is a 500 and not a 404.
  if (!session_.History()->ReadContent(number, &content)) {
    RespondProblem(500, "This version could not be read.", nullptr, nullptr);
    return;
  }
  // The file's bytes exactly, as the version holds them.
  rapidjson::StringBuffer body;
  // Copied straight into the buffer, past any JSON writer, so nothing is quoted or escaped.
  std::memcpy(body.Push(content.Size()), content.Data(), content.Size());
  // The tag is the one Load took for the current configuration, not one for the version served.
  Respond(200, kPlainText, body, tag_, nullptr);
}

void ApiRequest::GetVersion(long long number) {
  VersionInfo info;
  if (!FindVersion(number, &info)) return;
  // Negative when no version comes before this one; TreeOf then supplies an empty tree.
  const long long before = session_.History()->Before(number);
  Section* oldTree = TreeOf(*session_.History(), before);
  Section* newTree = TreeOf(*session_.History(), number);
  if (oldTree == nullptr || newTree == nullptr) {
    // One of the two may have been read; deleting the null one does nothing.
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
  // A null here tells the client that the changes are measured against an empty configuration.
  if (before >= 0) {
    json.Int64(before);
  } else {
    json.Null();
  }
  json.Key("changes");
  json.StartArray();
  // Turns the differences CompareTrees reports into the items of the open array, so the array must
  // stay open until the comparison returns.
  ChangeItems items(json);
  CompareTrees(*oldTree, *newTree, &items);
  json.EndArray();
  json.EndObject();
  delete oldTree;
  delete newTree;
  Respond(200, kJson, body, tag_, nullptr);
}

// Uses the same writer as the "general" member of GetConfig, so the two answers cannot drift
// apart.
void ApiRequest::GetGeneral() {
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  General(json, *session_.Config());
  Respond(200, kJson, body, tag_, nullptr);
}

}  // namespace corvane
