// The JSON API through the real program: every read endpoint, its errors
// as problem details, the entity tag that names the configuration's
// version, and the pages left as they were.
#include <algorithm>
#include <string>
#include <vector>

#include "api/testing/api_test_client.h"
#include "request/request_body.h"

namespace corvane {
namespace testing_admin {
namespace {

TEST_F(Api, ConfigHoldsTheGeneralOptionsAndEverySiteWithItsMirrors) {
  UseConfig(kConfig);
  const Answer answer = Call("config");
  ASSERT_EQ(answer.Status(), 200) << answer.body;
  ExpectProtected(answer, "application/json");
  const auto& json = answer.json;
  ASSERT_TRUE(json.IsObject()) << answer.body;
  const auto& general = json["general"];
  EXPECT_TRUE(general["disabled"].GetBool());
  EXPECT_STREQ(general["logFile"].GetString(), "/var/log/corvane.log");
  EXPECT_STREQ(general["allDisabledPage"].GetString(), "/srv/down.html");

  const auto& sites = json["sites"];
  ASSERT_EQ(sites.Size(), 4u) << answer.body;
  const auto& shop = sites[0];
  EXPECT_STREQ(shop["key"].GetString(), "shop.test");
  EXPECT_STREQ(shop["url"].GetString(), "shop.test");
  EXPECT_EQ(shop["port"].GetInt(), 80);
  EXPECT_FALSE(shop["disabled"].GetBool());
  EXPECT_FALSE(shop.HasMember("unicode"));
  ASSERT_EQ(shop["mirrors"].Size(), 2u);
  const auto& m1 = shop["mirrors"][0];
  EXPECT_STREQ(m1["key"].GetString(), "m1.shop.test|8080");
  EXPECT_STREQ(m1["url"].GetString(), "m1.shop.test");
  EXPECT_EQ(m1["port"].GetInt(), 8080);
  EXPECT_EQ(m1["weight"].GetInt(), 5);
  EXPECT_TRUE(m1["disabled"].GetBool());
  EXPECT_FALSE(m1["responding"].GetBool());
  const auto& m2 = shop["mirrors"][1];
  EXPECT_EQ(m2["port"].GetInt(), 80);
  EXPECT_EQ(m2["weight"].GetInt(), 2);
  EXPECT_FALSE(m2["disabled"].GetBool());
  EXPECT_TRUE(m2["responding"].GetBool());

  const auto& docs = sites[1];
  EXPECT_STREQ(docs["key"].GetString(), "docs.test|8080/manual");
  EXPECT_STREQ(docs["url"].GetString(), "docs.test/manual");
  EXPECT_EQ(docs["port"].GetInt(), 8080);
  EXPECT_TRUE(docs["disabled"].GetBool());
  EXPECT_EQ(docs["mirrors"].Size(), 0u);

  // An international name in the stored ASCII form and in Unicode.
  EXPECT_STREQ(sites[2]["url"].GetString(), "xn--mnchen-3ya.test");
  ASSERT_TRUE(sites[2].HasMember("unicode"));
  EXPECT_STREQ(sites[2]["unicode"].GetString(), "m\xC3\xBCnchen.test");
  // A Latin-1 key in the form the pages show it: the JSON stays UTF-8.
  EXPECT_STREQ(sites[3]["key"].GetString(), "caf\\xE9.test");
}

TEST_F(Api, SitesArePagedAndFoundByAnyPartOfTheirKey) {
  std::string sites;
  for (int i = 0; i < 1500; ++i) {
    sites += testing_files::Site((i % 3 == 0 ? "shop" : "news") + std::to_string(i) + ".test");
  }
  UseConfig(testing_files::SiteList(sites));

  struct Case {
    std::string query;
    int total;
    std::vector<std::string> keys;  // the first and the last listed
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"", 1500, {"shop0.test", "shop99.test"}, 100},
      {"limit=1000", 1500, {"shop0.test", "shop999.test"}, 1000},
      {"offset=1400&limit=1000", 1500, {"news1400.test", "news1499.test"}, 100},
      {"find=SHOP&limit=2", 500, {"shop0.test", "shop3.test"}, 2},
      {"find=shop&offset=499", 500, {"shop1497.test", "shop1497.test"}, 1},
      {"find=1499", 1, {"news1499.test", "news1499.test"}, 1},
      {"find=nothing", 0, {}, 0},
      {"offset=5000", 1500, {}, 0},
  };
  for (const Case& c : cases) {
    const Answer answer = Call("sites", c.query);
    ASSERT_EQ(answer.Status(), 200) << c.query << answer.body;
    const auto& sites = answer.json["sites"];
    EXPECT_EQ(answer.json["total"].GetInt(), c.total) << c.query;
    ASSERT_EQ(sites.Size(), c.count) << c.query;
    if (c.count == 0) continue;
    EXPECT_EQ(sites[0]["key"].GetString(), c.keys[0]) << c.query;
    EXPECT_EQ(sites[sites.Size() - 1]["key"].GetString(), c.keys[1]) << c.query;
  }
}

TEST_F(Api, ASiteIsNamedByItsKeyPercentEncodedOrByTheFormThePagesShow) {
  UseConfig(kConfig);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"site=shop.test", "shop.test"},
      {"site=SHOP.TEST", "shop.test"},
      {"site=docs.test%7C8080%2Fmanual", "docs.test|8080/manual"},
      {"site=caf%5CxE9.test", "caf\\xE9.test"},
      {"site=xn--mnchen-3ya.test", "xn--mnchen-3ya.test"},
  };
  for (const auto& c : cases) {
    const Answer answer = Call("site", c.first);
    ASSERT_EQ(answer.Status(), 200) << c.first << answer.body;
    EXPECT_EQ(answer.Text("key"), c.second) << c.first;
    EXPECT_TRUE(answer.json["mirrors"].IsArray());
  }
  const Answer shop = Call("site", "site=shop.test");
  EXPECT_EQ(shop.json["mirrors"].Size(), 2u);
  // A zero byte would cut the key short: the call is refused, naming the
  // field, rather than answering for shop.test.
  const Answer cut = Call("site", "site=shop.test%00junk");
  EXPECT_EQ(cut.Status(), 400);
  EXPECT_EQ(cut.Text("field"), "site");
  EXPECT_EQ(cut.Text("detail"),
            "The field site holds a zero byte, which no text may hold - nothing was changed.");
  // The list finds an international name by the Unicode form it shows.
  for (const char* find : {"find=m%C3%BCnchen", "find=%C3%BCNCHEN.test"}) {
    const Answer found = Call("sites", find);
    ASSERT_EQ(found.Status(), 200) << found.body;
    ASSERT_EQ(found.json["sites"].Size(), 1u) << find;
    EXPECT_STREQ(found.json["sites"][0]["key"].GetString(), "xn--mnchen-3ya.test");
  }
}

