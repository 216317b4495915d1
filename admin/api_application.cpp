/*
 * Answers read requests to the JSON API from the configuration file and its change history, and
 * hands a PUT of the general options on to PutGeneral. Run stores the query, sorts out the
 * resource and the method, then calls Load, which fills the path, history, configuration and tag
 * that the Get methods share. Those methods must not run before Load has returned true. Each one
 * builds its whole body in a buffer before responding, so a problem found on the way is answered
 * in place of a half-written result.
 */
#include "admin/api_application.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "admin/admin_application.h"
#include "admin/api_json.h"
#include "admin/messages.h"
#include "admin/schema.h"
#include "admin/shown_text.h"
#include "admin/site_finder.h"
#include "history/tree_difference.h"
#include "history/version_store.h"
#include "history/version_tree.h"
#include "request/cgi_application.h"
#include "request/output.h"
#include "request/request_param.h"
#include "request/request_reader.h"
#include "base/text_functions.h"

namespace corvane {

// The OpenAPI document, compiled in from docs/api/openapi.json.
extern const char kOpenApiDocument[];

using namespace api;

namespace {

constexpr char kReadMethods[] = "GET, HEAD";
constexpr char kGeneralMethods[] = "GET, HEAD, PUT";

// Page sizes: a page of sites or versions is bounded, so that a list of
// tens of thousands stays a response a script can take.
constexpr long long kDefaultSitesLimit = 100;
constexpr long long kMostSites = 1000;
constexpr long long kDefaultVersionsLimit = 50;
// Also the size of the array GetHistory allocates, so a page limit accepted by QueryNumber cannot
// exceed that array.
constexpr long long kMostVersions = 100;

// The API's own messages, beside the pages' ones.
constexpr char kMsgNoSuchResource[] = "There is no such resource in the API: %.400s";
constexpr char kMsgReadOnly[] = "Only GET and HEAD are answered here - nothing was changed.";
constexpr char kMsgMethodNotAllowed[] =
    "Only GET, HEAD and PUT are answered here - nothing was changed.";
constexpr char kMsgBadNumber[] = "%s must be a whole number from %lld to %lld!";
constexpr char kMsgSiteMissing[] = "The site parameter names the site's key, and it is missing!";

// A REQUEST_METHOD that is not set counts as a read.
bool IsRead() {
  const char* method = std::getenv("REQUEST_METHOD");
  return method == nullptr || std::strcmp(method, "GET") == 0 || IsHead();
}

// A whole number from 0 (digits only, at most 15), or -1.
long long WholeNumber(const char* text) {
  // The length limit keeps the sum below far inside long long: the largest result is
  // 999999999999999. Leading zeros pass, so "007" gives 7, while a sign or a space gives -1.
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
  // A parameter given without a value, as in "limit=", reads the same as one not given.
  const char* text = QueryParams().GetParam(name).GetText();
  if (text[0] == '\0') return absent;
  const long long value = WholeNumber(text);
  // Text that is no number came back as -1, which falls below `least` and so shares the answer for
  // a number out of range. This, and the callers' test for a negative result, need `least` and
  // `absent` to be 0 or more.
  if (value >= least && value <= most) return value;
  char detail[160];
  std::snprintf(detail, sizeof detail, kMsgBadNumber, name, least, most);
  RespondProblem(400, detail, name, nullptr);
  return -1;
}

// Writes a member into the object the caller has open. The time is UTC, so 0 becomes
// "1970-01-01T00:00:00Z"; a value gmtime_r cannot convert leaves the string empty.
void Time(JsonWriter& json, long long seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm parts;
  char text[32] = "";
  if (gmtime_r(&when, &parts) != nullptr) strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  json.Key("time");
  json.String(text);
}

// Writes members only, and the caller starts and ends the object. That lets GetVersion add
// "before" and "changes" to the same object, while GetHistory closes it at once.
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
    // Both tables are indexed by the enum's numeric value, so their order must follow
    // ChangeSubject and ChangeKind. A new enumerator needs its text here, or the lookup runs past
    // the end.
    static const char* const kSubjects[] = {"general", "site", "mirror", "other"};
    static const char* const kKinds[] = {"added",      "removed",      "renamed",
                                         "valueAdded", "valueRemoved", "valueChanged"};
    json_.StartObject();
    json_.Key("subject");
    json_.String(kSubjects[static_cast<int>(change.subject)]);
    json_.Key("kind");
    json_.String(kKinds[static_cast<int>(change.kind)]);
    Optional("site", change.subject == ChangeSubject::kMirror ? change.site : nullptr);
    // A general or other change gets no "name" member, even if the change carries one.
    const bool named =
        change.subject == ChangeSubject::kSite || change.subject == ChangeSubject::kMirror;
    Optional("name", named ? change.name : nullptr);
    Optional("oldName", change.oldName);
    Optional("path", change.subject == ChangeSubject::kOther ? change.path : nullptr);
    Optional("value", change.value);
    Optional("old", change.oldText);
    Optional("new", change.newText);
    // The mirror count is written only when a whole site came or went, and then also when it is 0.
    if (change.subject == ChangeSubject::kSite &&
        (change.kind == ChangeKind::kAdded || change.kind == ChangeKind::kRemoved)) {
      json_.Key("mirrors");
      json_.Int(change.mirrors);
    }
    json_.EndObject();
  }

 private:
  // Leaves the member out for null and for empty text alike, so a value changed from empty to "a"
  // has "new" but no "old".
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
}  // namespace

bool IsApiPath(const char* pathInfo) {
  // The size less one leaves out the terminating zero, so this is a prefix match: "/api/v1/" alone
  // passes and is refused later as an unknown resource, while "/api/v1" does not pass.
  return pathInfo != nullptr && std::strncmp(pathInfo, kApiPrefix, sizeof kApiPrefix - 1) == 0;
}

