// Who may do what, through every way in: each page, each submit, each JSON
// API method and path and each corvanectl command, asked by a viewer, an
// editor limited to *.example.org, an administrator, a user the roles
// file does not name and a request without a user. Every cell starts from
// the same configuration, history and registry; a refused write must leave
// all three byte for byte as they were, an allowed one must change them.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ctl/testing/ctl_test_support.h"

namespace corvane {
namespace testing_ctl {
namespace {

namespace fs = std::filesystem;

// The configuration every cell starts from: sites inside and outside the
// editor's patterns, one with a mirror.
constexpr char kConfig[] =
    "{ MAIN:\n"
    "    (int)Disable=0\n"
    "    (string)Log=/var/log/corvane.log\n"
    "    (string)E_AllDisabled=\n"
    "} MAIN;\n"
    "{ REDIRLIST:\n"
    "    { a.example.org:\n"
    "        (int)Disable=0\n"
    "        { m.a.example.org:\n"
    "            (int)Disable=0\n"
    "            (int)Weight=1\n"
    "            (int)Responding=1\n"
    "        } m.a.example.org;\n"
    "    } a.example.org;\n"
    "    { shop.test|8080:\n"
    "        (int)Disable=0\n"
    "    } shop.test|8080;\n"
    "    { other.test:\n"
    "        (int)Disable=0\n"
    "    } other.test;\n"
    "} REDIRLIST;\n";

constexpr char kRoles[] =
    "# who may do what\n"
    "admin   chief\n"
    "editor  webteam *.example.org\n"
    "viewer  reader\n";

// The columns: who asks. A null user sends no REMOTE_USER; corvanectl,
// which always names its user, stands for that as root run directly,
// who is an administrator.
struct Who {
  const char* label;
  const char* user;
};
constexpr Who kWho[] = {
    {"viewer", "reader"},    {"editor", "webteam"}, {"admin", "chief"},
    {"unknown", "stranger"}, {"missing", nullptr},
};

enum class Way { kPage, kApi, kCtl };
// Who a row lets through: every role, an editor (whose patterns it stays
// inside) and an administrator, or an administrator alone.
enum class Rule { kRead, kEdit, kAdmin };

struct Row {
  Way way;
  Rule rule;
  bool write;
  // A page: the query and a posted form (GET when empty). The API: the
  // method, the path after /api/v1/, the query and the JSON body.
  // corvanectl: the command line.
  std::string method;
  std::string path;
  std::string query;
  std::string body;
  std::vector<std::string> args;
  // The API's status when allowed.
  int done = 200;
};

Row Page(Rule rule, const std::string& query, const std::string& body = "") {
  Row row{Way::kPage,
          rule,
          query.rfind("Action=Do", 0) == 0,
          body.empty() ? "GET" : "POST",
          "",
          query,
          body,
          {},
          200};
  return row;
}
Row ApiRead(const std::string& path, const std::string& query = "") {
  return Row{Way::kApi, Rule::kRead, false, "GET", path, query, "", {}, 200};
}
Row ApiWrite(Rule rule, const std::string& method, const std::string& path,
             const std::string& query, const std::string& body, int done = 200) {
  return Row{Way::kApi, rule, true, method, path, query, body, {}, done};
}
Row CtlRow(Rule rule, bool write, std::vector<std::string> args) {
  return Row{Way::kCtl, rule, write, "", "", "", "", std::move(args), 0};
}

std::vector<Row> Rows() {
  return {
      // Every page.
      Page(Rule::kRead, ""),
      Page(Rule::kRead, "Action=General"),
      Page(Rule::kRead, "Action=SiteSettings", "SiteURL=a.example.org"),
      Page(Rule::kRead, "Action=EditSites"),
      Page(Rule::kRead, "Action=AddSite"),
      Page(Rule::kRead, "Action=RemoveSite"),
      Page(Rule::kRead, "Action=History"),
      Page(Rule::kRead, "Action=HistoryVersion&Version=1"),
      Page(Rule::kRead, "Action=HistoryFile&Version=1"),
      // Every submit, inside the editor's sites and outside them.
      Page(Rule::kAdmin, "Action=DoConfig", "Config=CELL/other.cfg"),
      Page(Rule::kAdmin, "Action=DoGeneral",
           "Disable=ON&LogFile=%2Fvar%2Flog%2Fn.log&E_AllDisabled_File="),
      Page(Rule::kEdit, "Action=DoAddSite", "SiteURL=new2.example.org&Port=80"),
      Page(Rule::kAdmin, "Action=DoAddSite", "SiteURL=new2.test&Port=80"),
      Page(Rule::kEdit, "Action=DoSiteSettings&SiteURL=a.example.org",
           "SiteURL=b.example.org&Port=80&Disable=ON&MainSubmit=Submit"),
      Page(Rule::kAdmin, "Action=DoSiteSettings&SiteURL=a.example.org",
           "SiteURL=a.other.test&Port=80&MainSubmit=Submit"),
      Page(Rule::kAdmin, "Action=DoSiteSettings&SiteURL=other.test",
           "SiteURL=other.test&Port=80&Disable=ON&MainSubmit=Submit"),
      Page(Rule::kAdmin, "Action=DoSiteSettings&SiteURL=other.test",
           "SiteURL=c.example.org&Port=80&MainSubmit=Submit"),
      Page(Rule::kEdit, "Action=DoSiteSettings",
           "SiteURL=a.example.org&MirrorURL=m2.test&MirrorPort=80&Weight=2&Add=Add"),
      Page(Rule::kAdmin, "Action=DoSiteSettings",
           "SiteURL=other.test&MirrorURL=m2.test&MirrorPort=80&Weight=2&Add=Add"),
      Page(Rule::kEdit, "Action=DoSiteSettings&MirrorURL=m.a.example.org",
           "SiteURL=a.example.org&MirrorURL=m.a.example.org&MirrorPort=80&Weight=4&Set=Set"),
      Page(Rule::kEdit, "Action=DoSiteSettings&MirrorURL=m.a.example.org",
           "SiteURL=a.example.org&MirrorURL=m.a.example.org&MirrorPort=80&Weight=1&Remove=Remove"),
      Page(Rule::kEdit, "Action=DoRemoveSite", "SiteURL=a.example.org"),
      Page(Rule::kAdmin, "Action=DoRemoveSite", "SiteURL=shop.test%7C8080"),
      // Version 1 differs from the file only in new.example.org; version 0
      // also in out.test.
      Page(Rule::kEdit, "Action=DoRestore", "Version=1"),
      Page(Rule::kAdmin, "Action=DoRestore", "Version=0"),
      // The undo of version 2 touches new.example.org alone; that of
      // version 1, out.test.
      Page(Rule::kEdit, "Action=DoUndo", "Version=2"),
      Page(Rule::kAdmin, "Action=DoUndo", "Version=1"),
      // Every API method and path.
      ApiRead("config"),
      ApiRead("general"),
      ApiRead("sites"),
      ApiRead("site", "site=a.example.org"),
      ApiRead("mirror", "site=a.example.org&mirror=m.a.example.org"),
      ApiRead("history"),
      ApiRead("history/1"),
      ApiRead("history/1/file"),
      ApiRead("openapi.json"),
      ApiRead("me"),
      ApiRead("metrics"),
      ApiWrite(Rule::kAdmin, "PUT", "general", "",
               R"({"disabled": true, "logFile": "/var/log/n.log", "allDisabledPage": ""})"),
      ApiWrite(Rule::kEdit, "POST", "sites", "", R"({"url": "new2.example.org"})", 201),
      ApiWrite(Rule::kAdmin, "POST", "sites", "", R"({"url": "new2.test"})", 201),
      ApiWrite(Rule::kEdit, "PATCH", "site", "site=a.example.org", R"({"disabled": true})"),
      ApiWrite(Rule::kAdmin, "PATCH", "site", "site=a.example.org", R"({"url": "a.other.test"})"),
      ApiWrite(Rule::kAdmin, "PATCH", "site", "site=other.test", R"({"disabled": true})"),
      ApiWrite(Rule::kAdmin, "PATCH", "site", "site=other.test", R"({"url": "c.example.org"})"),
      ApiWrite(Rule::kEdit, "DELETE", "site", "site=a.example.org", ""),
      ApiWrite(Rule::kAdmin, "DELETE", "site", "site=shop.test%7C8080", ""),
      ApiWrite(Rule::kEdit, "POST", "mirrors", "site=a.example.org", R"({"url": "m2.test"})", 201),
      ApiWrite(Rule::kAdmin, "POST", "mirrors", "site=other.test", R"({"url": "m2.test"})", 201),
      ApiWrite(Rule::kEdit, "PATCH", "mirror", "site=a.example.org&mirror=m.a.example.org",
               R"({"weight": 3})"),
      ApiWrite(Rule::kEdit, "DELETE", "mirror", "site=a.example.org&mirror=m.a.example.org", ""),
      ApiWrite(Rule::kEdit, "POST", "history/1/restore", "", "{}"),
      ApiWrite(Rule::kAdmin, "POST", "history/0/restore", "", "{}"),
      ApiWrite(Rule::kEdit, "POST", "history/2/undo", "", "{}"),
      ApiWrite(Rule::kAdmin, "POST", "history/1/undo", "", "{}"),
      ApiWrite(Rule::kEdit, "POST", "changes", "",
               R"({"operations": [{"op": "addSite", "url": "z.example.org"},)"
               R"( {"op": "removeSite", "site": "a.example.org"}]})"),
      ApiWrite(Rule::kAdmin, "POST", "changes", "",
               R"({"operations": [{"op": "addSite", "url": "z.example.org"},)"
               R"( {"op": "addSite", "url": "z.test"}]})"),
      // Every corvanectl command.
      CtlRow(Rule::kRead, false, {"list-sites"}),
      CtlRow(Rule::kRead, false, {"show-site", "a.example.org"}),
      CtlRow(Rule::kRead, false, {"show-config"}),
      CtlRow(Rule::kRead, false, {"show-general"}),
      CtlRow(Rule::kRead, false, {"history"}),
      CtlRow(Rule::kRead, false, {"show-version", "1"}),
      CtlRow(Rule::kRead, false, {"export"}),
      CtlRow(Rule::kEdit, true, {"add-site", "new2.example.org"}),
      CtlRow(Rule::kAdmin, true, {"add-site", "new2.test"}),
      CtlRow(Rule::kEdit, true, {"change-site", "a.example.org", "--disabled"}),
      CtlRow(Rule::kAdmin, true, {"change-site", "a.example.org", "--url", "a.other.test"}),
      CtlRow(Rule::kAdmin, true, {"change-site", "other.test", "--disabled"}),
      CtlRow(Rule::kAdmin, true, {"change-site", "other.test", "--url", "c.example.org"}),
      CtlRow(Rule::kEdit, true, {"remove-site", "a.example.org"}),
      CtlRow(Rule::kAdmin, true, {"remove-site", "shop.test|8080"}),
      CtlRow(Rule::kEdit, true, {"add-mirror", "a.example.org", "m2.test"}),
      CtlRow(Rule::kAdmin, true, {"add-mirror", "other.test", "m2.test"}),
      CtlRow(Rule::kEdit, true,
             {"change-mirror", "a.example.org", "m.a.example.org", "--weight", "3"}),
      CtlRow(Rule::kEdit, true, {"remove-mirror", "a.example.org", "m.a.example.org"}),
      CtlRow(Rule::kAdmin, true, {"set-general", "--disabled"}),
      CtlRow(Rule::kEdit, true, {"restore", "1"}),
      CtlRow(Rule::kAdmin, true, {"restore", "0"}),
      // The newest version added new.example.org: undoing it stays inside.
      CtlRow(Rule::kEdit, true, {"undo"}),
  };
}

bool Allowed(Rule rule, const Who& who, Way way) {
  const std::string label = who.label;
  if (label == "admin" || (way == Way::kCtl && who.user == nullptr)) return true;
  if (label == "editor") return rule != Rule::kAdmin;
  if (label == "viewer") return rule == Rule::kRead;
  return false;
}

// The stored state a write may change: the file, every file of its
// history and the registry's value.
using State = std::map<std::string, std::string>;

class RolesMatrix : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    roles_ = PathOf("roles");
    testing_admin::WriteWholeFile(roles_, kRoles);
    base_ = registry_;
  }