TEST_F(Api, RefusalsAreProblemDetailsWithTheToolsMessageAndTheField) {
  UseConfig(kConfig);
  struct Case {
    std::string method, path, query;
    int status;
    std::string detail, field;
  };
  const std::vector<Case> cases = {
      {"GET", "nothing", "", 404, "There is no such resource in the API: /api/v1/nothing", ""},
      {"GET", "sites/", "", 404, "There is no such resource in the API: /api/v1/sites/", ""},
      {"GET", "history/x1", "", 404, "There is no such resource in the API: /api/v1/history/x1",
       ""},
      {"GET", "site", "", 400, "The site parameter names the site's key, and it is missing!",
       "site"},
      {"GET", "site", "site=none.test", 404,
       "Site with such URL and port does not exist for redirection!", "site"},
      {"GET", "site", "site=shop.test%7C80", 404,
       "Site with such URL and port does not exist for redirection!", "site"},
      {"GET", "sites", "limit=0", 400, "limit must be a whole number from 1 to 1000!", "limit"},
      {"GET", "sites", "limit=1001", 400, "limit must be a whole number from 1 to 1000!", "limit"},
      {"GET", "sites", "limit=ten", 400, "limit must be a whole number from 1 to 1000!", "limit"},
      {"GET", "sites", "offset=-1", 400, "offset must be a whole number from 0 to 1000000000!",
       "offset"},
      {"GET", "sites", "offset=99999999999999999999", 400,
       "offset must be a whole number from 0 to 1000000000!", "offset"},
      {"GET", "history", "limit=101", 400, "limit must be a whole number from 1 to 100!", "limit"},
      {"GET", "history/7", "", 404, "Version 7 is not in the change history!", ""},
      {"POST", "config", "", 405, "Only GET and HEAD are answered here - nothing was changed.", ""},
      {"PUT", "site", "site=shop.test", 405,
       "Only GET, HEAD, PATCH and DELETE are answered here - nothing was changed.", ""},
      {"DELETE", "history/0", "", 405, "Only GET and HEAD are answered here - nothing was changed.",
       ""},
      {"GET", "mirrors", "site=shop.test", 405, "Only POST is answered here - nothing was changed.",
       ""},
      {"POST", "mirror", "site=shop.test&mirror=m2.shop.test", 405,
       "Only GET, HEAD, PATCH and DELETE are answered here - nothing was changed.", ""},
      {"GET", "mirror", "site=shop.test", 400,
       "The mirror parameter names the mirror's key, and it is missing!", "mirror"},
      {"GET", "mirror", "site=shop.test&mirror=none.test", 404,
       "Redirection mirror with that URL and port does not exist for that site!", "mirror"},
      {"GET", "history/0/restore", "", 405, "Only POST is answered here - nothing was changed.",
       ""},
      {"DELETE", "sites", "", 405,
       "Only GET, HEAD and POST are answered here - nothing was changed.", ""},
      {"POST", "history/0/redo", "", 404,
       "There is no such resource in the API: /api/v1/history/0/redo", ""},
      {"POST", "history//restore", "", 404,
       "There is no such resource in the API: /api/v1/history//restore", ""},
  };
  const std::map<std::string, std::string> allowed = {
      {"config", "GET, HEAD"},
      {"site", "GET, HEAD, PATCH, DELETE"},
      {"history/0", "GET, HEAD"},
      {"mirrors", "POST"},
      {"mirror", "GET, HEAD, PATCH, DELETE"},
      {"history/0/restore", "POST"},
      {"sites", "GET, HEAD, POST"},
  };
  for (const Case& c : cases) {
    const Answer answer = Call(c.path, c.query, c.method);
    const std::string what = c.method + " " + c.path + "?" + c.query + ": " + answer.body;
    EXPECT_EQ(answer.Status(), c.status) << what;
    ExpectProtected(answer, "application/problem+json");
    if (c.method == "HEAD") continue;
    EXPECT_EQ(answer.json["status"].GetInt(), c.status) << what;
    EXPECT_EQ(answer.Text("detail"), c.detail) << what;
    EXPECT_EQ(answer.json.HasMember("field") ? answer.Text("field") : "", c.field) << what;
    EXPECT_EQ(answer.Header("Allow"), c.status == 405 ? allowed.at(c.path) : "") << what;
    EXPECT_EQ(answer.Header("ETag"), "") << what;
  }
}

