// corvanectl against the lock and against other writers: a change waits
// for the lock that a page holds and then goes through; after a 412 it
// reads again and sends again, a bounded number of times (undo never);
// while the configuration is busy it tries again until --wait is over; and
// the program hears only the request corvanectl makes, recorded for the
// invoking user.
#include <pwd.h>
#include <sys/stat.h>

#include "edit/config_lock.h"
#include "edit/messages.h"
#include "ctl/commands.h"
#include "ctl/testing/ctl_test_support.h"

namespace corvane {
namespace testing_ctl {
namespace {

class CtlWait : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    config_ = UseConfig(ReadWholeFile(CORVANE_DEMO_CONFIG));
  }

  // A stand-in for the program: answers the calls with the answers in
  // `answers`, one a call, the last one for the rest, and logs each call
  // (method, path, query, If-Match, user, the variables a caller set) to
  // calls.log. Answers the environment entry that makes corvanectl use it.
  std::string FakeProgram(const std::vector<std::string>& answers) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
      testing_admin::WriteWholeFile(PathOf("answer." + std::to_string(i + 1)), answers[i]);
    }
    const std::string script = PathOf("fake-admin");
    testing_admin::WriteWholeFile(
        script,
        "#!/bin/sh\n"
        "cd '" +
            dir_ +
            "'\n"
            "n=$(($(cat count 2>/dev/null || echo 0) + 1)); echo $n > count\n"
            "[ -f answer.$n ] || n=" +
            std::to_string(answers.size()) +
            "\n"
            "body=$(head -c \"${CONTENT_LENGTH:-0}\")\n"
            "echo \"$REQUEST_METHOD $PATH_INFO?$QUERY_STRING if=$HTTP_IF_MATCH user=$REMOTE_USER "
            "from=$REMOTE_ADDR cookie=$HTTP_COOKIE type=$CONTENT_TYPE body=$body\" >> calls.log\n"
            "cat answer.$n\n");
    chmod(script.c_str(), 0755);
    return "CORVANE_ADMIN_PROGRAM=" + script;
  }

  std::string Calls() { return ReadWholeFile(PathOf("calls.log")); }

  std::string config_;
};

std::string Answer(const std::string& status, const std::string& tag, const std::string& body) {
  const bool problem = status != "200";
  return std::string("Content-Type: application/") + (problem ? "problem+json" : "json") + "\n" +
         (problem ? "Status: " + status + "\n" : "") + (tag.empty() ? "" : "ETag: " + tag + "\n") +
         "\n" + body;
}

const std::string kGeneral = R"({"disabled":false,"logFile":"/a.log","allDisabledPage":"/d.html"})";
const std::string kStale =
    R"({"type":"about:blank","title":"Precondition Failed","status":412,"detail":"stale"})";

std::string Busy() {
  return Answer(
      "503 Service Unavailable\nRetry-After: 1", "",
      std::string(
          R"({"type":"about:blank","title":"Service Unavailable","status":503,"detail":")") +
          kMsgConfigBusy + "\"}");
}

// A page holds the lock: the change waits, nothing is written meanwhile,
// and once the lock is let go the change goes through.
TEST_F(CtlWait, AChangeWaitsForTheLockThenGoesThrough) {
  ConfigLock lock;
  ASSERT_EQ(lock.Acquire(config_.c_str(), true), 1);
  const std::string before = ReadWholeFile(config_);
  const pid_t child = Start({"set-general", "--all-disabled-page", "/srv/down.html"});
  sleep(1);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "corvanectl did not wait for the lock";
  EXPECT_EQ(ReadWholeFile(config_), before);
  lock.Release();
  const Ran ran = Wait(child);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "Saved the general options, recorded as version 1\n");
  EXPECT_NE(ReadWholeFile(config_).find("(string)E_AllDisabled=/srv/down.html\n"),
            std::string::npos);
}

