// The save transaction with and without a farm, in-process: without one,
// libcurl is never loaded; with a farm whose store cannot be reached, or a
// farm setting that is wrong, a save is refused and nothing changes, the
// file and its history included.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "archive/testing/test_files.h"
#include "base/settings.h"
#include "edit/edit_session.h"
#include "edit/edit_settings.h"
#include "edit/edits.h"
#include "edit/farm_view.h"
#include "edit/messages.h"
#include "history/version_store.h"

namespace corvane {
namespace {

using namespace testing_files;

constexpr char kConfig[] = "{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n";

// The edit layer's settings as the tool's settings `named` make them.
EditSettings SettingsOf(std::initializer_list<std::pair<const char*, const char*>> named) {
  Settings settings;
  for (const auto& one : named) settings.Set(one.first, one.second);
  return EditSettings::From(settings);
}

bool CurlLoaded() {
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

TEST(EditSessionFarm, WithoutAFarmASaveLoadsNoCurl) {
  ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  WriteWholeFile(path, kConfig);
  EditSession session(EditSettings{});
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
    EditSession session(EditSettings{});
    session.OpenPath(path.c_str(), 1);
    Edit add;
    add.kind = EditKind::kAddSite;
    add.entry.url = "a.test";
    ASSERT_TRUE(session.Change(&add, 1, "Test").Ok());
  }
  const std::string history = dir.File(".corvane.cfg.history");
  const std::vector<std::string> versions = ScratchDir::EntriesOf(history);
  EditSession session(
      SettingsOf({{"CORVANE_FARM", "web"},
                  {"CORVANE_ETCD_ENDPOINTS", "http://127.0.0.1:1,http://127.0.0.1:2"}}));
  session.OpenPath(path.c_str(), 1);
  ASSERT_TRUE(session.IsLoaded());
  const std::string before = ReadWholeFile(path);
  Edit add;
  add.kind = EditKind::kAddSite;
  add.entry.url = "b.test";
  const EditResult result = session.Change(&add, 1, "Test");
  EXPECT_EQ(result.Code(), EditCode::kFarmUnreachable);
  EXPECT_STREQ(result.Message(), kMsgFarmUnreachable);
  EXPECT_FALSE(session.Changed());
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(ScratchDir::EntriesOf(history), versions);
  // No file of the refused save is left beside the configuration.
  EXPECT_EQ(dir.Entries().size(), 3u);
}

// A farm setting that is wrong never lets a change be made on this host
// alone: each is refused, naming the setting, before anything is asked of
// a farm, and the file and its history stay as they were.
TEST(EditSessionFarm, AWrongFarmSettingRefusesEveryChangeNamingIt) {
  const struct {
    const char* farm;  // null: not set
    const char* endpoints;
    const char* named;
  } kCases[] = {
      {"web/1", "http://127.0.0.1:1", "CORVANE_FARM=\"web/1\""},
      {"..", "http://127.0.0.1:1", "CORVANE_FARM=\"..\""},
      {"x y", "http://127.0.0.1:1", "CORVANE_FARM=\"x y\""},
      {"web", "", "CORVANE_ETCD_ENDPOINTS names no endpoint"},
      {"web", nullptr, "CORVANE_ETCD_ENDPOINTS is not"},
      {nullptr, "http://127.0.0.1:1", "CORVANE_FARM is not"},
      {"web", "127.0.0.1:2379", "CORVANE_ETCD_ENDPOINTS names \"127.0.0.1:2379\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.named);
    ScratchDir dir;
    const std::string path = dir.File("corvane.cfg");
    WriteWholeFile(path, kConfig);
    Settings settings;
    if (c.farm != nullptr) settings.Set("CORVANE_FARM", c.farm);
    if (c.endpoints != nullptr) settings.Set("CORVANE_ETCD_ENDPOINTS", c.endpoints);
    EditSession session(EditSettings::From(settings));
    session.OpenPath(path.c_str(), 1);
    ASSERT_TRUE(session.IsLoaded());
    Edit add;
    add.kind = EditKind::kAddSite;
    add.entry.url = "b.test";
    testing::internal::CaptureStderr();
    const EditResult result = session.Change(&add, 1, "Test");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.Code(), EditCode::kBadSettings);
    EXPECT_NE(std::string(result.Message()).find(c.named), std::string::npos) << result.Message();
    EXPECT_NE(std::string(result.Message()).find("Nothing was changed."), std::string::npos);
    // One line in the error log, naming it too.
    EXPECT_NE(logged.find(c.named), std::string::npos) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_FALSE(session.Changed());
    EXPECT_EQ(ReadWholeFile(path), kConfig);
    EXPECT_EQ(dir.Entries().size(), 2u);  // the file and its lock: no history begun
  }
}

// Publishing the file as it is needs a farm and its store: without either
// it is refused, and the file and its history stay as they were.
TEST(EditSessionFarm, APublishWithoutAFarmOrItsStoreIsRefusedAndNothingChanges) {
  struct Case {
    const char* endpoints;  // null: no farm
    EditCode code;
    const char* message;
  } const cases[] = {
      {nullptr, EditCode::kNotFound, kMsgNoFarmToPublish},
      {"http://127.0.0.1:1", EditCode::kFarmUnreachable, kMsgFarmUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoints != nullptr ? c.endpoints : "no farm");
    ScratchDir dir;
    const std::string path = dir.File("corvane.cfg");
    WriteWholeFile(path, kConfig);
    Settings settings;
    if (c.endpoints != nullptr) {
      settings.Set("CORVANE_FARM", "web");
      settings.Set("CORVANE_ETCD_ENDPOINTS", c.endpoints);
    }
    EditSettings given = EditSettings::From(settings);
    given.registry = dir.File("registry");
    EditSession session(given);
    session.OpenPath(path.c_str(), 1);
    ASSERT_TRUE(session.IsLoaded());
    const EditResult result = session.PublishToFarm("FarmPublish");
    EXPECT_EQ(result.Code(), c.code);
    EXPECT_STREQ(result.Message(), c.message);
    EXPECT_FALSE(session.Changed());
    EXPECT_EQ(ReadWholeFile(path), kConfig);
    EXPECT_EQ(dir.Entries().size(), 2u) << "the file and its lock, no history begun";
  }
}

// "N hosts run this version" counts the hosts that run it: not one whose
// reload failed, that took nothing, that is offline or drifted.
TEST(FarmView, OnlyHostsInStepOrBehindAtAVersionRunIt) {
  struct Case {
    const char* state;
    long long version;
    bool runs;
  } const cases[] = {
      {"in-step", 7, true},        {"behind", 7, true},  {"in-step", 6, false},
      {"reload-failed", 7, false}, {"empty", 0, false},  {"offline", 7, false},
      {"drifted", 7, false},       {"refused", 7, true},
  };
  FarmView view;
  int expected = 0;
  for (const Case& c : cases) {
    FarmHostView host;
    host.name = std::string("h") + std::to_string(view.hosts.size());
    host.state = c.state;
    host.version = c.version;
    view.hosts.push_back(host);
    if (c.runs) ++expected;
    FarmView one;
    one.hosts.push_back(host);
    EXPECT_EQ(one.HostsRunning(7), c.runs ? 1 : 0) << c.state << " " << c.version;
  }
  EXPECT_EQ(view.HostsRunning(7), expected);
}

// Promote and abort are an administrator's: an editor or a viewer is
// refused, naming what the role may not do, before the farm is asked; an
// administrator without a farm, or with one that cannot be reached, is
// refused too. Nothing changes either way.
TEST(EditSessionFarm, PromoteAndAbortAreRefusedOutsideAnAdministratorsReachableFarm) {
  struct Case {
    const char* role;       // null: no roles file (an administrator)
    const char* endpoints;  // null: no farm
    EditCode code;
    const char* says;  // in the refusal as it is told
  } const cases[] = {
      {"viewer", "http://127.0.0.1:1", EditCode::kForbidden,
       "someone, whose role is viewer, may not change anything"},
      {"editor", "http://127.0.0.1:1", EditCode::kForbidden,
       "someone, whose role is editor, may not promote or abort the farm's rollout"},
      {"viewer", nullptr, EditCode::kForbidden, "may not change anything"},
      {nullptr, nullptr, EditCode::kNotFound, "No farm is configured"},
      {nullptr, "http://127.0.0.1:1", EditCode::kFarmUnreachable, "cannot be reached"},
  };
  for (const Case& c : cases) {
    for (const bool abort : {false, true}) {
      SCOPED_TRACE(std::string(c.role != nullptr ? c.role : "admin") + " " +
                   (c.endpoints != nullptr ? c.endpoints : "no farm") +
                   (abort ? " abort" : " promote"));
      ScratchDir dir;
      const std::string path = dir.File("corvane.cfg");
      WriteWholeFile(path, kConfig);
      Settings settings;
      if (c.endpoints != nullptr) {
        settings.Set("CORVANE_FARM", "web");
        settings.Set("CORVANE_ETCD_ENDPOINTS", c.endpoints);
      }
      EditSettings given = EditSettings::From(settings);
      given.registry = dir.File("registry");
      if (c.role != nullptr) {
        WriteWholeFile(dir.File("roles"), std::string(c.role) + " someone\n");
        given.rolesFile = dir.File("roles");
        given.user = "someone";
      }
      EditSession session(given);
      session.OpenPath(path.c_str(), 1);
      ASSERT_TRUE(session.IsLoaded());
      long long first = -1;
      long long second = -1;
      const EditResult result = abort ? session.AbortRollout("FarmAbort", &first, &second)
                                      : session.PromoteRollout("FarmPromote", &first);
      EXPECT_EQ(result.Code(), c.code);
      char told[2048];
      result.Format(false, told, sizeof told);
      EXPECT_NE(std::string(told).find(c.says), std::string::npos) << told;
      EXPECT_EQ(first, -1);
      EXPECT_FALSE(session.Changed());
      EXPECT_EQ(ReadWholeFile(path), kConfig);
    }
  }
}

}  // namespace
}  // namespace corvane