TEST_F(Api, AConfigurationThatCannotBeReadIsServiceUnavailable) {
  // No registry value yet.
  Answer answer = Call("config");
  EXPECT_EQ(answer.Status(), 503);
  EXPECT_EQ(answer.Text("detail"),
            "No registry configuration available! Run Registry configuration from the menu.");
  SetRegistryPath(PathOf("missing.cfg"));
  answer = Call("sites");
  EXPECT_EQ(answer.Status(), 503);
  EXPECT_EQ(answer.Text("detail"), "The specifiled CFG file can't be loaded.");
  ExpectProtected(answer, "application/problem+json");
  // The document needs no configuration.
  EXPECT_EQ(Call("openapi.json").Status(), 200);
}

TEST_F(Api, HeadAnswersTheHeadersOfGetWithoutTheBody) {
  UseConfig(kConfig);
  const Answer get = Call("config");
  const Answer head = Call("config", "", "HEAD");
  EXPECT_EQ(head.Status(), 200);
  EXPECT_EQ(head.headers, get.headers);
  EXPECT_EQ(head.body, "");
}

TEST_F(Api, WithoutHistoryTheTagFollowsTheFilesContent) {
  const std::string path = UseConfig(kConfig);
  const std::vector<std::string> off = {"CORVANE_HISTORY_VERSIONS=0"};
  const std::string first = Call("config", "", "GET", off).Header("ETag");
  EXPECT_EQ(first.size(), 19u) << first;
  EXPECT_EQ(first.substr(0, 2), "\"c") << first;
  // Every read endpoint names the same version.
  EXPECT_EQ(Call("sites", "", "GET", off).Header("ETag"), first);
  EXPECT_EQ(Call("site", "site=shop.test", "GET", off).Header("ETag"), first);
  // A change by hand, one byte, is a new tag; the old content the old one.
  std::string changed = kConfig;
  changed.replace(changed.find("Weight=5"), 8, "Weight=4");
  WriteWholeFile(path, changed);
  const std::string second = Call("config", "", "GET", off).Header("ETag");
  EXPECT_NE(second, first);
  WriteWholeFile(path, kConfig);
  EXPECT_EQ(Call("config", "", "GET", off).Header("ETag"), first);
  // The history endpoints say that there is none.
  const Answer history = Call("history", "", "GET", off);
  EXPECT_EQ(history.Status(), 404);
  EXPECT_EQ(history.Text("detail"), "No change history is kept (CORVANE_HISTORY_VERSIONS is 0).");
  EXPECT_EQ(Call("history/0", "", "GET", off).Status(), 404);
}

