// The roles file read for one user: the role and patterns each grant gives,
// the widest of several, groups, the patterns' matching, and the line a
// malformed file is refused at.
#include "edit/roles.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edit/rights_check.h"

namespace corvane {
namespace {

// The user webteam is an editor on one line and a viewer on the last, so letting the last line win
// would narrow its role. The blank line and both kinds of comment have to be passed over.
constexpr char kExample[] =
    "# who may do what\n"
    "admin   chief\n"
    "editor  webteam *.example.org shop.test|8080\n"
    "viewer  @staff\n"
    "\n"
    "editor  @web  docs.test   # the manual too\n"
    "viewer  webteam\n";

// Goes through FromText with groups the test makes up, so these cases do not depend on the host's
// accounts. The path serves as the file's name, which the refusal texts below repeat.
Rights For(const char* user, std::vector<std::string> groups = {}, const char* text = kExample) {
  return Rights::FromText("/etc/corvane/roles", text, user, groups);
}

// A viewer and a stranger have allSites false although their pattern lists are empty, so an empty
// list alone does not mean every site. In both web and staff, pat is an editor through @web, the
// wider of the two grants. Patterns are compared in file order: webteam's own two first, then
// docs.test from @web.
TEST(Roles, EachUserGetsTheWidestRoleAndTheUnionOfPatterns) {
  const struct {
    const char* user;
    std::vector<std::string> groups;
    Role role;
    bool allSites;
    std::vector<std::string> patterns;
  } kCases[] = {
      {"chief", {}, Role::kAdmin, true, {}},
      {"webteam", {}, Role::kEditor, false, {"*.example.org", "shop.test|8080"}},
      {"webteam", {"web"}, Role::kEditor, false, {"*.example.org", "shop.test|8080", "docs.test"}},
      {"pat", {"staff"}, Role::kViewer, false, {}},
      {"pat", {"web", "staff"}, Role::kEditor, false, {"docs.test"}},
      {"chief", {"web"}, Role::kAdmin, true, {}},
      {"stranger", {"other"}, Role::kNone, false, {}},
      // Names are the server's user names as they are: no case folding.
      {"Chief", {}, Role::kNone, false, {}},
      {nullptr, {"staff"}, Role::kViewer, false, {}},
  };
  for (const auto& c : kCases) {
    const Rights rights = For(c.user, c.groups);
    // A std::string must not be built from a null pointer, so the case with nobody signed in gets
    // its own label.
    const std::string label = c.user != nullptr ? c.user : "(nobody)";
    EXPECT_TRUE(rights.RolesSet());
    EXPECT_EQ(rights.GetRole(), c.role) << label;
    EXPECT_EQ(rights.LetIn(), c.role != Role::kNone) << label;
    EXPECT_EQ(rights.AllSites(), c.allSites) << label;
    EXPECT_EQ(rights.Patterns(), c.patterns) << label;
    EXPECT_FALSE(rights.Broken()) << label;
  }
}

// A grant without patterns covers every site, and the later line does not narrow it:
// anything.test|81 does not match *.example.org and may still be changed.
TEST(Roles, AnEditorWithoutPatternsMayChangeEverySite) {
  const Rights rights = For("ed", {}, "editor ed\neditor ed *.example.org\n");
  EXPECT_EQ(rights.GetRole(), Role::kEditor);
  EXPECT_TRUE(rights.AllSites());
  EXPECT_TRUE(rights.MaySite("anything.test|81"));
  EXPECT_FALSE(rights.MayAdminister());
}

TEST(Roles, WithoutARolesFileEveryoneIsAnAdministrator) {
  const Rights rights;
  EXPECT_FALSE(rights.RolesSet());
  EXPECT_TRUE(rights.LetIn());
  EXPECT_TRUE(rights.MayAdminister());
  EXPECT_TRUE(rights.MaySite("any.test"));
  EXPECT_TRUE(RefusalOfPathChange(rights).Ok());
}

TEST(Roles, PatternsMatchKeysWithStarAndQuestionMarkIgnoringCase) {
  const struct {
    const char* pattern;
    const char* key;
    bool matches;
  } kCases[] = {
      {"*.example.org", "www.example.org", true},
      {"*.example.org", "WWW.Example.ORG", true},
      {"*.example.org", "a.b.example.org", true},
      {"*.example.org", "example.org", false},
      {"*.example.org", "www.example.org|8080", false},
      {"*.example.org", "www.example.org.evil.test", false},
      {"*.example.org*", "www.example.org|8080", true},
      {"shop.test|8080", "shop.test|8080", true},
      {"shop.test|8080", "shop.test", false},
      {"shop.tes?", "shop.test", true},
      {"shop.tes?", "shop.tes", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"**a", "bbba", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PatternMatches(c.pattern, c.key), c.matches) << c.pattern << " / " << c.key;
  }
}

TEST(Roles, AMalformedFileNamesItsFirstWrongLineAndRefusesEveryChange) {
  const struct {
    const char* text;
    int line;
    const char* problem;
  } kCases[] = {
      {"admin chief\nowner bob\n", 2, "\"owner\" is no role - write viewer, editor or admin"},
      {"\n# c\nviewer\n", 3, "the role names no user or @group"},
      {"viewer @\n", 1, "\"@\" names no group"},
      {"admin chief *.example.org\nviewer x y\n", 1,
       "only an editor's line may list site patterns"},
      {"Admin chief\n", 1, "\"Admin\" is no role - write viewer, editor or admin"},
  };
  for (const auto& c : kCases) {
    const Rights rights = For("chief", {}, c.text);
    ASSERT_TRUE(rights.Broken()) << c.text;
    EXPECT_EQ(rights.BrokenLine(), c.line) << c.text;
    EXPECT_EQ(rights.Problem(), c.problem) << c.text;
    EXPECT_FALSE(rights.MayEdit()) << c.text;
    const EditResult refusal = RefusalOfAnyChange(rights);
    EXPECT_EQ(refusal.Code(), EditCode::kForbidden);
    char message[1024];
    refusal.Format(false, message, sizeof message);
    EXPECT_NE(std::string(message).find("line " + std::to_string(c.line) + ": " + c.problem),
              std::string::npos)
        << message;
    EXPECT_FALSE(RefusalOfPathChange(rights).Ok());
  }
  // The lines that are right still say who may see the pages.
  EXPECT_TRUE(For("chief", {}, "admin chief\nowner bob\n").LetIn());
  // The refused line grants nothing, and bob is named nowhere else, so he has no role.
  EXPECT_FALSE(For("bob", {}, "admin chief\nowner bob\n").LetIn());
}

// Format writes into the caller's buffer, which each call here fills anew. Its first argument asks
// for HTML: with true, the angle brackets in a user name come out as entities and cannot act as
// markup in a page.
TEST(Roles, RefusalsNameTheUserTheRoleAndWhatItMayNotDo) {
  char message[1024];
  RefusalOfAnyChange(For("pat", {"staff"})).Format(true, message, sizeof message);
  EXPECT_STREQ(message,
               "pat, whose role is viewer, may not change anything - nothing was changed.");
  RefusalOfPathChange(For("webteam")).Format(true, message, sizeof message);
  EXPECT_STREQ(message,
               "webteam, whose role is editor, may not change the path of the CFG file - nothing "
               "was changed.");
  RefusalOfEntry(For("<b>")).Format(true, message, sizeof message);
  EXPECT_STREQ(message,
               "The user &lt;b&gt; has no access to this tool: the roles file /etc/corvane/roles "
               "does not name it. An administrator grants access with a line such as \"viewer "
               "&lt;b&gt;\" in that file.");
  RefusalOfEntry(For(nullptr)).Format(false, message, sizeof message);
  EXPECT_STREQ(message,
               "Nobody is signed in, and the roles file /etc/corvane/roles lets in only the users "
               "it names - sign in through the web server's login.");
  EXPECT_TRUE(RefusalOfEntry(For("chief")).Ok());
}

// The role is added whenever a roles file is in force, even with nobody signed in, hence two
// bracketed parts in a row. Default Rights have no file behind them and give the name alone.
TEST(Roles, TheRecordNamesTheRoleWithTheUser) {
  EXPECT_EQ(For("webteam").Recorded("(not signed in)"), "webteam (editor)");
  EXPECT_EQ(For(nullptr).Recorded("(not signed in)"), "(not signed in) (none)");
  EXPECT_EQ(Rights().Recorded("(not signed in)"), "(not signed in)");
}

// The host's own groups: root is in the group of gid 0 on every system.
TEST(Roles, GroupsComeFromTheHost) {
  const passwd* root = getpwuid(0);
  const group* rootGroup = getgrgid(0);
  // A host without an entry for uid 0 or gid 0 stops here, before either pointer is read.
  ASSERT_NE(root, nullptr);
  ASSERT_NE(rootGroup, nullptr);
  const std::vector<std::string> groups = GroupsOf(root->pw_name);
  EXPECT_NE(std::find(groups.begin(), groups.end(), rootGroup->gr_name), groups.end());
  EXPECT_TRUE(GroupsOf("no-such-user-anywhere").empty());
  EXPECT_TRUE(GroupsOf(nullptr).empty());
  // The group of gid 0 is not called root on every system, so the grant is written with the name
  // the host gives. This joins the host lookup to an @group line.
  const std::string text = std::string("viewer @") + rootGroup->gr_name + "\n";
  EXPECT_EQ(For(root->pw_name, GroupsOf(root->pw_name), text.c_str()).GetRole(), Role::kViewer);
}

}  // namespace
}  // namespace corvane
