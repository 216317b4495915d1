// The JSON API's changes of sites, mirrors and versions through the real
// program: each goes through the pages' own submit (their checks and
// messages, history, after-save command), answers the saved entity with
// the new tag, and refuses what the pages refuse with the file unchanged.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edit/config_lock.h"
#include "api/testing/api_test_client.h"
#include "request/request_body.h"

namespace corvane {
namespace testing_admin {
namespace {

// Fixture for the write tests. It looks at the history through the API itself, so a summary or
// user checked here is what a client would read.
class ApiWrite : public Api {
 protected:
  // The newest version's summary and action in the history.
  std::string Newest(const char* field) {
    // The history lists the newest version first, so a limit of 1 and index 0 give the change just
    // made.
    const Answer history = Call("history", "limit=1");
    return history.json["versions"][0][field].GetString();
  }
};

// One write of every endpoint that succeeds, each with the tag the one
// before answered.
struct Step {
  std::string method, path, query, body;
  int status;
  std::string member;    // the answer's entity
  std::string key;       // its key
  std::string location;  // the Location header (201)
  std::string summary;   // the version's summary
};

// The steps form one chain and cannot be reordered: mirrors are added to the news.test made in the
// first step, m2 is enabled after it was added disabled, and a.test is renamed from the key its
// own step created. Each write also depends on the tag answered by the one before.
TEST_F(ApiWrite, SitesAndMirrorsAreAddedChangedAndRemovedAsThroughThePages) {
  const std::string path = UseConfig(kConfig);
  const std::vector<Step> steps = {
      {"POST", "sites", "", "{\"url\": \"news.test\"}", 201, "site", "news.test",
       "/scripts/admin.exe/api/v1/site?site=news.test", "site news.test added"},
      // The port is put before the path, as the file writes keys.
      {"POST", "sites", "", "{\"url\": \"a.test/shop\", \"port\": 8080, \"disabled\": true}", 201,
       "site", "a.test|8080/shop", "/scripts/admin.exe/api/v1/site?site=a.test%7C8080%2Fshop",
       "site a.test|8080/shop added"},
      // A host in another script is stored in its ASCII form.
      {"POST", "sites", "", "{\"url\": \"z\xC3\xBCrich.test\", \"port\": 80}", 201, "site",
       "xn--zrich-kva.test", "/scripts/admin.exe/api/v1/site?site=xn--zrich-kva.test",
       "site xn--zrich-kva.test added"},
      {"POST", "mirrors", "site=news.test", "{\"url\": \"m1.news.test\", \"weight\": 25}", 201,
       "mirror", "m1.news.test",
       "/scripts/admin.exe/api/v1/mirror?site=news.test&mirror=m1.news.test",
       "mirror m1.news.test of news.test added"},
      {"POST", "mirrors", "site=NEWS.TEST",
       "{\"url\": \"m2.news.test\", \"port\": 8081, \"weight\": 0, \"disabled\": true}", 201,
       "mirror", "m2.news.test|8081",
       "/scripts/admin.exe/api/v1/mirror?site=news.test&mirror=m2.news.test%7C8081",
       "mirror m2.news.test|8081 of news.test added"},
      {"PATCH", "mirror", "site=news.test&mirror=m2.news.test%7C8081", "{\"disabled\": false}", 200,
       "mirror", "m2.news.test|8081", "", "mirror m2.news.test|8081 of news.test: enabled"},
      // Either key form names the site.
      {"PATCH", "site", "site=a.test%2Fshop%7C8080", "{\"port\": 8443}", 200, "site",
       "a.test|8443/shop", "", "site a.test|8080/shop renamed to a.test|8443/shop"},
      {"DELETE", "mirror", "site=news.test&mirror=m1.news.test", "", 200, "mirror", "m1.news.test",
       "", "mirror m1.news.test of news.test removed"},
      {"DELETE", "site", "site=shop.test", "{}", 200, "site", "shop.test", "",
       "site shop.test removed with its 2 mirrors"},
  };
  // Read once only. From here on the tag comes from the answers, so a write that answered a wrong
  // ETag would make the next step fail with 412.
  std::string tag = Tag();
  long long version = 0;
  for (const Step& s : steps) {
    const Answer answer = Write(s.method, s.path, s.query, s.body, tag);
    const std::string what =
        s.method + " " + s.path + "?" + s.query + " " + s.body + ": " + answer.body;
    ASSERT_EQ(answer.Status(), s.status) << what;
    ExpectProtected(answer, "application/json");
    ASSERT_TRUE(answer.json.HasMember(s.member.c_str())) << what;
    EXPECT_EQ(answer.json[s.member.c_str()]["key"].GetString(), s.key) << what;
    // PATCH and DELETE steps leave `location` empty, which checks that nothing but a creation
    // sends a Location, even when a PATCH gives the site a new key.
    EXPECT_EQ(answer.Header("Location"), s.location) << what;
    // Each change is a version of its own, by the script's user, and its
    // number is the new tag.
    version = version == 0 ? 1 : version + 1;
    // The nine steps must give versions 1 to 9 without a gap. Version 0 is the file as it was
    // before the first change.
    EXPECT_EQ(answer.json["version"].GetInt64(), version) << what;
    EXPECT_EQ(answer.Header("ETag"), "\"v" + std::to_string(version) + "\"") << what;
    tag = answer.Header("ETag");
    EXPECT_EQ(Newest("summary"), s.summary) << what;
    EXPECT_EQ(Newest("user"), "deploy-bot") << what;
    // Every Location names what was made, and can be read.
    if (!s.location.empty()) {
      const std::string prefix = "/scripts/admin.exe/api/v1/";
      // Splits the Location into the two arguments of Call: "site?site=news.test" after the prefix
      // becomes the path "site" and the query "site=news.test". The query stays percent-encoded,
      // so the link is tried as a client would follow it.
      const std::string target = s.location.substr(prefix.size());
      const std::size_t mark = target.find('?');
      const Answer made = Call(target.substr(0, mark), target.substr(mark + 1));
      EXPECT_EQ(made.Status(), 200) << what << ": " << made.body;
      EXPECT_EQ(made.Text("key"), s.key) << what;
    }
  }
  const Answer config = Call("config");
  // The configuration starts with four sites; three were added and shop.test was removed, which
  // leaves 6.
  EXPECT_EQ(config.json["sites"].Size(), 6u) << config.body;
  const Answer news = Call("site", "site=news.test");
  const auto& mirrors = news.json["mirrors"];
  // Of the two mirrors added to news.test only m2 is left, so index 0 below is the one sent with
  // weight 0 and later enabled.
  ASSERT_EQ(mirrors.Size(), 1u) << news.body;
  // Weights are clamped to 1..10 as the pages clamp them; a new mirror is
  // responding.
  EXPECT_EQ(mirrors[0]["weight"].GetInt(), 1);
  EXPECT_FALSE(mirrors[0]["disabled"].GetBool());
  EXPECT_TRUE(mirrors[0]["responding"].GetBool());
  // The key is stored in ASCII form, while the answer also offers the readable name. The two
  // escapes are the UTF-8 bytes of the u with two dots.
  EXPECT_EQ(Call("site", "site=xn--zrich-kva.test").Text("unicode"), "z\xC3\xBCrich.test");
  const Answer shop = Call("site", "site=a.test%7C8443%2Fshop");
  // The site was added disabled and then moved from port 8080 to 8443 by a PATCH naming only the
  // port, so the flag has to survive the rename.
  EXPECT_TRUE(shop.json["disabled"].GetBool()) << shop.body;
  // Checks the file itself and not only the answer: the port stands before the path in the section
  // name, and the disabled flag is its first entry.
  EXPECT_NE(ReadWholeFile(path).find("{ a.test|8443/shop:\n        (int)Disable=1\n"),
            std::string::npos)
      << ReadWholeFile(path);
}

TEST_F(ApiWrite, PatchKeepsWhatItDoesNotNameAndAddsDefaultAsTheForms) {
  const std::string path = UseConfig(kConfig);
  // Only the weight: URL, port, disabled and responding stay.
  Answer answer = Write("PATCH", "mirror", "site=shop.test&mirror=m1.shop.test%7C8080",
                        "{\"weight\": 7}", Tag());
  ASSERT_EQ(answer.Status(), 200) << answer.body;
  // Refers into the document held by `answer`, so it must not be used once `answer` is assigned
  // again below.
  const auto& mirror = answer.json["mirror"];
  EXPECT_STREQ(mirror["key"].GetString(), "m1.shop.test|8080");
  EXPECT_EQ(mirror["weight"].GetInt(), 7);
  EXPECT_TRUE(mirror["disabled"].GetBool());
  EXPECT_FALSE(mirror["responding"].GetBool());
  // An empty change of a site saves it as it is.
  answer = Write("PATCH", "site", "site=docs.test%7C8080%2Fmanual", "{}", Tag());
  // An empty object is enough for a PATCH, since the key in the query already names the site. The
  // same body sent to "sites" is refused for its empty URL.
  ASSERT_EQ(answer.Status(), 200) << answer.body;
  EXPECT_TRUE(answer.json["site"]["disabled"].GetBool());
  EXPECT_EQ(answer.json["site"]["port"].GetInt(), 8080);
  // A key in Latin-1 keeps its bytes when its URL is not named.
  answer = Write("PATCH", "site", "site=caf%5CxE9.test", "{\"disabled\": true}", Tag());
  ASSERT_EQ(answer.Status(), 200) << answer.body;
  // The query's %5C is a backslash, so the key travels as the four characters \xE9 after "caf".
  // The answer spells it the same way, while the file must still hold the single byte E9, as the
  // next check shows.
  EXPECT_STREQ(answer.json["site"]["key"].GetString(), "caf\\xE9.test");
  EXPECT_NE(ReadWholeFile(path).find("{ caf\xE9.test:\n        (int)Disable=1\n"),
            std::string::npos);
  // The pages' own query fields in the script's query name nothing.
  answer = Write("PATCH", "site", "site=shop.test&SiteURL=caf%5CxE9.test&MirrorURL=x",
                 "{\"port\": 81}", Tag());
  // The query also carries SiteURL and MirrorURL, which the pages use. Had SiteURL been obeyed,
  // the Latin-1 site would have received port 81 instead of shop.test.
  ASSERT_EQ(answer.Status(), 200) << answer.body;
  EXPECT_STREQ(answer.json["site"]["key"].GetString(), "shop.test|81");
  // Still found under its old key, so the request above did not touch it.
  EXPECT_EQ(Call("site", "site=caf%5CxE9.test").Status(), 200);
  answer =
      Write("DELETE", "mirror",
            "site=shop.test%7C81&mirror=m2.shop.test&MirrorURL=m1.shop.test%7C8080", "", Tag());
  // The site is addressed by its new key, shop.test|81. The extra MirrorURL names m1, so removing
  // m2 proves that only the `mirror` parameter counts.
  ASSERT_EQ(answer.Status(), 200) << answer.body;
  EXPECT_STREQ(answer.json["mirror"]["key"].GetString(), "m2.shop.test");
  EXPECT_EQ(Call("site", "site=shop.test%7C81").json["mirrors"].Size(), 1u);
  // A new mirror without port, weight or disabled: 80, 1, enabled.
  answer = Write("POST", "mirrors", "site=docs.test%7C8080%2Fmanual", "{\"url\": \"m.docs.test\"}",
                 Tag());
  ASSERT_EQ(answer.Status(), 201) << answer.body;
  // The site itself listens on 8080, yet its new mirror gets 80: the default is fixed and not
  // taken over from the site.
  EXPECT_EQ(answer.json["mirror"]["port"].GetInt(), 80);
  EXPECT_EQ(answer.json["mirror"]["weight"].GetInt(), 1);
  EXPECT_FALSE(answer.json["mirror"]["disabled"].GetBool());
  // A weight out of its range is saved at its nearer end, and the note
  // says so.
  for (const auto& weight : {std::make_pair(99, 10), std::make_pair(-4, 1)}) {
    // 99 is saved as 10 and -4 as 1, both with status 200. A weight outside its range is
    // corrected, unlike a port, where 65536 is refused with 400. The second round starts from the
    // 10 saved by the first.
    answer = Write("PATCH", "mirror", "site=docs.test%7C8080%2Fmanual&mirror=m.docs.test",
                   "{\"weight\": " + std::to_string(weight.first) + "}", Tag());
    ASSERT_EQ(answer.Status(), 200) << answer.body;
    EXPECT_EQ(answer.json["mirror"]["weight"].GetInt(), weight.second);
    EXPECT_EQ(answer.Text("note"), "The weight " + std::to_string(weight.first) + " was saved as " +
                                       std::to_string(weight.second) +
                                       ": a mirror's weight runs from 1 to 10.");
  }
  // A look-alike name is kept, and the note says what it mixes.
  answer = Write("POST", "sites", "", "{\"url\": \"p\u0430ypal.com\"}", Tag());
  ASSERT_EQ(answer.Status(), 201) << answer.body;
  // The second letter of the name sent is Cyrillic. The key shows the ASCII form that is stored,
  // while the note quotes the readable name, because the mixture cannot be seen in the xn--
  // spelling.
  EXPECT_STREQ(answer.json["site"]["key"].GetString(), "xn--pypal-4ve.com");
  EXPECT_EQ(answer.Text("note"),
            "The name p\xD0\xB0ypal.com mixes letters of different scripts, as look-alike names "
            "do: check that it is the name meant.");
  answer = Write("POST", "sites", "", "{\"url\": \"m\u00fcnchen.example\"}", Tag());
  ASSERT_EQ(answer.Status(), 201) << answer.body;
  // The counterpart to the look-alike: the letter with two dots is Latin like the rest of the
  // name, so an international name alone brings no note.
  EXPECT_FALSE(answer.json.HasMember("note")) << answer.body;
}

// What the pages refuse is refused with their message, the field and a
// status that says what kind of refusal it is; the file stays as it was.
TEST_F(ApiWrite, ARefusedChangeAnswersThePagesMessageAndLeavesTheFileAlone) {
  const std::string path = UseConfig(kConfig);
  // An empty `field` states that the answer has no "field" member, as when the body as a whole is
  // at fault and no single field can be named.
  struct Case {
    std::string method, path, query, body;
    int status;
    std::string detail, field;
  };
  // The cases cover two layers. Wrong types and unknown names are refused while the body is read:
  // 80.5 and 4294967296 are not 32-bit integers. Wrong values get past that and are refused by the
  // pages' checks: port 65536 is a valid integer but no valid port. The body for 413 wraps
  // kMostRequestBody letters in 11 more characters, so it is 11 bytes over the limit.
  const std::vector<Case> cases = {
      {"POST", "sites", "", "{}", 400, "Empty site URL is not accepted!", "url"},
      {"POST", "sites", "", "{\"url\": \"\"}", 400, "Empty site URL is not accepted!", "url"},
      {"POST", "sites", "", "{\"url\": \"x.test\", \"port\": 0}", 400,
       "Integer number required in the Port field!", "port"},
      {"POST", "sites", "", "{\"url\": \"x.test\", \"port\": 65536}", 400,
       "Integer number required in the Port field!", "port"},
      {"POST", "sites", "", "{\"url\": \"x.test\", \"port\": \"80\"}", 400,
       "The field port must be a whole number!", "port"},
      {"POST", "sites", "", "{\"url\": \"x.test\", \"port\": 80.5}", 400,
       "The field port must be a whole number!", "port"},
      {"POST", "sites", "", "{\"url\": \"x.test:8080\"}", 400,
       "Colon is not accepted in the URL - put the port number in the Port field!", "url"},
      {"POST", "sites", "", "{\"url\": \"x.test;y\"}", 400,
       "Semicolons are not accepted in the URL field!", "url"},
      {"POST", "sites", "", "{\"url\": \" x.test\"}", 400,
       "URL starting with a blank is not accepted!", "url"},
      {"POST", "sites", "", "{\"url\": \"" + std::string(300, 'a') + "\"}", 400,
       "URL and port together may be at most 255 characters long!", "url"},
      {"POST", "sites", "", "{\"url\": \"a\xC3\xA9\\u00ad<b>.test\"}", 400,
       "The host name \"a\xC3\xA9\xC2\xAD<b>.test\" is not a valid international domain name: "
       "A-label roundtrip failed!",
       "url"},
      {"POST", "sites", "", "{\"url\": \"SHOP.TEST\"}", 409,
       "Site with such URL and port already exists for redirection!", "url"},
      {"POST", "sites", "", "{\"url\": \"v.test|99999\"}", 400,
       "The character \"|\" is not accepted in the URL - put the port number in the Port field!",
       "url"},
      {"POST", "sites", "", "{\"url\": \"docs.test/manual\", \"port\": 8080}", 409,
       "Site with such URL and port already exists for redirection!", "url"},
      {"POST", "sites", "", "{\"url\": \"\\u001b[31m.test\"}", 400,
       "Control characters and blanks are not accepted in the URL field!", "url"},
      {"POST", "mirrors", "site=shop.test", "{\"url\": \"mm.test|70000\"}", 400,
       "The character \"|\" is not accepted in the URL - put the port number in the Port field!",
       "url"},
      {"PUT", "general", "",
       "{\"disabled\": false, \"logFile\": \"\\u001b[31m\", \"allDisabledPage\": \"\"}", 400,
       "Control characters are not accepted in the Log file field!", "logFile"},
      {"POST", "sites", "", "{\"url\": \"" + std::string(kMostRequestBody, 'a') + "\"}", 413,
       "The request body may be at most " + std::to_string(kMostRequestBody) +
           " bytes - nothing was changed.",
       ""},
      {"POST", "sites", "", "{\"url\": \"x.test\", \"weight\": 3}", 400,
       "There is no such field in a site: weight", "weight"},
      {"POST", "sites", "", "{\"url\": \"x.test\", \"disabled\": 1}", 400,
       "The field disabled must be true or false!", "disabled"},
      {"POST", "sites", "", "[\"x.test\"]", 400,
       "The request body must be a JSON object of a site - nothing was changed.", ""},
      {"POST", "sites", "", "", 400,
       "The request body is not JSON (The document is empty. at byte 0) - nothing was changed.",
       ""},
      {"PATCH", "site", "", "{}", 400,
       "The site parameter names the site's key, and it is missing!", "site"},
      {"PATCH", "site", "site=none.test", "{}", 404,
       "Site with such URL and port does not exist for redirection!", "site"},
      {"PATCH", "site", "site=shop.test", "{\"url\": \"docs.test/manual\", \"port\": 8080}", 409,
       "Site with such URL and port already exists for redirection!", "url"},
      {"PATCH", "site", "site=shop.test", "{\"url\": \"x.test\\ny\"}", 400,
       "Line breaks are not accepted in the URL field!", "url"},
      {"PATCH", "site", "site=shop.test", "{\"key\": \"x.test\"}", 400,
       "There is no such field in a site: key", "key"},
      {"DELETE", "site", "site=none.test", "", 404,
       "Site with such URL and port does not exist for redirection!", "site"},
      {"DELETE", "site", "site=shop.test", "{\"force\": true}", 400,
       "There is no such field in a removal: force", "force"},
      {"POST", "mirrors", "", "{\"url\": \"m.test\"}", 400,
       "The site parameter names the site's key, and it is missing!", "site"},
      {"POST", "mirrors", "site=none.test", "{\"url\": \"m.test\"}", 404,
       "Site with such URL and port does not exist for redirection!", "site"},
      {"POST", "mirrors", "site=shop.test", "{\"weight\": 2}", 400,
       "Empty URL for mirror site is not accepted!", "url"},
      {"POST", "mirrors", "site=shop.test", "{\"url\": \"m1.shop.test\", \"port\": 8080}", 409,
       "Redirection mirror with that URL and port already exists for that site!", "url"},
      {"POST", "mirrors", "site=shop.test", "{\"url\": \"m.test\", \"weight\": \"high\"}", 400,
       "The field weight must be a whole number!", "weight"},
      {"POST", "mirrors", "site=shop.test", "{\"url\": \"m.test\", \"weight\": 4294967296}", 400,
       "The field weight must be a whole number!", "weight"},
      {"POST", "mirrors", "site=shop.test", "{\"url\": \"m.test\", \"responding\": false}", 400,
       "There is no such field in a mirror: responding", "responding"},
      {"PATCH", "mirror", "site=shop.test", "{}", 400,
       "The mirror parameter names the mirror's key, and it is missing!", "mirror"},
      {"PATCH", "mirror", "site=shop.test&mirror=none.test", "{}", 404,
       "Redirection mirror with that URL and port does not exist for that site!", "mirror"},
      {"PATCH", "mirror", "site=none.test&mirror=m2.shop.test", "{}", 404,
       "Site with such URL and port does not exist for redirection!", "site"},
      {"PATCH", "mirror", "site=shop.test&mirror=m2.shop.test",
       "{\"port\": 8080, \"url\": "
       "\"m1.shop.test\"}",
       409, "Redirection mirror with that URL already exists for that site!", "url"},
      {"PATCH", "mirror", "site=shop.test&mirror=m2.shop.test", "{\"port\": -1}", 400,
       "Integer number required in the Port field!", "port"},
      {"DELETE", "mirror", "site=shop.test&mirror=none.test", "", 404,
       "Redirection mirror with that URL and port does not exist for that site!", "mirror"},
      {"POST", "history/7/restore", "", "", 404,
       "No change history is kept (CORVANE_HISTORY_VERSIONS is 0).", ""},
  };
  // One tag serves the whole loop because no case may change the file. If one did, the cases after
  // it would answer 412 instead of their own status.
  const std::string tag = Tag();
  for (const Case& c : cases) {
    std::vector<std::string> env;
    // Only the restore case runs with the history switched off; the others keep the default, so
    // the empty history checked at the end means that nothing was recorded.
    if (c.path == "history/7/restore") env.push_back("CORVANE_HISTORY_VERSIONS=0");
    const Answer answer = Write(c.method, c.path, c.query, c.body, tag, "application/json", env);
    // The body is shortened to 80 characters so that a failure of the oversized case does not
    // print all of it.
    const std::string what =
        c.method + " " + c.path + "?" + c.query + " " + c.body.substr(0, 80) + ": " + answer.body;
    EXPECT_EQ(answer.Status(), c.status) << what;
    ExpectProtected(answer, "application/problem+json");
    EXPECT_EQ(answer.json["status"].GetInt(), c.status) << what;
    EXPECT_EQ(answer.Text("detail"), c.detail) << what;
    // The member is looked for first, since RapidJSON does not allow reading a member that is
    // absent.
    EXPECT_EQ(answer.json.HasMember("field") ? answer.Text("field") : "", c.field) << what;
    // Compared after every case, so a failure names the request that changed the file.
    EXPECT_EQ(ReadWholeFile(path), kConfig) << what;
  }
  // Nothing was recorded either.
  EXPECT_EQ(Call("history").json["total"].GetInt(), 0);
}

// Every write, whatever it would change: a JSON body, and If-Match with
// the current tag; otherwise nothing is read or changed.
TEST_F(ApiWrite, EveryWriteNeedsJsonAndTheCurrentTag) {
  const std::string path = UseConfig(kConfig);
  // A version to restore, and the tag after it.
  ASSERT_EQ(Write("PATCH", "site", "site=shop.test", "{\"disabled\": true}", Tag()).Status(), 200);
  // The comparison text for all refusals below. It already contains the first change and therefore
  // differs from kConfig.
  const std::string before = ReadWholeFile(path);
  const std::string tag = Tag();
  ASSERT_EQ(tag, "\"v1\"");
  struct Endpoint {
    std::string method, path, query, body;
  };
  // Every request here is valid in itself, so with the right type, tag and headers none would be
  // refused for its content. What is answered in the loop is therefore due to the refusal being
  // tried.
  const std::vector<Endpoint> endpoints = {
      {"PUT", "general", "", "{\"disabled\": true, \"logFile\": \"\", \"allDisabledPage\": \"\"}"},
      {"POST", "sites", "", "{\"url\": \"x.test\"}"},
      {"PATCH", "site", "site=shop.test", "{\"disabled\": false}"},
      {"DELETE", "site", "site=shop.test", ""},
      {"POST", "mirrors", "site=shop.test", "{\"url\": \"m.test\"}"},
      {"PATCH", "mirror", "site=shop.test&mirror=m2.shop.test", "{\"weight\": 3}"},
      {"DELETE", "mirror", "site=shop.test&mirror=m2.shop.test", ""},
      {"POST", "history/0/restore", "", ""},
  };
  // One way to send a request wrongly: its content type, its If-Match value, the status expected
  // and extra environment variables for the program, which stand for request headers.
  struct Refusal {
    std::string type, tag;
    int status;
    std::vector<std::string> env;
  };
  // Each row spoils one thing and keeps the rest right. Without a tag the answer is 428, with one
  // that does not match 412. The bare v1 is among the latter because the quotes belong to an
  // entity tag.
  const std::vector<Refusal> refusals = {
      // A form of another site can post this type without asking first.
      {"application/x-www-form-urlencoded", tag, 415, {}},
      {"multipart/form-data; boundary=x", tag, 415, {}},
      {"text/plain", tag, 415, {}},
      {"application/json", "", 428, {}},
      {"application/json", "\"v0\"", 412, {}},
      {"application/json", "\"c0123456789abcdef\"", 412, {}},
      {"application/json", "v1", 412, {}},
      // What a browser marks as sent from another site, as on the pages.
      {"application/json", tag, 403, {"HTTP_ORIGIN=http://evil.test", "HTTP_HOST=admin.test"}},
      {"application/json", tag, 403, {"HTTP_REFERER=http://evil.test/", "HTTP_HOST=admin.test"}},
      {"application/json", tag, 403, {"HTTP_SEC_FETCH_SITE=cross-site"}},
      {"application/json", tag, 403, {"HTTP_SEC_FETCH_SITE=same-site"}},
  };
  // Eight endpoints times eleven refusals make 88 writes. All of them use the same tag, which
  // stays current only because none goes through.
  for (const Endpoint& e : endpoints) {
    for (const Refusal& r : refusals) {
      const Answer answer = Write(e.method, e.path, e.query, e.body, r.tag, r.type, r.env);
      std::string what = e.method + " " + e.path + " " + r.type + " " + r.tag;
      for (const std::string& header : r.env) what += " " + header;
      EXPECT_EQ(answer.Status(), r.status) << what << answer.body;
      ExpectProtected(answer, "application/problem+json");
      // A stale tag is answered with the current one.
      EXPECT_EQ(answer.Header("ETag"), r.status == 412 ? tag : "") << what;
      EXPECT_EQ(ReadWholeFile(path), before) << what;
    }
    // Several tags, the current among them, or "*": the write goes through
    // (and is undone for the next endpoint).
  }
  // Version 0, the file as found, and version 1, the change made at the start; the 88 refused
  // writes added nothing.
  EXPECT_EQ(Call("history").json["total"].GetInt(), 2);
  // If-Match may list several tags, and one match is enough: "v0" is stale, but "v1" behind it is
  // current.
  const Answer any =
      Write("PATCH", "site", "site=shop.test", "{\"disabled\": false}", "\"v0\", " + tag);
  EXPECT_EQ(any.Status(), 200) << any.body;
  // The write before has moved the file to a new version, so `tag` is stale by now. The star
  // matches whatever version is current.
  const Answer star = Write("PATCH", "site", "site=shop.test", "{\"disabled\": true}", "*");
  EXPECT_EQ(star.Status(), 200) << star.body;
  // A page of the tool's own origin may send a change.
  const Answer own = Write(
      "PATCH", "site", "site=shop.test", "{\"disabled\": false}", "*", "application/json",
      {"HTTP_ORIGIN=http://admin.test", "HTTP_HOST=admin.test", "HTTP_SEC_FETCH_SITE=same-origin"});
  // The host in HTTP_ORIGIN equals HTTP_HOST here, and the fetch header says same-origin. In the
  // rows refused with 403 the origin or referrer named another host, or the fetch header said
  // cross-site or same-site.
  EXPECT_EQ(own.Status(), 200) << own.body;
}

TEST_F(ApiWrite, AFormPostedToTheApiIsRefusedUnread) {
  const std::string path = UseConfig(kConfig);
  // The tag is current and the fields would make a valid site, so the content type is the one
  // reason left to refuse this.
  const Answer answer = Write("POST", "sites", "", "url=evil.test&port=80", Tag(),
                              "application/x-www-form-urlencoded");
  EXPECT_EQ(answer.Status(), 415) << answer.body;
  EXPECT_EQ(answer.Text("detail"),
            "A change is sent as JSON, with Content-Type: application/json - nothing was changed.");
  EXPECT_EQ(ReadWholeFile(path), kConfig);
  EXPECT_EQ(Call("site", "site=evil.test").Status(), 404);
}

TEST_F(ApiWrite, AnEditOutsideTheToolMakesAnOlderTagStale) {
  const std::string path = UseConfig(kConfig);
  ASSERT_EQ(Write("PATCH", "site", "site=shop.test", "{\"disabled\": true}", Tag()).Status(), 200);
  const std::string read = Tag();
  ASSERT_EQ(read, "\"v1\"");
  // By hand, one byte, after the script read the tag.
  std::string edited = ReadWholeFile(path);
  // Replaces eight characters by eight, so the file keeps its size and only its content tells the
  // edit. The configuration must contain "Weight=5": if it did not, find would return npos and
  // replace would throw.
  edited.replace(edited.find("Weight=5"), 8, "Weight=4");
  WriteWholeFile(path, edited);
  const std::string now = Tag();
  // The five characters compared are the opening quote and v1+c: the last recorded version, marked
  // as edited since. What follows is left open, as it depends on the edit.
  EXPECT_EQ(now.substr(0, 5), "\"v1+c") << now;
  EXPECT_EQ(Call("sites").Header("ETag"), now);
  const Answer stale = Write("POST", "sites", "", "{\"url\": \"x.test\"}", read);
  EXPECT_EQ(stale.Status(), 412) << stale.body;
  // The 412 carries the tag of the file as it is now, the one that the retry below sends.
  EXPECT_EQ(stale.Header("ETag"), now);
  EXPECT_EQ(ReadWholeFile(path), edited);
  // Read again, the script goes through; the edit is kept as a version of
  // its own before the script's.
  const Answer saved = Write("POST", "sites", "", "{\"url\": \"x.test\"}", now);
  ASSERT_EQ(saved.Status(), 201) << saved.body;
  // One request, two versions: the edit by hand becomes version 2 and the added site version 3.
  EXPECT_EQ(saved.Header("ETag"), "\"v3\"");
  const Answer history = Call("history", "limit=2");
  // Newest first, so index 0 is the script's version 3 and index 1 the edit from outside.
  EXPECT_STREQ(history.json["versions"][1]["action"].GetString(), "Outside");
  EXPECT_NE(ReadWholeFile(path).find("Weight=4"), std::string::npos);
  // The same bytes written back by hand are the version again.
  const std::string saved3 = ReadWholeFile(path);
  WriteWholeFile(path, saved3);
  // With the content of version 3 back in place the tag is plain again, without the +c part: it
  // follows what the file holds, not that it was written.
  EXPECT_EQ(Tag(), "\"v3\"");
}

TEST_F(ApiWrite, TwoScriptsWithTheSameTagOneWinsTheOtherIsTold) {
  const std::string path = UseConfig(kConfig);
  const std::string tag = Tag();
  // Repeated because the order in which two processes reach the lock can differ from run to run;
  // the outcome must be the same each time.
  for (int round = 0; round < 3; ++round) {
    // Read anew in each round, since the winner of the round before has made the old tag stale.
    // Both requests of a round send this same value.
    const std::string current = Tag();
    const std::vector<std::string> bodies = {
        "{\"url\": \"first" + std::to_string(round) + ".test\"}",
        "{\"url\": \"second" + std::to_string(round) + ".test\"}"};
    std::vector<Started> started;
    for (const std::string& body : bodies) {
      Request request;
      request.method = "POST";
      request.body = body;
      // The requests are built by hand here because both programs have to be running before either
      // is waited for.
      request.env = {"PATH_INFO=/api/v1/sites", "CONTENT_TYPE=application/json",
                     "HTTP_IF_MATCH=" + current};
      started.push_back(Start(request));
      ASSERT_GT(started.back().pid, 0);
    }
    // Both run at once: the bodies go in after both have started.
    std::vector<int> statuses;
    for (std::size_t i = 0; i < started.size(); ++i) {
      // Neither program can have read its whole body before this point, so both are still at work
      // when the first body arrives.
      ASSERT_EQ(write(started[i].input, bodies[i].data(), bodies[i].size()),
                static_cast<ssize_t>(bodies[i].size()));
    }
    for (const Started& s : started) statuses.push_back(Parse(Finish(s), "POST").Status());
    // Either request may win, so the statuses are sorted before comparing: one 201 and one 412, in
    // whichever order they came.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{201, 412})) << "round " << round;
  }
  // One site a round, and one version.
  EXPECT_EQ(Call("sites").json["total"].GetInt(), 4 + 3);
  // Version 0 for the file as found, and one version for the winner of each of the three rounds;
  // the losers leave no trace.
  EXPECT_EQ(Call("history").json["total"].GetInt(), 1 + 3);
  EXPECT_NE(Tag(), tag);
}

// The version numbers used below follow from the order of the writes: 1 removes shop.test, 2
// restores version 0, 3 sets the weight to 9, 4 restores version 2, 5 removes shop.test again, 6
// adds new.test, 7 undoes 5 and 8 removes new.test. A write added in between shifts all the
// numbers after it.
TEST_F(ApiWrite, AnApiChangeIsUndoneByThePagesAndAPageChangeByTheApi) {
  const std::string path = UseConfig(kConfig);
  // Through the API, undone by the history page's restore.
  const Answer removed = Write("DELETE", "site", "site=shop.test", "", Tag());
  ASSERT_EQ(removed.Status(), 200) << removed.body;
  // The answer to a removal shows the site as it was before, with both its mirrors.
  EXPECT_EQ(removed.json["site"]["mirrors"].Size(), 2u);
  // The pages' note after a removal says what the undo restores.
  EXPECT_EQ(removed.Text("note"),
            "Recorded as version 1: site shop.test removed with its 2 mirrors.");
  Submit("Action=DoRestore", "Version=0");
  EXPECT_EQ(ReadWholeFile(path), kConfig);
  EXPECT_EQ(Newest("action"), "DoRestore");
  // The pages and the API run as different users in these tests, alice and deploy-bot, so the
  // history tells which way a change came.
  EXPECT_EQ(Newest("user"), "alice");

  // Through the pages, undone by the API's restore.
  Submit("Action=DoSiteSettings&MirrorURL=m2.shop.test",
         "MirrorURL=m2.shop.test&MirrorPort=80&Weight=9&SiteURL=shop.test&Set=Set");
  // Makes sure that the page's change took effect; otherwise the restore below would have nothing
  // to take back and could pass without proving anything.
  EXPECT_EQ(ReadWholeFile(path).find("Weight=2"), std::string::npos);
  const Answer restored = Write("POST", "history/2/restore", "", "", Tag());
  ASSERT_EQ(restored.Status(), 200) << restored.body;
  EXPECT_EQ(restored.json["restored"].GetInt(), 2);
  // A restore does not rewind the numbering: the content of version 2 is saved again as the new
  // version 4.
  EXPECT_EQ(restored.json["version"].GetInt(), 4);
  EXPECT_EQ(restored.Header("ETag"), "\"v4\"");
  EXPECT_EQ(ReadWholeFile(path), kConfig);
  EXPECT_EQ(Newest("action"), "DoRestore");
  EXPECT_EQ(Newest("user"), "deploy-bot");
  EXPECT_EQ(Newest("summary"),
            "version 2 restored: mirror m2.shop.test of shop.test: weight 9 to 2");
  // A version that is not there.
  const Answer missing = Write("POST", "history/99/restore", "", "{}", Tag());
  EXPECT_EQ(missing.Status(), 404) << missing.body;
  EXPECT_EQ(missing.Text("detail"), "Version 99 is not in the change history!");
  EXPECT_EQ(ReadWholeFile(path), kConfig);

  // The undo takes back one version's change alone (versions 5 and 6
  // touch different sites), and is refused when a later change met it.
  Write("DELETE", "site", "site=shop.test", "", Tag());
  // Gives version 6, a later change that touches another site than version 5 does.
  Submit("Action=DoAddSite", "SiteURL=new.test&Port=80");
  const Answer undone = Write("POST", "history/5/undo", "", "", Tag());
  ASSERT_EQ(undone.Status(), 200) << undone.body;
  EXPECT_EQ(undone.json["undone"].GetInt(), 5);
  EXPECT_EQ(undone.json["version"].GetInt(), 7);
  // Both sites must be there. Restoring version 4 would also have brought back shop.test but would
  // have lost new.test; the undo keeps it.
  EXPECT_NE(ReadWholeFile(path).find("{ shop.test:"), std::string::npos);
  EXPECT_NE(ReadWholeFile(path).find("{ new.test:"), std::string::npos);
  EXPECT_EQ(Newest("action"), "DoUndo");
  // Version 8 removes the very site that version 6 added, so there is an overlap and version 6 can
  // no longer be undone alone.
  Submit("Action=DoRemoveSite", "SiteURL=new.test");
  const std::string kept = ReadWholeFile(path);
  const Answer refused = Write("POST", "history/6/undo", "", "", Tag());
  EXPECT_EQ(refused.Status(), 409) << refused.body;
  // Several outcomes share status 409, such as a key already taken or a file read in part. The
  // code lets a script tell them apart without reading the message.
  EXPECT_EQ(refused.Text("code"), "later-change");
  EXPECT_EQ(refused.Text("detail"),
            "Version 6 cannot be undone: version 8 by alice changed the same entries since - "
            "nothing was changed.");
  EXPECT_EQ(ReadWholeFile(path), kept);
}

TEST_F(ApiWrite, AFileReadInPartIsFlaggedOnReadsAndNotChanged) {
  // The line is appended at the end, so everything before it can still be read and the reads below
  // answer 200.
  const std::string content = kConfig + "this line is not understood\n";
  const std::string path = UseConfig(content);
  const Answer read = Call("sites");
  EXPECT_EQ(read.Status(), 200);
  EXPECT_EQ(read.Header("Corvane-Read-In-Part"), "1");
  EXPECT_EQ(Call("config").Header("Corvane-Read-In-Part"), "1");
  // Sends the tag that the read itself answered, so the refusal comes from the unread line and not
  // from a stale tag.
  const Answer answer = Write("POST", "sites", "", "{\"url\": \"x.test\"}", read.Header("ETag"));
  EXPECT_EQ(answer.Status(), 409) << answer.body;
  // The number expected is worked out from the configuration: with n line breaks in kConfig, the
  // appended line is line n + 1.
  EXPECT_EQ(answer.Text("detail"),
            "The change is not saved, because the CFG file could not be read completely - line " +
                std::to_string(std::count(kConfig.begin(), kConfig.end(), '\n') + 1) +
                " was not read (not understood)!");
  EXPECT_EQ(ReadWholeFile(path), content);
  // A file read whole is not flagged.
  UseConfig(kConfig);
  EXPECT_EQ(Call("sites").Header("Corvane-Read-In-Part"), "");
}

TEST_F(ApiWrite, TheCommandAfterSavingRunsForEveryApiChange) {
  const std::string path = UseConfig(kConfig);
  const std::string script = PathOf("after.sh");
  // Appends its first argument to a file, so the number of lines there is the number of runs.
  WriteWholeFile(script, "#!/bin/sh\necho \"$1\" >>'" + PathOf("ran") + "'\n");
  chmod(script.c_str(), 0755);
  const std::vector<std::string> env = {"CORVANE_AFTER_SAVE=" + script};
  ASSERT_EQ(
      Write("POST", "sites", "", "{\"url\": \"x.test\"}", Tag(), "application/json", env).Status(),
      201);
  // One line: the command ran once and was given the path of the configuration file.
  EXPECT_EQ(ReadWholeFile(PathOf("ran")), path + "\n");
  // A refused change runs nothing.
  Write("POST", "sites", "", "{\"url\": \"x.test\"}", Tag(), "application/json", env);
  // The site exists by now, so the second POST is refused. The file still has its one line, where
  // a run would have added another.
  EXPECT_EQ(ReadWholeFile(PathOf("ran")), path + "\n");
  // A failing command is said in the answer's note; the change is saved.
  const std::vector<std::string> failing = {"CORVANE_AFTER_SAVE=/bin/false"};
  const Answer answer =
      Write("DELETE", "site", "site=x.test", "", Tag(), "application/json", failing);
  ASSERT_EQ(answer.Status(), 200) << answer.body;
  // The command runs after the file is saved, so its failure cannot turn the answer into an error.
  // The status stays 200, and the note is the only sign.
  EXPECT_NE(answer.Text("note").find("The command after saving (/bin/false)"), std::string::npos)
      << answer.body;
}

// It waits the whole limit, as a page's submit would, then says why.
TEST_F(ApiWrite, AChangeThatCannotHaveTheLockIsUnavailableAndChangesNothing) {
  const std::string path = UseConfig(kConfig);
  ConfigLock otherRequest;
  // The test itself holds the lock while the program, a process of its own, tries to get it;
  // without this check a failed Acquire would let the write through.
  ASSERT_EQ(otherRequest.Acquire(path.c_str(), true), 1);
  // The star matches any version, so the tag cannot be the reason for the refusal.
  const Answer answer = Write("POST", "sites", "", "{\"url\": \"x.test\"}", "*");
  EXPECT_EQ(answer.Status(), 503) << answer.body;
  EXPECT_EQ(answer.Text("detail"),
            "The CFG file is being changed by another request - try again in a moment!");
  EXPECT_EQ(ReadWholeFile(path), kConfig);
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
