// A site's key through the real program: one spelling stored whatever the
// request used, both spellings one site in every check and lookup, host
// names held to the resolver's rules, and the editor's patterns matched
// against the key as the file writes it.
#include <string>
#include <vector>

#include "api/testing/api_test_client.h"
#include "edit/messages.h"

namespace corvane {
namespace testing_admin {
namespace {

class SiteKeys : public Api {
 protected:
  // A site with a path and a port stored in the other key form, as a file
  // written elsewhere may hold it.
  std::string AtEndConfig() {
    return testing_files::GeneralWith(0, "", "") +
           testing_files::SiteList(testing_files::Site("shop.test", 0) +
                                   testing_files::Site("wiki.test/start|8080", 0));
  }

  // A change with the current tag, by the caller `env` names (REMOTE_USER,
  // CORVANE_ROLES).
  Answer WriteAs(const std::vector<std::string>& env, const std::string& method,
                 const std::string& path, const std::string& query, const std::string& body) {
    Request request;
    request.method = method;
    request.query = query;
    request.body = body;
    request.env = {"PATH_INFO=/api/v1/" + path, "CONTENT_TYPE=application/json",
                   "HTTP_IF_MATCH=" + Tag()};
    request.env.insert(request.env.end(), env.begin(), env.end());
    return Parse(RunAsWritten(request), method);
  }

