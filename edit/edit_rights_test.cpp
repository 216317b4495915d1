// The one check point: an editor's session refuses a batch whole when one
// of its edits reaches a site outside the editor's patterns, and a rename
// out of them leaves the session unable to save; the file stays as it was.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "archive/testing/test_files.h"
#include "config/placeholders.h"
#include "edit/edit_session.h"

namespace corvane {
namespace {

using testing_files::ReadWholeFile;
using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

// One site inside the editor's pattern *.example.org and one outside it. The refusal tests compare
// the file with this text byte for byte, so a partly saved batch would show.
constexpr char kConfig[] =
    "{ MAIN:\n"
    "    (int)Disable=0\n"
    "} MAIN;\n"
    "{ REDIRLIST:\n"
    "    { a.example.org:\n"
    "        (int)Disable=0\n"
    "    } a.example.org;\n"
    "    { other.test:\n"
    "        (int)Disable=0\n"
    "    } other.test;\n"
    "} REDIRLIST;\n";

class EditorSession : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildConfigPlaceholders();
    config_ = scratch_.File("redir.cfg");
    WriteWholeFile(config_, kConfig);
    // Open takes no path: it looks the configuration up through the registry directory in the
    // settings, so this key must lead to the scratch file before a session opens.
    const std::string key =
        scratch_.File("registry/HKEY_LOCAL_MACHINE/Software/Vantoq soft/Corvane");
    std::filesystem::create_directories(key);
    WriteWholeFile(key + "/Configuration file", config_ + std::string(1, '\0'));
    WriteWholeFile(scratch_.File("roles"), "editor webteam *.example.org\n");
    settings_.registry = scratch_.File("registry");
    settings_.rolesFile = scratch_.File("roles");
    settings_.user = "webteam";
    settings_.history.versions = 0;
  }

  ScratchDir scratch_;
  EditSettings settings_;
  std::string config_;
};

TEST_F(EditorSession, ABatchReachingOutsideIsRefusedWhole) {
  EditSession session(settings_);
  session.Open(EditSession::Access::kChange);
  ASSERT_TRUE(session.IsLoaded());
  Edit edits[2];
  edits[0].kind = EditKind::kChangeSite;
  edits[0].site = "a.example.org";
  edits[0].entry.url = "a.example.org";
  // A real change, since the file holds Disable=0. This edit is allowed and applied in memory
  // first; the second is then refused, which ends the loop in Change before Save is reached.
  edits[0].entry.disabled = true;
  edits[1].kind = EditKind::kRemoveSite;
  edits[1].site = "other.test";
  const EditResult result = session.Change(edits, 2, "DoSiteSettings");
  EXPECT_EQ(result.Code(), EditCode::kForbidden);
  EXPECT_FALSE(session.Changed());
  EXPECT_EQ(ReadWholeFile(config_), kConfig);
}

TEST_F(EditorSession, ARenameOutOfThePatternsLeavesNothingToSave) {
  EditSession session(settings_);
  session.Open(EditSession::Access::kChange);
  // Apply checks the load and the role but not the lock, so a caller that goes edit by edit asks
  // MayChange first.
  ASSERT_TRUE(session.MayChange().Ok());
  Edit rename;
  rename.kind = EditKind::kChangeSite;
  rename.site = "a.example.org";
  rename.entry.url = "a.other.test";
  EXPECT_EQ(session.Apply(rename).Code(), EditCode::kForbidden);
  // Save repeats the refusal only because Apply found the new name outside the patterns after the
  // edit was already in the tree, and marked the session. Had the edit been refused before
  // touching the tree, Save would find nothing changed and answer done.
  EXPECT_EQ(session.Save("DoSiteSettings").Code(), EditCode::kForbidden);
  EXPECT_FALSE(session.Changed());
  EXPECT_EQ(ReadWholeFile(config_), kConfig);
}

TEST_F(EditorSession, EditsInsideThePatternsAreSaved) {
  EditSession session(settings_);
  session.Open(EditSession::Access::kChange);
  Edit edits[2];
  edits[0].kind = EditKind::kChangeSite;
  edits[0].site = "a.example.org";
  // Old and new name both match *.example.org, so the rename passes the check before the edit and
  // the one after it.
  edits[0].entry.url = "b.example.org";
  edits[1].kind = EditKind::kAddSite;
  edits[1].entry.url = "c.example.org";
  EXPECT_TRUE(session.Change(edits, 2, "DoSiteSettings").Ok());
  EXPECT_TRUE(session.Changed());
  const std::string saved = ReadWholeFile(config_);
  EXPECT_NE(saved.find("{ b.example.org:"), std::string::npos) << saved;
  EXPECT_NE(saved.find("{ c.example.org:"), std::string::npos) << saved;
}

}  // namespace
}  // namespace corvane
