// The save transaction with and without a farm, in-process: without one,
// libcurl is never loaded; with a farm whose store cannot be reached, a
// save is refused and nothing changes, the file and its history included.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "archive/testing/test_files.h"
#include "edit/edit_session.h"
#include "edit/edits.h"
#include "edit/messages.h"
#include "history/version_store.h"

namespace corvane {
namespace {

using namespace testing_files;

constexpr char kConfig[] = "{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n";

bool CurlLoaded() {
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

TEST(EditSessionFarm, WithoutAFarmASaveLoadsNoCurl) {
  unsetenv("CORVANE_FARM");
  unsetenv("CORVANE_ETCD_ENDPOINTS");
  ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  WriteWholeFile(path, kConfig);
  EditSession session;
  session.OpenPath(path.c_str(), 1);
  ASSERT_TRUE(session.IsLoaded());
  Edit add;
  add.kind = EditKind::kAddSite;
  add.entry.url = "a.test";
  EXPECT_TRUE(session.Change(&add, 1, "Test").Ok());
  EXPECT_TRUE(session.Outcome().saved);
  EXPECT_FALSE(CurlLoaded());
}

TEST(EditSessionFarm, AFarmThatCannotBeReachedRefusesTheSaveAndNothingChanges) {
  ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  WriteWholeFile(path, kConfig);
  {
    // A first version, so that the history is there to stay unchanged.
    EditSession session;
    session.OpenPath(path.c_str(), 1);
    Edit add;
    add.kind = EditKind::kAddSite;
    add.entry.url = "a.test";
    ASSERT_TRUE(session.Change(&add, 1, "Test").Ok());
  }
  const std::string history = dir.File(".corvane.cfg.history");
  const std::vector<std::string> versions = ScratchDir::EntriesOf(history);
  setenv("CORVANE_FARM", "web", 1);
  setenv("CORVANE_ETCD_ENDPOINTS", "http://127.0.0.1:1,http://127.0.0.1:2", 1);
  EditSession session;
  session.OpenPath(path.c_str(), 1);
  ASSERT_TRUE(session.IsLoaded());
  const std::string before = ReadWholeFile(path);
  Edit add;
  add.kind = EditKind::kAddSite;
  add.entry.url = "b.test";
  const EditResult result = session.Change(&add, 1, "Test");
  unsetenv("CORVANE_FARM");
  unsetenv("CORVANE_ETCD_ENDPOINTS");
  EXPECT_EQ(result.Code(), EditCode::kFarmUnreachable);
  EXPECT_STREQ(result.Message(), kMsgFarmUnreachable);
  EXPECT_FALSE(session.Changed());
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(ScratchDir::EntriesOf(history), versions);
  // No file of the refused save is left beside the configuration.
  EXPECT_EQ(dir.Entries().size(), 3u);
}

}  // namespace
}  // namespace corvane