  std::string Roles(const std::string& lines) {
    const std::string path = PathOf("roles");
    WriteWholeFile(path, lines);
    return "CORVANE_ROLES=" + path;
  }
};

// A new site is stored as the file writes keys, "host|port/path", from the
// API's url and port as from the page's fields; the other spelling then
// names the same site.
TEST_F(SiteKeys, ANewKeyIsStoredInTheFilesOwnForm) {
  const std::string path = UseConfig(kConfig);
  const Answer added =
      Write("POST", "sites", "", "{\"url\":\"api.test/manual\",\"port\":8080}", Tag());
  ASSERT_EQ(added.Status(), 201) << added.body;
  EXPECT_EQ(added.json["site"]["key"].GetString(), std::string("api.test|8080/manual"));
  Submit("Action=DoAddSite", "SiteURL=page.test/help&Port=8081");
  const std::string file = ReadWholeFile(path);
  EXPECT_NE(file.find("{ api.test|8080/manual:"), std::string::npos) << file;
  EXPECT_NE(file.find("{ page.test|8081/help:"), std::string::npos) << file;
  EXPECT_EQ(file.find("manual|8080"), std::string::npos) << file;
  // Either spelling finds it, and neither adds it twice.
  EXPECT_EQ(Call("site", "site=api.test/manual%7C8080").Text("key"), "api.test|8080/manual");
  for (const char* body : {"{\"url\":\"docs.test/manual\",\"port\":8080}",
                           "{\"url\":\"API.test/manual\",\"port\":8080}"}) {
    const Answer twice = Write("POST", "sites", "", body, Tag());
    EXPECT_EQ(twice.Status(), 409) << body << ": " << twice.body;
  }
}

// A key stored in the other form is found, changed and matched as the
// same site.
TEST_F(SiteKeys, AKeyInTheOtherFormIsTheSameSite) {
  const std::string path = UseConfig(AtEndConfig());
  const Answer found = Call("site", "site=wiki.test%7C8080/start");
  ASSERT_EQ(found.Status(), 200) << found.body;
  EXPECT_EQ(found.Text("key"), "wiki.test/start|8080");
  const Answer added =
      Write("POST", "sites", "", "{\"url\":\"wiki.test/start\",\"port\":8080}", Tag());
  EXPECT_EQ(added.Status(), 409) << added.body;
  const Answer changed =
      Write("PATCH", "site", "site=wiki.test%7C8080/start", "{\"disabled\":true}", Tag());
  EXPECT_EQ(changed.Status(), 200) << changed.body;
  EXPECT_EQ(Call("sites").json["total"].GetInt(), 2);
}

// A site removed under one spelling and added again under the other since
// is the same site: its removal's undo is refused, and the file never
// holds it twice.
TEST_F(SiteKeys, AnUndoMeetsASiteAddedAgainInTheOtherForm) {
  const std::string path = UseConfig(kConfig);
  const Answer removed = Write("DELETE", "site", "site=docs.test%7C8080/manual", "", Tag());
  ASSERT_EQ(removed.Status(), 200) << removed.body;
  const long long version = removed.json["version"].GetInt64();
  // Someone adds it by hand in the other spelling.
  std::string file = ReadWholeFile(path);
  const std::string end = "} REDIRLIST;\n";
  file.insert(file.rfind(end),
              "    { docs.test/manual|8080:\n        (int)Disable=0\n"
              "    } docs.test/manual|8080;\n");
  WriteWholeFile(path, file);
  const Answer undone =
      Write("POST", "history/" + std::to_string(version) + "/undo", "", "", Tag());
  EXPECT_EQ(undone.Status(), 409) << undone.body;
  EXPECT_EQ(undone.Text("code"), "later-change");
  EXPECT_EQ(ReadWholeFile(path), file);
  // Recorded by a later change, the same holds.
  ASSERT_EQ(Write("POST", "sites", "", "{\"url\":\"late.test\"}", Tag()).Status(), 201);
  const Answer later = Write("POST", "history/" + std::to_string(version) + "/undo", "", "", Tag());
  EXPECT_EQ(later.Status(), 409) << later.body;
  EXPECT_EQ(later.Text("code"), "later-change");
}

// Another letter case of a site's own key is a change of that site, by the
// API and by a page.
TEST_F(SiteKeys, ARenameToAnotherLetterCaseChangesTheSite) {
  const std::string path = UseConfig(kConfig);
  const Answer renamed = Write("PATCH", "site", "site=shop.test", "{\"url\":\"Shop.TEST\"}", Tag());
  ASSERT_EQ(renamed.Status(), 200) << renamed.body;
  EXPECT_EQ(renamed.json["site"]["key"].GetString(), std::string("Shop.TEST"));
  const std::string file = ReadWholeFile(path);
  EXPECT_NE(file.find("{ Shop.TEST:"), std::string::npos) << file;
  EXPECT_EQ(file.find("{ shop.test:"), std::string::npos) << file;
  // Its mirrors went with it; another site's name is still taken.
  EXPECT_EQ(Call("mirror", "site=shop.test&mirror=m2.shop.test").Status(), 200);
  const Answer taken = Write("PATCH", "site", "site=shop.test",
                             "{\"url\":\"DOCS.test/manual\",\"port\":8080}", Tag());
  EXPECT_EQ(taken.Status(), 409) << taken.body;
}

// A host name the resolver could not look up names no site: each rule
// refused with its own message, and nothing stored.
TEST_F(SiteKeys, HostNamesFollowTheResolversRules) {
  const std::string path = UseConfig(kConfig);
  const std::string before = ReadWholeFile(path);
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  const struct {
    std::string url;
    const char* message;
  } refused[] = {
      {"x..bad", kMsgHostEmptyLabel},
      {".", kMsgHostEmptyLabel},
      {".lead.test", kMsgHostEmptyLabel},
      {"trail.test./x", kMsgHostEmptyLabel},
      {"-bad-.example", kMsgHostLabelHyphen},
      {"ok.bad-", kMsgHostLabelHyphen},
      {std::string(70, 'l') + ".test", kMsgHostLabelTooLong},
      {label64 + ".test/p", kMsgHostLabelTooLong},
      {label63 + "." + label63 + "." + label63 + "." + std::string(62, 'a'), kMsgHostNameTooLong},
  };
  for (const auto& c : refused) {
    const Answer answer = Write("POST", "sites", "", "{\"url\":\"" + c.url + "\"}", Tag());
    EXPECT_EQ(answer.Status(), 400) << c.url << ": " << answer.body;
    EXPECT_EQ(answer.Text("detail"), c.message) << c.url;
    EXPECT_EQ(answer.Text("field"), "url") << c.url;
  }
  EXPECT_EQ(ReadWholeFile(path), before);
  // At the limits, and with hyphens inside, a name is taken.
  for (const std::string& url :
       std::vector<std::string>{label63 + ".test", "a-b.x--y.test/-path-",
                                label63 + "." + label63 + "." + label63 + ".tst"}) {
    const Answer answer = Write("POST", "sites", "", "{\"url\":\"" + url + "\"}", Tag());
    EXPECT_EQ(answer.Status(), 201) << url << ": " << answer.body;
  }
}

// An editor's pattern: "*" stops at "/", a key is matched as the file
// writes it whichever spelling it is stored in, and a pattern in Unicode
// matches the ASCII form the keys are stored in.
TEST_F(SiteKeys, AnEditorsPatternsMatchTheKeyAsTheFileWritesIt) {
  const std::string path = UseConfig(AtEndConfig());
  const std::string roles =
      Roles("viewer ed\neditor ed *.example.org wiki.test|8080/* mü*nchen.test\n");
  // A pattern with a wildcard inside a label in another script cannot be
  // converted: the line is refused, naming it, and so is every change.
  const Answer broken =
      WriteAs({roles, "REMOTE_USER=ed"}, "POST", "sites", "", "{\"url\":\"a.example.org\"}");
  EXPECT_EQ(broken.Status(), 403) << broken.body;
  EXPECT_NE(broken.Text("detail").find("line 2: the pattern \"mü*nchen.test\""), std::string::npos)
      << broken.body;

  const std::string ok =
      Roles("editor ed *.example.org wiki.test|8080/* münchen.test *.bücher.test\n");
  const auto as = [&](const std::string& method, const std::string& resource,
                      const std::string& query, const std::string& body) {
    return WriteAs({ok, "REMOTE_USER=ed"}, method, resource, query, body);
  };
  EXPECT_EQ(as("POST", "sites", "", "{\"url\":\"a.example.org\"}").Status(), 201);
  EXPECT_EQ(as("POST", "sites", "", "{\"url\":\"xn--mnchen-3ya.test\"}").Status(), 201);
  EXPECT_EQ(as("POST", "sites", "", "{\"url\":\"shop.bücher.test\"}").Status(), 201);
  const Answer outside = as("POST", "sites", "", "{\"url\":\"bank.test/x.example.org\"}");
  EXPECT_EQ(outside.Status(), 403) << outside.body;
  EXPECT_EQ(as("PATCH", "site", "site=wiki.test/start%7C8080", "{\"disabled\":true}").Status(),
            200);
  const std::string file = ReadWholeFile(path);
  EXPECT_EQ(file.find("bank.test"), std::string::npos) << file;
  EXPECT_NE(file.find("{ xn--mnchen-3ya.test:"), std::string::npos) << file;
}

// An editor refused an undo is told it may not undo, not restore.
TEST_F(SiteKeys, AnEditorsRefusedUndoSaysUndo) {
  const std::string path = UseConfig(kConfig);
  const Answer removed = Write("DELETE", "site", "site=shop.test", "", Tag());
  ASSERT_EQ(removed.Status(), 200) << removed.body;
  const std::string number = std::to_string(removed.json["version"].GetInt64());
  const std::string roles = Roles("editor ed *.example.org\n");
  const Answer undo =
      WriteAs({roles, "REMOTE_USER=ed"}, "POST", "history/" + number + "/undo", "", "");
  EXPECT_EQ(undo.Status(), 403) << undo.body;
  EXPECT_EQ(undo.Text("detail"), "ed, whose role is editor, may not undo version " + number +
                                     ", which changes the site shop.test outside its patterns "
                                     "(*.example.org) - nothing was changed.");
  const Answer restore = WriteAs({roles, "REMOTE_USER=ed"}, "POST", "history/0/restore", "", "");
  EXPECT_NE(restore.Text("detail").find("may not restore version 0"), std::string::npos)
      << restore.body;
}

// A roles file that cannot be read names nobody, and says so.
TEST_F(SiteKeys, AMissingRolesFileIsToldAsUnreadable) {
  UseConfig(kConfig);
  const std::string missing = PathOf("no-such-roles");
  const Answer answer = WriteAs({"CORVANE_ROLES=" + missing, "REMOTE_USER=ed"}, "POST", "sites", "",
                                "{\"url\":\"new.test\"}");
  EXPECT_EQ(answer.Status(), 403) << answer.body;
  EXPECT_EQ(answer.Text("detail"), "Nobody has access to this tool: the roles file " + missing +
                                       " cannot be used: it cannot be read: No such file or "
                                       "directory. An administrator repairs it, or points "
                                       "CORVANE_ROLES at the right file.");
  EXPECT_EQ(answer.Text("detail").find("does not name"), std::string::npos);
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
