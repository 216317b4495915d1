// The forms outside the user's role, through the real program: an editor is
// shown the general options, the registry's path and the forms of a site
// outside its patterns disabled, under one line that says why; a viewer's
// forms are disabled under its own note; a roles file that cannot be read
// disables every form under its message; the forms a role may use, and
// every form without a roles file, stay as they were.
#include <string>
#include <vector>

#include "admin/testing/admin_test_pages.h"
#include "edit/testing/admin_test_files.h"
#include "edit/testing/admin_test_harness.h"

namespace corvane {
namespace testing_admin {
namespace {

class OutsideRoleTest : public AdminTest {
 protected:
  // The page `query` as `user` sees it under the roles file `roles`.
  std::string As(const std::string& user, const std::string& roles, const std::string& query,
                 const std::string& body = "") {
    WriteWholeFile(PathOf("roles"), roles);
    Request request;
    request.query = query;
    request.body = body;
    if (!body.empty()) request.method = "POST";
    request.env = {"CORVANE_ROLES=" + PathOf("roles"), "REMOTE_USER=" + user};
    return Run(request);
  }
};

const std::string kRoles = "admin chief\neditor webteam *.example.org\nviewer reader\n";
const std::string kConfig = WithSites({"a.example.org", "other.test"});
const std::string kViewerNote = "<p>Signed in as reader: you may view, not change</p>\n";
std::string EditorNote(const std::string& what) {
  return "Signed in as webteam, whose role is editor: you may not " + what +
         ", so what follows is shown disabled.";
}

TEST_F(OutsideRoleTest, TheGeneralAndRegistryFormsAreAnAdministratorsAlone) {
  const std::string path = UseConfig(kConfig);
  const std::string general = GeneralPage(false, "", "");
  const std::string registry = RegistryPage(path);
  // The general page's title and the registry page's text stand before
  // the note; each page's form after it.
  const std::string title = general.substr(0, general.find("<form"));
  const std::string options = general.substr(title.size());
  const std::size_t formAt = registry.find("<form");
  const std::string intro = registry.substr(0, formAt);
  const std::string form = registry.substr(formAt);
  const std::string broken = "The roles file " + PathOf("roles") +
                             " is malformed at line 2: the role names no user or @group - every "
                             "change is refused until it is repaired.";
  struct Case {
    const char* user;
    std::string roles;
    bool disabled;
    std::string lead;  // above the content: the viewer's note
    std::string generalNote;
    std::string registryNote;
  };
  const Case cases[] = {
      {"chief", kRoles, false, "", "", ""},
      {"webteam", kRoles, true, "", EditorNote("change the general options"),
       EditorNote("change the path of the CFG file")},
      {"reader", kRoles, true, kViewerNote, "", ""},
      {"chief", "admin chief\nadmin\n", true, "", broken, broken},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(As(c.user, c.roles, "Action=General"),
              Page(c.lead + title + (c.disabled ? OutsideRole(c.generalNote, options) : options)))
        << c.user << " " << c.roles;
    EXPECT_EQ(As(c.user, c.roles, ""),
              Page(c.lead + intro + (c.disabled ? OutsideRole(c.registryNote, form) : form)))
        << c.user << " " << c.roles;
  }
  // Without a roles file everyone is an administrator: the pages as ever.
  EXPECT_EQ(Get("Action=General"), Page(general));
  EXPECT_EQ(Get(""), Page(registry));
}

// A site's page: the editor's own sites are as ever; another's forms, all
// of them, are disabled under the line that names the site and the
// patterns. Posted all the same, the change is refused and nothing changes.
TEST_F(OutsideRoleTest, AnEditorSeesTheFormsOfAnotherSiteDisabled) {
  const std::string path = UseConfig(kConfig);
  const std::string own = As("webteam", kRoles, "Action=SiteSettings", "SiteURL=a.example.org");
  const std::string other = As("webteam", kRoles, "Action=SiteSettings", "SiteURL=other.test");
  EXPECT_EQ(own.find("<fieldset"), std::string::npos) << own;
  EXPECT_EQ(own.find("shown disabled"), std::string::npos) << own;
  const std::string note =
      "<p>" +
      EditorNote("change the site other.test, which matches none of its patterns (*.example.org)") +
      "</p>\n<fieldset disabled>\n<p><b>Redirection settings:</b></p>\n";
  ASSERT_NE(other.find(note), std::string::npos) << other;
  // The fieldset holds every form, the one that adds a mirror last.
  const std::size_t closing = other.find("</fieldset>\n");
  EXPECT_EQ(other.rfind("</form>", closing), other.rfind("</form>"));
  // The page's own site, found in the query of the link back from an undo.
  EXPECT_EQ(As("webteam", kRoles, "Action=SiteSettings&SiteURL=other.test"), other);

  const std::string before = ReadWholeFile(path);
  const std::string refused = As("webteam", kRoles, "Action=DoSiteSettings&SiteURL=other.test",
                                 "SiteURL=other.test&Port=80&Disable=ON&MainSubmit=Submit");
  EXPECT_NE(refused.find("may not change the site other.test"), std::string::npos) << refused;
  EXPECT_EQ(ReadWholeFile(path), before);
}

// The list of sites to remove: an editor with patterns sees the sites
// outside them disabled (and none of those preselected) under one line, a
// viewer the whole list disabled, an administrator the list as ever; the
// form to add a site is disabled for a viewer alone.
TEST_F(OutsideRoleTest, TheSitesAnEditorMayNotRemoveAreShownDisabled) {
  UseConfig(WithSites({"other.test", "a.example.org"}));
  const std::string editor = As("webteam", kRoles, "Action=RemoveSite");
  EXPECT_NE(editor.find("<p>Signed in as webteam, whose role is editor: you may remove only the "
                        "sites that match its patterns (*.example.org), so the others are shown "
                        "disabled.</p>\n"),
            std::string::npos)
      << editor;
  EXPECT_NE(editor.find("<option value=\"other.test\" disabled>"), std::string::npos) << editor;
  EXPECT_NE(editor.find("<option value=\"a.example.org\" >"), std::string::npos) << editor;
  EXPECT_EQ(editor.find("<fieldset"), std::string::npos) << editor;

  const std::string viewer = As("reader", kRoles, "Action=RemoveSite");
  EXPECT_NE(viewer.find("<fieldset disabled>\n<form"), std::string::npos) << viewer;
  EXPECT_EQ(viewer.find(" disabled>\n\t\t\tother.test"), std::string::npos) << viewer;
  EXPECT_NE(As("reader", kRoles, "Action=AddSite").find("<fieldset disabled>\n<form"),
            std::string::npos);
  EXPECT_EQ(As("webteam", kRoles, "Action=AddSite").find("<fieldset"), std::string::npos);

  EXPECT_EQ(As("chief", kRoles, "Action=RemoveSite"), Get("Action=RemoveSite"));
  EXPECT_EQ(As("chief", kRoles, "Action=AddSite"), Get("Action=AddSite"));
}

// A version's restore: an editor may restore one whose change lies in its
// sites; one that reaches another site is shown disabled under one line.
TEST_F(OutsideRoleTest, AnEditorSeesTheRestoreOfAVersionBeyondItsSitesDisabled) {
  UseConfig(WithSites({"a.example.org", "other.test"}));
  // Version 1: other.test removed, version 2: b.example.org added.
  ASSERT_NE(Post("Action=DoRemoveSite", "SiteURL=other.test").find("CFG file saved!"),
            std::string::npos);
  ASSERT_NE(Post("Action=DoAddSite", "SiteURL=b.example.org&Port=80").find("b.example.org"),
            std::string::npos);
  const std::string reaching = As("webteam", kRoles, "Action=HistoryVersion&Version=0");
  EXPECT_NE(reaching.find("<p>" +
                          EditorNote("restore this version, whose change reaches beyond the "
                                     "sites it may change") +
                          "</p>\n<fieldset disabled>\n<form method=\"POST\""),
            std::string::npos)
      << reaching;
  const std::string inside = As("webteam", kRoles, "Action=HistoryVersion&Version=1");
  EXPECT_EQ(inside.find("<fieldset"), std::string::npos) << inside;
  EXPECT_EQ(As("chief", kRoles, "Action=HistoryVersion&Version=0"),
            Get("Action=HistoryVersion&Version=0"));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