TEST_F(Api, WithHistoryTheTagIsTheNewestVersionAndTheHistoryReadsAsOnThePages) {
  UseConfig(kConfig);
  // Before the first change the history is empty: the content names it.
  const Answer before = Call("config");
  EXPECT_EQ(before.Header("ETag").substr(0, 2), "\"c");
  EXPECT_EQ(Call("history").json["total"].GetInt(), 0);

  Submit(
      "Action=DoGeneral",
      "Disable=ON&LogFile=%2Fvar%2Flog%2Fnew.log&E_AllDisabled_File=%2Fsrv%2Fdown.html&B1=Submit");
  const Answer one = Call("config");
  EXPECT_EQ(one.Header("ETag"), "\"v1\"");
  EXPECT_EQ(one.json["general"]["logFile"], "/var/log/new.log");
  Submit("Action=DoAddSite", "SiteURL=news.test&Port=8080");
  EXPECT_EQ(Call("site", "site=news.test%7C8080").Header("ETag"), "\"v2\"");

  const Answer list = Call("history");
  ASSERT_EQ(list.Status(), 200) << list.body;
  EXPECT_EQ(list.Header("ETag"), "\"v2\"");
  EXPECT_EQ(list.json["total"].GetInt(), 3);
  const auto& versions = list.json["versions"];
  ASSERT_EQ(versions.Size(), 3u) << list.body;
  EXPECT_EQ(versions[0]["number"].GetInt(), 2);
  EXPECT_STREQ(versions[0]["user"].GetString(), "alice");
  EXPECT_STREQ(versions[0]["action"].GetString(), "DoAddSite");
  EXPECT_STREQ(versions[0]["summary"].GetString(), "site news.test|8080 added");
  EXPECT_EQ(versions[1]["number"].GetInt(), 1);
  EXPECT_STREQ(versions[1]["summary"].GetString(), "general options: log file changed");
  EXPECT_EQ(versions[2]["number"].GetInt(), 0);
  EXPECT_STREQ(versions[2]["action"].GetString(), "Original");
  EXPECT_EQ(std::string(versions[0]["time"].GetString()).size(), 20u);

  const Answer paged = Call("history", "offset=1&limit=1");
  ASSERT_EQ(paged.json["versions"].Size(), 1u);
  EXPECT_EQ(paged.json["versions"][0]["number"].GetInt(), 1);
  EXPECT_EQ(Call("history", "offset=3").json["versions"].Size(), 0u);

  const Answer general = Call("history/1");
  ASSERT_EQ(general.Status(), 200) << general.body;
  EXPECT_EQ(general.json["before"].GetInt(), 0);
  ASSERT_EQ(general.json["changes"].Size(), 1u) << general.body;
  const auto& change = general.json["changes"][0];
  EXPECT_STREQ(change["subject"].GetString(), "general");
  EXPECT_STREQ(change["kind"].GetString(), "valueChanged");
  EXPECT_STREQ(change["value"].GetString(), "Log");
  EXPECT_STREQ(change["old"].GetString(), "/var/log/corvane.log");
  EXPECT_STREQ(change["new"].GetString(), "/var/log/new.log");
  EXPECT_FALSE(change.HasMember("name"));
  EXPECT_FALSE(change.HasMember("path"));

  const Answer added = Call("history/2");
  ASSERT_EQ(added.json["changes"].Size(), 1u) << added.body;
  EXPECT_STREQ(added.json["changes"][0]["subject"].GetString(), "site");
  EXPECT_STREQ(added.json["changes"][0]["kind"].GetString(), "added");
  EXPECT_STREQ(added.json["changes"][0]["name"].GetString(), "news.test|8080");
  EXPECT_EQ(added.json["changes"][0]["mirrors"].GetInt(), 0);

  // The first version kept is the whole file, compared with nothing.
  const Answer original = Call("history/0");
  EXPECT_TRUE(original.json["before"].IsNull());
  EXPECT_GT(original.json["changes"].Size(), 4u);

  // A version whose file was cut short stays listed, marked, and reading
  // it says it is damaged.
  const std::string damaged = PathOf(".redir.cfg.history/0000000001.version");
  WriteWholeFile(damaged, ReadWholeFile(damaged).substr(0, 40));
  const Answer marked = Call("history");
  ASSERT_EQ(marked.json["versions"].Size(), 3u) << marked.body;
  EXPECT_TRUE(marked.json["versions"][1]["damaged"].GetBool());
  EXPECT_FALSE(marked.json["versions"][0].HasMember("damaged"));
  const Answer unread = Call("history/1");
  EXPECT_EQ(unread.Status(), 404);
  EXPECT_EQ(unread.Text("detail"),
            "Version 1 is in the change history, but its file is damaged and cannot be read!");
}

