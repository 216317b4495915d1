// The JSON API's batch through the real program: many operations as one
// version or none, the refused one named, the dry run's difference the one
// the history then shows, and changes that change nothing recorded
// nowhere.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "api/testing/api_test_client.h"
#include "request/request_body.h"

namespace corvane {
namespace testing_admin {
namespace {

// Every test here starts from kConfig through UseConfig, sends its changes and then compares the
// file, the tag and the history with what they were. The helpers only shorten the common request.
// A test that needs a wrong tag, type or body calls Write itself.
class ApiBatch : public Api {
 protected:
  // The batch of `operations` (JSON objects joined), sent with the current
  // tag.
  Answer Batch(const std::vector<std::string>& operations, const std::string& query = "",
               std::vector<std::string> env = {}) {
    // The tag is read anew for each call, so a batch sent after a saved one still passes the
    // If-Match check.
    return Write("POST", "changes", query, BatchBody(operations), Tag(), "application/json",
                 std::move(env));
  }

  // The operations are joined as they stand, with no escaping, so each must already be valid JSON;
  // an empty list gives {"operations": []}. The text ends in exactly "]}", which the test of the
  // body limit counts on when it inserts before the last two characters.
  static std::string BatchBody(const std::vector<std::string>& operations) {
    std::string body = "{\"operations\": [";
    for (std::size_t i = 0; i < operations.size(); ++i) {
      body += (i > 0 ? ", " : "") + operations[i];
    }
    return body + "]}";
  }

  // An answer that is no object or has no total counts as 0 versions. After a first save the total
  // is 2, not 1, because the file from before it is kept as version 0.
  int Versions() {
    const Answer history = Call("history");
    return history.json.IsObject() && history.json.HasMember("total")
               ? history.json["total"].GetInt()
               : 0;
  }