TEST_F(CtlWait, AfterA412TheChangeIsReadAndSentAgainWithTheNewTag) {
  const std::string fake = FakeProgram({
      Answer("200", "\"v1\"", kGeneral),
      Answer("412 Precondition Failed", "\"v2\"", kStale),
      Answer("200", "\"v2\"", kGeneral),
      Answer("200", "\"v3\"", R"({"general":{},"version":3})"),
  });
  const Ran ran = Ctl({"set-general", "--enabled"}, {fake, "SUDO_USER=alice"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "Saved the general options, recorded as version 3\n");
  const std::string put =
      " user=alice from=corvanectl cookie= type=application/json "
      "body={\"logFile\":\"/a.log\",\"allDisabledPage\":\"/d.html\",\"disabled\":false}\n";
  EXPECT_EQ(Calls(),
            "GET /api/v1/general? if= user=alice from=corvanectl cookie= type= body=\n"
            "PUT /api/v1/general? if=\"v1\"" +
                put +
                "GET /api/v1/general? if= user=alice from=corvanectl cookie= type= body=\n"
                "PUT /api/v1/general? if=\"v2\"" +
                put);
}

TEST_F(CtlWait, ChangesKeptStaleGiveUpAfterTheLastResend) {
  std::vector<std::string> answers;
  for (int i = 0; i <= kMostResends + 1; ++i) {
    answers.push_back(Answer("200", "\"v" + std::to_string(i) + "\"", kGeneral));
    answers.push_back(Answer("412 Precondition Failed", "\"v9\"", kStale));
  }
  const std::string fake = FakeProgram(answers);
  const Ran ran = Ctl({"remove-site", "shop.test"}, {fake});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "corvanectl: stale\n");
  std::size_t deletes = 0;
  for (std::size_t at = Calls().find("DELETE"); at != std::string::npos;
       at = Calls().find("DELETE", at + 1))
    ++deletes;
  EXPECT_EQ(deletes, static_cast<std::size_t>(kMostResends + 1));
}

// Undo looks at the history, then restores with the tag of that look:
// another change in between is not undone, and it is not sent again.
TEST_F(CtlWait, UndoIsNeverSentAgain) {
  const std::string fake = FakeProgram({
      Answer("200", "\"v7\"", R"({"offset":0,"limit":1,"total":3,"versions":[{"number":7}]})"),
      Answer("200", "\"v7\"", R"({"number":7,"before":5,"changes":[]})"),
      Answer("412 Precondition Failed", "\"v8\"", kStale),
  });
  const Ran ran = Ctl({"undo"}, {fake, "SUDO_USER=bob"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "corvanectl: stale\n");
  EXPECT_EQ(Calls(),
            "GET /api/v1/history?limit=1 if= user=bob from=corvanectl cookie= type= body=\n"
            "GET /api/v1/history/7? if= user=bob from=corvanectl cookie= type= body=\n"
            "POST /api/v1/history/5/restore? if=\"v7\" user=bob from=corvanectl cookie= "
            "type=application/json body=\n");
}

// Busy: the same call again a second later, until it goes through or
// --wait is over.
TEST_F(CtlWait, WhileTheConfigurationIsBusyTheCallIsMadeAgainUntilTheWaitIsOver) {
  const std::string fake = FakeProgram({Busy(), Answer("200", "\"v4\"", kGeneral)});
  const Ran waited = Ctl({"show-general"}, {fake});
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(Calls(), "GET /api/v1/general? if= user=" + InvokingUserName() +
                         " from=corvanectl cookie= type= body=\n"
                         "GET /api/v1/general? if= user=" +
                         InvokingUserName() + " from=corvanectl cookie= type= body=\n");

  const std::string busy = FakeProgram({Busy()});
  testing_admin::WriteWholeFile(PathOf("count"), "0");
  const Ran gaveUp = Ctl({"--wait", "0", "add-site", "new.test"}, {busy});
  EXPECT_EQ(gaveUp.status, 1);
  EXPECT_EQ(gaveUp.err, std::string("corvanectl: ") + kMsgConfigBusy + "\n");
}

// --wait bounds the program's own wait for the lock too: with no wait
// left, a change is refused as busy at once, although the page holding
// the lock lets go well within the program's usual wait.
TEST_F(CtlWait, TheProgramWaitsForTheLockNoLongerThanWaitAllows) {
  ConfigLock lock;
  ASSERT_EQ(lock.Acquire(config_.c_str(), true), 1);
  const std::string before = ReadWholeFile(config_);
  const pid_t child = Start({"--wait", "0", "set-general", "--disabled"});
  sleep(2);
  lock.Release();
  const Ran ran = Wait(child);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, std::string("corvanectl: ") + kMsgConfigBusy + "\n");
  EXPECT_EQ(ReadWholeFile(config_), before);
}