TEST_F(Api, PagesAreUnchangedWithoutAnApiPath) {
  UseConfig(kConfig);
  for (const char* query : {"", "Action=General", "Action=EditSites", "Action=History"}) {
    Request page;
    page.query = query;
    const std::string plain = RunAsWritten(page);
    for (const char* pathInfo : {"/", "/api/v1", "/api/v2/config", "/api"}) {
      Request other = page;
      other.env = {std::string("PATH_INFO=") + pathInfo};
      EXPECT_EQ(RunAsWritten(other), plain) << query << " " << pathInfo;
    }
  }
}

TEST_F(Api, TheOpenApiDocumentIsServedAsCompiledIn) {
  const Answer answer = Call("openapi.json");
  ASSERT_EQ(answer.Status(), 200);
  ExpectProtected(answer, "application/json");
  EXPECT_EQ(answer.body, ReadWholeFile(CORVANE_OPENAPI_FILE));
  EXPECT_STREQ(answer.json["openapi"].GetString(), "3.1.0");
}

constexpr char kNewGeneral[] =
    "{\"disabled\": false, \"logFile\": \"/var/log/new.log\", \"allDisabledPage\": "
    "\"/srv/x.html\"}";

TEST_F(Api, PutGeneralWithTheCurrentTagSavesRecordsAndAnswersTheNewTag) {
  const std::string path = UseConfig(kConfig);
  const std::string tag = Call("general").Header("ETag");
  ASSERT_EQ(tag.substr(0, 2), "\"c");
  const Answer saved = Send("general", kNewGeneral, tag);
  ASSERT_EQ(saved.Status(), 200) << saved.body;
  ExpectProtected(saved, "application/json");
  EXPECT_EQ(saved.Header("ETag"), "\"v1\"");
  EXPECT_EQ(saved.json["version"].GetInt(), 1);
  EXPECT_FALSE(saved.json["general"]["disabled"].GetBool());
  EXPECT_STREQ(saved.json["general"]["logFile"].GetString(), "/var/log/new.log");
  EXPECT_STREQ(saved.json["general"]["allDisabledPage"].GetString(), "/srv/x.html");
  const std::string file = ReadWholeFile(path);
  EXPECT_NE(file.find("(int)Disable=0\n    (string)Log=/var/log/new.log\n    "
                      "(string)E_AllDisabled=/srv/x.html\n"),
            std::string::npos)
      << file;
  // Recorded as the pages' submit of the general options is, by the user.
  const Answer history = Call("history");
  EXPECT_EQ(history.Header("ETag"), "\"v1\"");
  const auto& newest = history.json["versions"][0];
  EXPECT_STREQ(newest["user"].GetString(), "deploy-bot");
  EXPECT_STREQ(newest["action"].GetString(), "DoGeneral");
  EXPECT_STREQ(newest["summary"].GetString(),
               "general options: enabled, log file changed, page for all mirrors disabled changed");
  // The page shows the change, and undoes it through the history.
  EXPECT_NE(Get("Action=General").find("/var/log/new.log"), std::string::npos);
  Submit("Action=DoRestore", "Version=0");
  EXPECT_EQ(ReadWholeFile(path), kConfig);
  EXPECT_EQ(Call("general").Header("ETag"), "\"v2\"");
}