  // Needs a history with at least one version and a field that holds text, since element 0 is read
  // unchecked.
  std::string Newest(const char* field) {
    const Answer history = Call("history", "limit=1");
    return history.json["versions"][0][field].GetString();
  }
};

// The writer keeps the members in their order, so equal texts mean the same members in the same
// order. That is stricter than RapidJSON's own comparison, which ignores the order of an object's
// members.
std::string JsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  value.Accept(writer);
  return text.GetString();
}

// No port is given, so the site's key is its URL alone: AddSite(7) makes a site that later
// operations name as "site7.test".
std::string AddSite(int i) {
  return "{\"op\": \"addSite\", \"url\": \"site" + std::to_string(i) + ".test\"}";
}

TEST_F(ApiBatch, AThousandOperationsAreOneVersionWithOneSummary) {
  const std::string path = UseConfig(kConfig);
  std::vector<std::string> operations;
  for (int i = 0; i < 400; ++i) operations.push_back(AddSite(i));
  for (int i = 0; i < 400; ++i) {
    operations.push_back("{\"op\": \"addMirror\", \"site\": \"site" + std::to_string(i) +
                         ".test\", \"url\": \"m.site" + std::to_string(i) +
                         ".test\", \"weight\": 3}");
  }
  // Operations see what those before them made.
  for (int i = 0; i < 199; ++i) {
    // Only disabled is sent, so the weight of 3 given by addMirror must survive the change; the
    // mirror of site7 is checked for both below.
    operations.push_back("{\"op\": \"changeMirror\", \"site\": \"site" + std::to_string(i) +
                         ".test\", \"mirror\": \"m.site" + std::to_string(i) +
                         ".test\", \"disabled\": true}");
  }
  // This key carries a port and a path besides the host. It names a site of kConfig and brings the
  // batch to 400 + 400 + 199 + 1 = 1000 operations.
  operations.push_back("{\"op\": \"removeSite\", \"site\": \"docs.test|8080/manual\"}");
  ASSERT_EQ(operations.size(), 1000u);
  const Answer answer = Batch(operations);
  // The body lists the difference of a thousand operations, so only its start is put in a
  // failure's message.
  ASSERT_EQ(answer.Status(), 200) << answer.body.substr(0, 2000);
  // The summary counts by kind, not in the order of the operations: the removal is sent last but
  // told second, and a count of one takes the singular.
  EXPECT_EQ(answer.json["batch"]["summary"].GetString(),
            std::string("1000 changes: 400 sites added, 1 site removed, 400 mirrors added, 199 "
                        "mirrors changed"));
  EXPECT_EQ(answer.json["batch"]["operations"].GetInt(), 1000);
  EXPECT_FALSE(answer.json["batch"]["dryRun"].GetBool());
  // The history holds the file before and the one version of the batch.
  EXPECT_EQ(answer.json["version"].GetInt(), 1);
  EXPECT_EQ(answer.Header("ETag"), "\"v1\"");
  EXPECT_EQ(Versions(), 2);
  EXPECT_EQ(Newest("summary"), answer.json["batch"]["summary"].GetString());
  EXPECT_EQ(Newest("action"), "DoChanges");
  // The 4 sites of kConfig, less the removed one, plus the 400 added: 403.
  EXPECT_EQ(Call("sites").json["total"].GetInt(), 4 - 1 + 400);
  // This mirror was made by operation 407 and disabled by operation 807, so it shows both steps in
  // the saved result.
  const Answer mirror = Call("mirror", "site=site7.test&mirror=m.site7.test");
  EXPECT_EQ(mirror.json["weight"].GetInt(), 3);
  EXPECT_TRUE(mirror.json["disabled"].GetBool());
  // The removal's note says what the undo restores, as after a page's.
  EXPECT_EQ(answer.Text("note").rfind("Recorded as version 1: 1000 changes:", 0), 0u)
      << answer.body.substr(0, 2000);
  // Version 0 is the file as it was before the batch. Restoring it must give the same bytes back,
  // with the removed site in place and all the added ones gone.
  Submit("Action=DoRestore", "Version=0");
  EXPECT_EQ(ReadWholeFile(path), kConfig);
}

// Each refusal names the operation and the field, with the pages' message,
// and the file, its history and its tag stay as they were.
TEST_F(ApiBatch, ARefusedOperationChangesNothingAndIsNamed) {
  const std::string path = UseConfig(kConfig);
  const std::string tag = Tag();
  // The name serves only the trace of a failure; the detail is compared whole, so a changed
  // message must be changed here too.
  struct Case {
    const char* name;
    std::string bad;  // put at index 23 of 50 new sites
    int status;
    const char* field;
    std::string detail;
  };
  // The refusals come from different steps of ApplyOperation: the choice of the operation, its
  // keys, its fields, the search for its target and the edit itself. AddSite(3) clashes only with
  // operation 3 of the same unsaved batch. In the last case the JSON escape becomes a real line
  // break once parsed, which the path check then refuses.
  const std::vector<Case> cases = {
      {"a site that is there", "{\"op\": \"addSite\", \"url\": \"shop.test\"}", 409, "url",
       "Site with such URL and port already exists for redirection!"},
      {"one added before", AddSite(3), 409, "url",
       "Site with such URL and port already exists for redirection!"},
      {"a port out of range", "{\"op\": \"addSite\", \"url\": \"x.test\", \"port\": 70000}", 400,
       "port", "Integer number required in the Port field!"},
      {"no such site", "{\"op\": \"changeSite\", \"site\": \"none.test\", \"disabled\": true}", 404,
       "site", "Site with such URL and port does not exist for redirection!"},
      {"no such mirror",
       "{\"op\": \"removeMirror\", \"site\": \"shop.test\", \"mirror\": \"m9.shop.test\"}", 404,
       "mirror", "Redirection mirror with that URL and port does not exist for that site!"},
      {"a key missing", "{\"op\": \"removeSite\"}", 400, "site",
       "The site parameter names the site's key, and it is missing!"},
      {"no such operation", "{\"op\": \"renameSite\"}", 400, "op",
       "The field op must name an operation: setGeneral, addSite, changeSite, removeSite, "
       "addMirror, changeMirror or removeMirror!"},
      {"no such field", "{\"op\": \"addSite\", \"url\": \"y.test\", \"colour\": 1}", 400, "colour",
       "There is no such field in a site: colour"},
      {"a field of the wrong type", "{\"op\": \"addSite\", \"url\": 5}", 400, "url",
       "The field url must be a text without zero characters!"},
      {"the general options in part", "{\"op\": \"setGeneral\", \"disabled\": true}", 400,
       "logFile",
       "The field logFile is missing: PUT sends all the general options - nothing "
       "was changed."},
      {"a path the file cannot hold",
       "{\"op\": \"setGeneral\", \"disabled\": false, \"logFile\": \"a\\nb\", "
       "\"allDisabledPage\": \"\"}",
       400, "logFile", "Line breaks are not accepted in the Log file field!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> operations;
    // Operations 0 to 22 are good and have already been applied when number 23 is refused, so an
    // unchanged file shows that they were dropped with it.
    for (int i = 0; i < 50; ++i) operations.push_back(i == 23 ? c.bad : AddSite(i));
    const Answer answer = Batch(operations);
    EXPECT_EQ(answer.Status(), c.status) << answer.body;
    EXPECT_EQ(answer.Header("Content-Type"), "application/problem+json");
    EXPECT_EQ(answer.Text("detail"), c.detail);
    EXPECT_EQ(answer.Text("field"), c.field);
    // Asserted first, because RapidJSON's operator[] must not be used for a member that is not
    // there.
    ASSERT_TRUE(answer.json.HasMember("operation")) << answer.body;
    EXPECT_EQ(answer.json["operation"].GetInt(), 23);
    EXPECT_EQ(ReadWholeFile(path), kConfig);
    // The tag still being good is also what lets every case start from the same configuration.
    EXPECT_EQ(Tag(), tag);
    // Not even the file from before is recorded: version 0 comes with the first change that is
    // saved.
    EXPECT_EQ(Versions(), 0);
  }
  // A body that is no batch.
  for (const std::string body :
       {"{}", "{\"operations\": {}}", "[]", "{\"operations\": [], \"x\": 1}"}) {
    // The shape of the body is checked before the configuration is opened, and no operation has
    // been noted by then, so the problem must carry no operation number.
    const Answer answer = Write("POST", "changes", "", body, tag);
    EXPECT_EQ(answer.Status(), 400) << body;
    EXPECT_FALSE(answer.json.HasMember("operation")) << answer.body;
  }
  // The batch itself is good; an unclear dryRun must be refused rather than taken as false, which
  // would save it.
  EXPECT_EQ(Batch({AddSite(1)}, "dryRun=maybe").Status(), 400);
  EXPECT_EQ(ReadWholeFile(path), kConfig);
}

TEST_F(ApiBatch, TheDryRunsDifferenceIsTheOneTheVersionThenShows) {
  const std::string path = UseConfig(kConfig);
  // One operation of each kind, in an order that matters. The added site has a port, so its key is
  // "new.test|8443"; after changeSite the old shop.test is found only as store.test, which the two
  // operations on its mirrors must use.
  const std::vector<std::string> operations = {
      "{\"op\": \"setGeneral\", \"disabled\": false, \"logFile\": \"/var/log/c.log\", "
      "\"allDisabledPage\": \"/srv/down.html\"}",
      "{\"op\": \"addSite\", \"url\": \"new.test\", \"port\": 8443, \"disabled\": true}",
      "{\"op\": \"addMirror\", \"site\": \"new.test|8443\", \"url\": \"m1.new.test\"}",
      "{\"op\": \"changeSite\", \"site\": \"shop.test\", \"url\": \"store.test\"}",
      "{\"op\": \"changeMirror\", \"site\": \"store.test\", \"mirror\": \"m2.shop.test\", "
      "\"weight\": 7}",
      "{\"op\": \"removeMirror\", \"site\": \"store.test\", \"mirror\": \"m1.shop.test|8080\"}",
      "{\"op\": \"removeSite\", \"site\": \"xn--mnchen-3ya.test\"}",
  };
  const std::string tag = Tag();
  const Answer dry = Batch(operations, "dryRun=true");
  ASSERT_EQ(dry.Status(), 200) << dry.body;
  EXPECT_TRUE(dry.json["batch"]["dryRun"].GetBool());
  EXPECT_TRUE(dry.json["version"].IsNull());
  // A dry run answers with the tag it was sent, still current, so the same batch can then be sent
  // for real.
  EXPECT_EQ(dry.Header("ETag"), tag);
  EXPECT_EQ(ReadWholeFile(path), kConfig);
  EXPECT_EQ(Versions(), 0);
  // Without a lower bound, two empty lists would pass the comparisons below.
  ASSERT_GE(dry.json["batch"]["changes"].Size(), 6u) << dry.body;

  const Answer made = Batch(operations);
  ASSERT_EQ(made.Status(), 200) << made.body;
  const Answer version = Call("history/" + std::to_string(made.json["version"].GetInt()));
  // PostChanges writes its difference from the open session before it saves, while the history
  // tells its own afterwards; the two must agree to the letter, order included.
  EXPECT_EQ(JsonText(version.json["changes"]), JsonText(dry.json["batch"]["changes"]));
  EXPECT_EQ(JsonText(made.json["batch"]["changes"]), JsonText(dry.json["batch"]["changes"]));
  EXPECT_EQ(version.json["summary"].GetString(),
            std::string("7 changes: general options set, 1 site added, 1 site changed, 1 site "
                        "removed, 1 mirror added, 1 mirror changed, 1 mirror removed"));
  // The version page shows the same rows.
  const std::string page = Get("Action=HistoryVersion&Version=1");
  EXPECT_NE(page.find("store.test"), std::string::npos);
}

// Every change's checks, as for the single writes.
TEST_F(ApiBatch, ABatchNeedsJsonTheCurrentTagAndTheToolsOwnOrigin) {
  const std::string path = UseConfig(kConfig);
  // The body is a good batch, so each refusal below can only come from the request's headers.
  const std::string body = BatchBody({AddSite(1)});
  const std::string tag = Tag();
  struct Case {
    const char* name;
    std::string type;
    std::string tag;
    std::vector<std::string> env;
    int status;
  };
  // Each case has one thing wrong. AcceptsChange refuses the type, the missing tag and the foreign
  // origin before the body is read; the stale tag is found only in OpenForChange, once the
  // configuration is loaded. An empty If-Match counts as a missing one.
  const std::vector<Case> cases = {
      {"a form", "application/x-www-form-urlencoded", tag, {}, 415},
      {"no If-Match", "application/json", "", {}, 428},
      {"a stale tag", "application/json", "\"v7\"", {}, 412},
      {"from another site", "application/json", tag, {"HTTP_SEC_FETCH_SITE=cross-site"}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Write("POST", "changes", "", body, c.tag, c.type, c.env);
    EXPECT_EQ(answer.Status(), c.status) << answer.body;
    EXPECT_EQ(answer.Header("Content-Type"), "application/problem+json");
    EXPECT_EQ(ReadWholeFile(path), kConfig);
  }
  EXPECT_EQ(Write("GET", "changes", "", "", "").Status(), 405);
}

// A body over the limit is read to its end and refused with a problem; a
// batch of a thousand operations is far below it.
TEST_F(ApiBatch, ABodyOverTheLimitIsAProblem) {
  const std::string path = UseConfig(kConfig);
  std::string body = BatchBody({AddSite(1)});
  // Spaces before the closing "]}" keep the JSON valid, so only the size can be the reason for the
  // refusal. The filling alone is as long as the limit, and the batch around it takes the body
  // over.
  body.insert(body.size() - 2, std::string(kMostRequestBody, ' '));
  const Answer answer = Write("POST", "changes", "", body, Tag());
  EXPECT_EQ(answer.Status(), 413) << answer.body;
  EXPECT_EQ(answer.Header("Content-Type"), "application/problem+json");
  EXPECT_EQ(answer.Text("detail"),
            "The request body may be at most 4194304 bytes - nothing was changed.");
  EXPECT_EQ(ReadWholeFile(path), kConfig);
}

// A change that changes nothing records no version, writes nothing and
// runs no command after saving, whichever way it comes; it is answered as
// made.
TEST_F(ApiBatch, AChangeThatChangesNothingRecordsNothing) {
  const std::string path = UseConfig(kConfig);
  const std::string script = PathOf("after.sh");
  // Each run adds one line to the file "ran", so its content counts the runs.
  WriteWholeFile(script, "#!/bin/sh\necho ran >>'" + PathOf("ran") + "'\n");
  chmod(script.c_str(), 0755);
  const std::vector<std::string> env = {"CORVANE_AFTER_SAVE=" + script};
  // One change first, so that the history has a version to keep.
  ASSERT_EQ(
      Write("POST", "sites", "", "{\"url\": \"x.test\"}", Tag(), "application/json", env).Status(),
      201);
  // Taken after the first change, so the later comparison is with the file holding x.test, not
  // with kConfig.
  const std::string saved = ReadWholeFile(path);
  // Equal bytes alone would not show a rewrite. A file replaced by a new one has another inode,
  // and one written in place has another modification time.
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const std::string tag = Tag();
  ASSERT_EQ(tag, "\"v1\"");
  struct Case {
    const char* name;
    std::string method, path, query, body;
  };
  // The values sent are those already in the configuration. In the last case both operations do
  // change something, but only the state before the batch and the state after it are compared, and
  // these are equal.
  const std::vector<Case> cases = {
      {"the same site", "PATCH", "site", "site=shop.test", "{\"port\": 80, \"disabled\": false}"},
      {"the same mirror", "PATCH", "mirror", "site=shop.test&mirror=m2.shop.test",
       "{\"weight\": 2, \"disabled\": false}"},
      {"the same general options", "PUT", "general", "",
       "{\"disabled\": true, \"logFile\": \"/var/log/corvane.log\", \"allDisabledPage\": "
       "\"/srv/down.html\"}"},
      {"an empty batch", "POST", "changes", "", "{\"operations\": []}"},
      {"a batch that undoes itself", "POST", "changes", "",
       BatchBody({"{\"op\": \"changeSite\", \"site\": \"shop.test\", \"disabled\": true}",
                  "{\"op\": \"changeSite\", \"site\": \"shop.test\", \"disabled\": false}"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One tag serves all the cases, since none of them may move the configuration on to a new
    // version.
    const Answer answer = Write(c.method, c.path, c.query, c.body, tag, "application/json", env);
    EXPECT_EQ(answer.Status(), 200) << answer.body;
    EXPECT_TRUE(answer.json["unchanged"].GetBool()) << answer.body;
    EXPECT_TRUE(answer.json["version"].IsNull());
    EXPECT_FALSE(answer.json.HasMember("note")) << answer.body;
    EXPECT_EQ(answer.Header("ETag"), tag);
  }
  // Through the pages: the same mirror submitted again.
  Submit("Action=DoSiteSettings&MirrorURL=m2.shop.test",
         "MirrorURL=m2.shop.test&MirrorPort=80&Weight=2&SiteURL=shop.test&Set=Set");
  EXPECT_EQ(ReadWholeFile(path), saved);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // Version 0 and the addition of x.test; nothing sent since has added a version.
  EXPECT_EQ(Versions(), 2);
  // The single line is from the addition of x.test. The cases in the loop were sent with the same
  // script set and must not have run it.
  EXPECT_EQ(ReadWholeFile(PathOf("ran")), "ran\n");
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