// The pointers a request never set are still null, which delete accepts. The path goes after the
// history and the configuration that were built with it, and the lock, being a member, is
// destroyed only after this body.
ApiRequest::~ApiRequest() {
  delete application_;
  delete history_;
  delete config_;
  ReleaseText(path_);
}

int ApiRequest::Run() {
  // The query is stored before anything else because the handlers read their parameters from
  // QueryParams.
  TextSource queryText(std::getenv("QUERY_STRING"));
  ItemReader queryReader(queryText, kFormSeparator);
  StoreItems(queryReader, QueryParams(), 0);

  const char* pathInfo = std::getenv("PATH_INFO");
  // PATH_INFO must already have passed IsApiPath, since the prefix is skipped unchecked:
  // "/api/v1/history/12" leaves "history/12", and the 8 characters of "history/" then leave "12".
  const char* resource = pathInfo + sizeof kApiPrefix - 1;
  const bool isVersion = std::strncmp(resource, "history/", 8) == 0;
  const bool general = std::strcmp(resource, "general") == 0;
  const bool known = general || std::strcmp(resource, "config") == 0 ||
                     std::strcmp(resource, "sites") == 0 ||
                     std::strcmp(resource, "site") == 0 ||
                     std::strcmp(resource, "history") == 0 ||
                     std::strcmp(resource, "openapi.json") == 0 ||
                     (isVersion && WholeNumber(resource + 8) >= 0);
  // The resource is settled before the method, so a PUT to an unknown path gets 404 and not 405.
  if (!known) {
    char detail[600];
    std::snprintf(detail, sizeof detail, kMsgNoSuchResource, pathInfo);
    RespondProblem(404, detail, nullptr, nullptr);
    return 0;
  }
  const char* method = std::getenv("REQUEST_METHOD");
  // Branches off before Load, because a change opens the configuration through AdminApplication
  // under the exclusive lock, where Load asks for the shared one.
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
  // Answered before Load, so the description can be had even when the configuration cannot be
  // read. It is no answer about the configuration and carries no tag.
  if (std::strcmp(resource, "openapi.json") == 0) {
    rapidjson::StringBuffer body;
    body.Reserve(std::strlen(kOpenApiDocument));
    const std::size_t length = std::strlen(kOpenApiDocument);
    std::memcpy(body.Push(length), kOpenApiDocument, length);
    Respond(200, kJson, body, nullptr, nullptr);
    return 0;
  }
  // Load has already written the problem when it returns false, so nothing more may be sent.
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
    // Only "history/" with a number is left here, as the check for known resources let nothing
    // else through.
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
  // A null history does not fail the load: the configuration can still be answered, and GetHistory
  // and GetVersion test for null themselves.
  history_ = new (std::nothrow) VersionStore(path_, HistoryLimits::FromEnvironment());
  config_ = new (std::nothrow) Section(kBoundToFile, path_, 1);
  if (config_ == nullptr || config_->Load() == 0) {
    RespondProblem(503, FindErrorMessage(kErrorConfigNotLoaded), nullptr, nullptr);
    return false;
  }
  // OpenForChange makes its tag with the same function, so the tag sent with a read can come back
  // as If-Match and still match while the configuration is unchanged.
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
  // Positions run from 1 to the count inclusive, and entries that are null sections are skipped.
  for (int i = 1; i <= count; ++i) {
    const Section& site = sites.GetSectionAt(i);
    if (!site.IsNull()) Site(json, site);
  }
  json.EndArray();
  json.EndObject();
  Respond(200, kJson, body, tag_, nullptr);
}

void ApiRequest::GetSites() {
  // The upper bound keeps offset plus limit far from overflow. A negative result means the problem
  // has been answered.
  const long long offset = QueryNumber("offset", 0, 1000000000, 0);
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
  const Section& sites = config_->GetSection(kSiteListSection);
  const int count = sites.GetCount();
  for (int i = 1; i <= count; ++i) {
    const Section& site = sites.GetSectionAt(i);
    if (site.IsNull() || !ContainsNoCase(site.GetName(), find)) continue;
    // The loop goes on past the page because "total" counts every match. With offset 100 and limit
    // 50, the matches counted 100 to 149 from zero are written and the rest only counted.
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
  // The key is looked up in its shown form. A miss gives a null section, not a null pointer, hence
  // the IsNull test.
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
  // An offset at or past the end gives an empty list with the true total. The casts to int lose
  // nothing, as both numbers were bounded above.
  const int listed = versions == nullptr || offset >= total
                         ? 0
                         : history_->List(static_cast<int>(offset), versions,
                                          static_cast<int>(limit));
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
  // Negative when no version comes before this one; TreeOf then gives the empty tree, and "before"
  // is written as null.
  const long long before = history_->Before(number);
  Section* oldTree = TreeOf(*history_, before);
  Section* newTree = TreeOf(*history_, number);
  // Either tree may have failed alone, so both are deleted before the problem is answered.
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
  // Calls Take for the changes, each adding one object to the array left open around this call.
  CompareTrees(*oldTree, *newTree, &items);
  json.EndArray();
  json.EndObject();
  // The trees can go before the response because the writer has already put the text into the
  // body.
  delete oldTree;
  delete newTree;
  Respond(200, kJson, body, tag_, nullptr);
}

// Uses the same writer as the "general" member of the whole configuration and the answer to a PUT,
// so the three keep one shape.
void ApiRequest::GetGeneral() {
  rapidjson::StringBuffer body;
  JsonWriter json(body);
  General(json, *config_);
  Respond(200, kJson, body, tag_, nullptr);
}

}  // namespace corvane