// A setting that is no whole number in its range is named in a warning on
// standard error (the web server's error log), and the default stands.
TEST_F(CtlWait, AnInvalidSettingIsWarnedOfAndTheDefaultStands) {
  const Ran ran = Ctl({"set-general", "--disabled"}, {"CORVANE_HISTORY_VERSIONS=3x"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "Saved the general options, recorded as version 1\n");
  EXPECT_NE(ran.err.find("corvane: CORVANE_HISTORY_VERSIONS=\"3x\" is not a whole number from 0 "
                         "to 1000000; the default 100 is used\n"),
            std::string::npos)
      << ran.err;
}

// No program, or one that gives no answer: exit status 1 and why.
TEST_F(CtlWait, WithoutAnAnswerFromTheProgramItExitsOneAndSaysWhy) {
  const Ran missing = Ctl({"show-general"}, {"CORVANE_ADMIN_PROGRAM=" + PathOf("nothing")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("corvanectl: the administration program corvane-admin is neither", 0),
            0u)
      << missing.err;
  const std::string fake = FakeProgram({"no header block"});
  const Ran silent = Ctl({"add-site", "x.test"}, {fake});
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.err, "corvanectl: the administration program " + PathOf("fake-admin") +
                            " ended without an answer\n");
}

// The caller's own request variables never reach the program: a script
// run from a CGI program cannot pass for another user or request.
TEST_F(CtlWait, TheProgramHearsOnlyTheRequestCorvanectlMakes) {
  const std::string fake = FakeProgram({Answer("200", "\"v1\"", kGeneral)});
  const Ran ran = Ctl({"show-general"},
                      {fake, "SUDO_USER=carol", "REMOTE_USER=mallory", "HTTP_COOKIE=session=1",
                       "QUERY_STRING=site=x", "CONTENT_TYPE=text/plain", "REMOTE_ADDR=10.0.0.9"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Calls(), "GET /api/v1/general? if= user=carol from=corvanectl cookie= type= body=\n");
}

// The history names the user behind sudo, else the one running corvanectl.
TEST_F(CtlWait, TheChangeIsRecordedForTheInvokingUser) {
  ASSERT_EQ(Ctl({"set-general", "--disabled"}, {"SUDO_USER=dana"}).status, 0);
  ASSERT_EQ(Ctl({"set-general", "--enabled"}).status, 0);
  const rapidjson::Document history = Api("history");
  ASSERT_TRUE(history.IsObject());
  EXPECT_STREQ(history["versions"][0]["user"].GetString(), InvokingUserName().c_str());
  EXPECT_STREQ(history["versions"][1]["user"].GetString(), "dana");
  EXPECT_STREQ(history["versions"][1]["address"].GetString(), "corvanectl");
}

// Run as root, corvanectl works as the owner of the configuration file, so
// that everything a change writes stays that user's (the web server's,
// which could not go on recording versions or taking the lock otherwise);
// the registry it makes for --config is that user's to read.
TEST_F(CtlWait, RootWorksAsTheOwnerOfTheConfigurationFile) {
  if (!CanRunAsOtherUser()) GTEST_SKIP() << "needs root";
  const std::string directory = PathOf("config");
  testing_admin::MakeDirectories(directory);
  const std::string file = directory + "/corvane.cfg";
  testing_admin::WriteWholeFile(file, ReadWholeFile(config_));
  SetRegistryPath(file);
  OpenScratchTo("nobody");
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // As an installation gives the directory to the web server's user and group.
  for (const std::string& path : {directory, file}) {
    ASSERT_EQ(lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
  }

  const Ran registered = Ctl({"set-general", "--disabled"}, {"SUDO_USER=erin"});
  EXPECT_EQ(registered.status, 0) << registered.err;
  const Ran configured = Ctl({"--config", file, "set-general", "--enabled"}, {"SUDO_USER=erin"});
  EXPECT_EQ(configured.status, 0) << configured.err;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    struct stat info;
    ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 2u) << "the file, its lock and its versions";
  const rapidjson::Document history = Api("history");
  ASSERT_TRUE(history.IsObject());
  EXPECT_EQ(history["total"].GetInt(), 3);
  EXPECT_STREQ(history["versions"][0]["user"].GetString(), "erin");
}

}  // namespace
}  // namespace testing_ctl
}  // namespace corvane