TEST_F(Api, AStaleOrMissingTagChangesNothing) {
  const std::string path = UseConfig(kConfig);
  const std::string tag = Call("general").Header("ETag");
  // Two scripts read the same version; the first to write wins.
  ASSERT_EQ(Send("general", kNewGeneral, tag).Status(), 200);
  const std::string after = ReadWholeFile(path);
  const std::string other = "{\"disabled\": true, \"logFile\": \"\", \"allDisabledPage\": \"\"}";
  const Answer stale = Send("general", other, tag);
  EXPECT_EQ(stale.Status(), 412) << stale.body;
  EXPECT_EQ(stale.Text("detail"),
            "The configuration has changed since it was read: read it again, with its new ETag - "
            "nothing was changed.");
  EXPECT_EQ(stale.Header("ETag"), "\"v1\"");
  EXPECT_EQ(ReadWholeFile(path), after);
  const Answer missing = Send("general", other, "");
  EXPECT_EQ(missing.Status(), 428) << missing.body;
  EXPECT_EQ(ReadWholeFile(path), after);
  // Without history the tag is the content's: still one step.
  const std::string fresh = UseConfig(kConfig, "other.cfg");
  Request read;
  read.env = {"PATH_INFO=/api/v1/general", "CORVANE_HISTORY_VERSIONS=0"};
  const std::string contentTag = Parse(RunAsWritten(read), "GET").Header("ETag");
  WriteWholeFile(fresh, kConfig + "\n");
  Request write;
  write.method = "PUT";
  write.body = kNewGeneral;
  write.env = {"PATH_INFO=/api/v1/general", "CORVANE_HISTORY_VERSIONS=0",
               "CONTENT_TYPE=application/json", "HTTP_IF_MATCH=" + contentTag};
  EXPECT_EQ(Parse(RunAsWritten(write), "PUT").Status(), 412);
  EXPECT_EQ(ReadWholeFile(fresh), kConfig + "\n");
}