  // A cell's own directory with the configuration, its history holding
  // versions 0 (the file as above), 1 (out.test added) and 2
  // (new.example.org added), and a registry naming it.
  void StartCell() {
    cell_ = PathOf("cell");
    testing_admin::RemoveTree(cell_);
    testing_admin::MakeDirectories(cell_);
    registry_ = cell_ + "/registry";
    config_ = cell_ + "/redir.cfg";
    testing_admin::WriteWholeFile(config_, kConfig);
    SetRegistryPath(config_);
    for (const char* url : {"out.test", "new.example.org"}) {
      testing_admin::Request request;
      request.method = "POST";
      request.body = std::string(R"({"url": ")") + url + "\"}";
      request.env = {"PATH_INFO=/api/v1/sites", "REMOTE_USER=setup", "HTTP_IF_MATCH=*",
                     "CONTENT_TYPE=application/json"};
      ASSERT_NE(RunAsWritten(request).find("Status: 201"), std::string::npos);
    }
  }

  State Stored() const {
    State state;
    state["file"] = ReadWholeFile(config_);
    state["registry"] = RegistryValue();
    const std::string history = cell_ + "/.redir.cfg.history";
    if (fs::exists(history)) {
      for (const auto& entry : fs::recursive_directory_iterator(history)) {
        if (entry.is_regular_file()) state[entry.path().string()] = ReadWholeFile(entry.path());
      }
    }
    // What DoConfig would make.
    if (fs::exists(cell_ + "/other.cfg")) state["other"] = ReadWholeFile(cell_ + "/other.cfg");
    return state;
  }