TEST_F(Api, ABadChangeIsRefusedWithItsFieldAndTheFileUnchanged) {
  const std::string path = UseConfig(kConfig);
  const std::string tag = Call("general").Header("ETag");
  struct Case {
    std::string body, type;
    int status;
    std::string detail, field;
  };
  const std::string bigLog(kMostRequestBody, 'a');
  const std::vector<Case> cases = {
      {kNewGeneral, "application/x-www-form-urlencoded", 415,
       "A change is sent as JSON, with Content-Type: application/json - nothing was changed.", ""},
      {kNewGeneral, "text/plain", 415,
       "A change is sent as JSON, with Content-Type: application/json - nothing was changed.", ""},
      {"{\"disabled\": true", "application/json", 400,
       "The request body is not JSON (Missing a comma or '}' after an object member. at byte 17) "
       "- nothing was changed.",
       ""},
      {"[]", "application/json", 400,
       "The request body must be a JSON object of the general options - nothing was changed.", ""},
      {std::string(5000, '[') + std::string(5000, ']'), "application/json", 400,
       "The request body must be a JSON object of the general options - nothing was changed.", ""},
      {"{\"logFile\": \"caf\xE9\"}", "application/json", 400,
       "The request body is not JSON (Invalid encoding in string. at byte 16) - nothing was "
       "changed.",
       ""},
      {"{\"disabled\": \"yes\", \"logFile\": \"\", \"allDisabledPage\": \"\"}", "application/json",
       400, "The field disabled must be true or false!", "disabled"},
      {"{\"disabled\": true, \"logFile\": 5, \"allDisabledPage\": \"\"}", "application/json", 400,
       "The field logFile must be a text without zero characters!", "logFile"},
      {"{\"disabled\": true, \"logFile\": \"a\\u0000b\", \"allDisabledPage\": \"\"}",
       "application/json", 400, "The field logFile must be a text without zero characters!",
       "logFile"},
      {"{\"disabled\": true, \"logFile\": \"\", \"allDisabledPage\": {}}", "application/json", 400,
       "The field allDisabledPage must be a text without zero characters!", "allDisabledPage"},
      {"{\"disabled\": true, \"logFile\": \"\", \"allDisabledPage\": \"\", \"port\": 1}",
       "application/json", 400, "There is no such field in the general options: port", "port"},
      {"{\"disabled\": true, \"disabled\": false}", "application/json", 400,
       "The field disabled is given twice!", "disabled"},
      {"{\"disabled\": true, \"logFile\": \"\"}", "application/json", 400,
       "The field allDisabledPage is missing: PUT sends all the general options - nothing was "
       "changed.",
       "allDisabledPage"},
      {"{\"disabled\": true, \"logFile\": \"a\\nb\", \"allDisabledPage\": \"\"}",
       "application/json", 400, "Line breaks are not accepted in the Log file field!", "logFile"},
      {"{\"disabled\": true, \"logFile\": \"" + bigLog + "\", \"allDisabledPage\": \"\"}",
       "application/json", 413,
       "The request body may be at most " + std::to_string(kMostRequestBody) +
           " bytes - nothing was changed.",
       ""},
  };
  for (const Case& c : cases) {
    const Answer answer = Send("general", c.body, tag, c.type);
    const std::string what = c.body.substr(0, 80) + ": " + answer.body;
    EXPECT_EQ(answer.Status(), c.status) << what;
    ExpectProtected(answer, "application/problem+json");
    EXPECT_EQ(answer.Text("detail"), c.detail) << what;
    EXPECT_EQ(answer.json.HasMember("field") ? answer.Text("field") : "", c.field) << what;
    EXPECT_EQ(ReadWholeFile(path), kConfig) << what;
  }
  // Only the methods listed.
  const Answer post = Send("general", kNewGeneral, tag, "application/json", "POST");
  EXPECT_EQ(post.Status(), 405);
  EXPECT_EQ(post.Header("Allow"), "GET, HEAD, PUT");
  EXPECT_EQ(Send("config", kNewGeneral, tag).Header("Allow"), "GET, HEAD");
  EXPECT_EQ(ReadWholeFile(path), kConfig);
}

TEST_F(Api, AChangeOfAFileReadInPartIsRefused) {
  const std::string path = UseConfig(kConfig + "this line is not understood\n");
  const std::string tag = Call("general").Header("ETag");
  const Answer answer = Send("general", kNewGeneral, tag);
  EXPECT_EQ(answer.Status(), 409) << answer.body;
  EXPECT_EQ(answer.Text("detail"),
            "The change is not saved, because the CFG file could not be read completely - line " +
                std::to_string(std::count(kConfig.begin(), kConfig.end(), '\n') + 1) +
                " was not read (not understood)!");
  EXPECT_EQ(ReadWholeFile(path), kConfig + "this line is not understood\n");
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