  std::vector<std::string> Env(const Who& who) const {
    std::vector<std::string> env = {"CORVANE_ROLES=" + roles_};
    if (who.user != nullptr) env.push_back(std::string("REMOTE_USER=") + who.user);
    return env;
  }

  // Runs `row` for `who`; answers the status (corvanectl: its exit
  // status) and the text that says why, into `said`.
  int RunCell(const Row& row, const Who& who, std::string* said) {
    if (row.way == Way::kCtl) {
      std::vector<std::string> env = {"CORVANE_ROLES=" + roles_};
      if (who.user != nullptr) env.push_back(std::string("SUDO_USER=") + who.user);
      const Ran ran = Ctl(row.args, env);
      *said = ran.out + ran.err;
      return ran.status;
    }
    testing_admin::Request request;
    request.env = Env(who);
    request.query = row.query;
    request.method = row.method;
    request.body = row.body;
    for (std::size_t at = request.body.find("CELL"); at != std::string::npos;
         at = request.body.find("CELL")) {
      request.body.replace(at, 4, cell_);
    }
    if (row.way == Way::kApi) {
      request.env.push_back("PATH_INFO=/api/v1/" + row.path);
      if (row.write) {
        request.env.push_back("HTTP_IF_MATCH=*");
        request.env.push_back("CONTENT_TYPE=application/json");
      }
    }
    *said = RunAsWritten(request);
    const std::size_t status = said->find("Status: ");
    const std::size_t head = said->find("\n\n");
    if (status == std::string::npos || status > head) return 200;
    return std::stoi(said->substr(status + 8, 3));
  }

  void RunWay(Way way);

  std::string roles_;
  std::string base_;
  std::string cell_;
  std::string config_;
};

std::string Describe(const Row& row) {
  const char* ways[] = {"page", "API", "corvanectl"};
  std::string text = ways[static_cast<int>(row.way)];
  text += " " + row.method + " " + row.path + "?" + row.query + " " + row.body;
  for (const std::string& arg : row.args) text += " " + arg;
  return text;
}

// One way in, each of its rows asked by every caller; answers the cells.
void RolesMatrix::RunWay(Way way) {
  std::vector<Row> rows;
  for (const Row& row : Rows()) {
    if (row.way == way) rows.push_back(row);
  }
  int cells = 0;
  for (const Row& row : rows) {
    for (const Who& who : kWho) {
      SCOPED_TRACE(Describe(row) + " as " + who.label);
      StartCell();
      const State before = Stored();
      std::string said;
      const int status = RunCell(row, who, &said);
      ++cells;
      const bool allowed = Allowed(row.rule, who, row.way);
      const int expected = row.way == Way::kCtl ? (allowed ? 0 : 1)
                           : allowed            ? (row.way == Way::kApi ? row.done : 200)
                                                : 403;
      EXPECT_EQ(status, expected) << said;
      if (row.write) {
        if (allowed) {
          EXPECT_NE(Stored(), before) << "an allowed write changed nothing";
        } else {
          EXPECT_EQ(Stored(), before) << "a refused write changed what is stored";
        }
      }
      // What a refusal says: who is refused and why; the viewer's note.
      const std::string label = who.label;
      if (!allowed && (label == "unknown" || label == "missing")) {
        EXPECT_NE(said.find(label == "unknown" ? "The user stranger has no access"
                                               : "Nobody is signed in"),
                  std::string::npos)
            << said;
      } else if (!allowed) {
        EXPECT_NE(said.find(std::string(who.user) + ", whose role is "), std::string::npos) << said;
      }
      if (row.way == Way::kPage && label == "viewer" &&
          row.query.find("HistoryFile") == std::string::npos) {
        EXPECT_NE(said.find("<p>Signed in as reader: you may view, not change</p>"),
                  std::string::npos);
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_EQ(cells, static_cast<int>(rows.size() * (sizeof kWho / sizeof kWho[0])));
  std::printf("roles matrix, %s: %d routes x %zu callers = %d cells\n",
              Describe(rows.front()).substr(0, Describe(rows.front()).find(' ')).c_str(),
              static_cast<int>(rows.size()), sizeof kWho / sizeof kWho[0], cells);
}

// Every page and every submit.
TEST_F(RolesMatrix, EveryPageForEveryCaller) { RunWay(Way::kPage); }
// Every JSON API method and path.
TEST_F(RolesMatrix, EveryApiMethodAndPathForEveryCaller) { RunWay(Way::kApi); }
// Every corvanectl command.
TEST_F(RolesMatrix, EveryCorvanectlCommandForEveryCaller) { RunWay(Way::kCtl); }

// The history and the API record the role with the user; GET me tells it.
TEST_F(RolesMatrix, TheRecordAndMeNameTheRole) {
  StartCell();
  const Who editor = kWho[1];
  std::string said;
  ASSERT_EQ(RunCell(ApiWrite(Rule::kEdit, "POST", "sites", "", R"({"url": "z.example.org"})"),
                    editor, &said),
            201)
      << said;
  testing_admin::Request request;
  request.env = Env(editor);
  request.env.push_back("PATH_INFO=/api/v1/history/3");
  EXPECT_NE(RunAsWritten(request).find(R"x("user":"webteam (editor)")x"), std::string::npos);
  request.env = Env(editor);
  request.env.push_back("PATH_INFO=/api/v1/me");
  const std::string me = RunAsWritten(request);
  EXPECT_NE(me.find(R"({"user":"webteam","role":"editor","mayChange":true,"allSites":false,)"
                    R"("patterns":["*.example.org"]})"),
            std::string::npos)
      << me;
  // Without a roles file everyone is an administrator, recorded as before.
  request.env = {"REMOTE_USER=anyone", "PATH_INFO=/api/v1/me"};
  EXPECT_NE(RunAsWritten(request).find(R"({"user":"anyone","role":"admin","mayChange":true,)"
                                       R"("allSites":true,"patterns":[]})"),
            std::string::npos);
  request.env = {"PATH_INFO=/api/v1/history/2"};
  EXPECT_NE(RunAsWritten(request).find(R"("user":"setup")"), std::string::npos);
}

// A roles file with a line that is no grant refuses every change, naming
// the line, through every way in; the pages still show.
TEST_F(RolesMatrix, ABrokenRolesFileRefusesEveryChangeNamingItsLine) {
  testing_admin::WriteWholeFile(roles_, "admin chief\n\nowner bob\n");
  const Who chief = kWho[2];
  const char* kLine = "is malformed at line 3: ";
  const Row kChanges[] = {
      Page(Rule::kAdmin, "Action=DoGeneral", "Disable=ON&LogFile=&E_AllDisabled_File="),
      Page(Rule::kAdmin, "Action=DoAddSite", "SiteURL=x.example.org&Port=80"),
      Page(Rule::kAdmin, "Action=DoConfig", "Config=CELL/other.cfg"),
      ApiWrite(Rule::kAdmin, "POST", "sites", "", R"({"url": "x.example.org"})"),
      ApiWrite(Rule::kAdmin, "POST", "history/1/restore", "", "{}"),
      CtlRow(Rule::kAdmin, true, {"add-site", "x.example.org"}),
      CtlRow(Rule::kAdmin, true, {"undo"}),
  };
  for (const Row& row : kChanges) {
    SCOPED_TRACE(Describe(row));
    StartCell();
    const State before = Stored();
    std::string said;
    const int status = RunCell(row, chief, &said);
    EXPECT_EQ(status, row.way == Way::kCtl ? 1 : 403);
    EXPECT_NE(said.find(kLine), std::string::npos) << said;
    EXPECT_EQ(Stored(), before);
  }
  std::string said;
  EXPECT_EQ(RunCell(Page(Rule::kRead, "Action=General"), chief, &said), 200);
  EXPECT_NE(said.find("General options"), std::string::npos);
  EXPECT_EQ(RunCell(ApiRead("config"), chief, &said), 200);
}

}  // namespace
}  // namespace testing_ctl
}  // namespace corvane
