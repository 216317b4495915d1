// The change history through the real program: who changed what, each
// difference, restores that give back the file byte for byte, the undo of
// a removal, the limits, a history that cannot be written, the command
// after each save, and the audit lines in the system log.
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <set>
#include <string>
#include <vector>

#include "admin/testing/admin_test_pages.h"
#include "edit/testing/admin_test_harness.h"
#include "config/testing/config_files.h"
#include "history/version_store.h"

namespace corvane {
namespace testing_admin {
namespace {

const std::string kStart = testing_files::GeneralWith(0, "", "") +
                           testing_files::SiteList(testing_files::Site(
                               "shop.test", 0,
                               testing_files::Mirror("m1.shop.test|8080", 0, 5, 1) +
                                   testing_files::Mirror("m2.shop.test", 0, 2, 1)));

// The same with general options that are set: a save writes them back as
// they are.
const std::string kSet = testing_files::GeneralWith(0, "/var/log/a.log", "/srv/d.html") +
                         kStart.substr(kStart.find("{ REDIRLIST:"));

// The content cell of a page: between the frame's header and footer.
std::string Content(const std::string& response) {
  const std::string head = PageHead() + PageHeader();
  if (response.compare(0, head.size(), head) != 0) return "(not a page) " + response;
  const std::string footer = PageFooter();
  if (response.size() < head.size() + footer.size()) return "(short) " + response;
  return response.substr(head.size(), response.size() - head.size() - footer.size());
}

// True when `texts` stand in `page` in this order.
bool InOrder(const std::string& page, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const std::string& text : texts) {
    at = page.find(text, at);
    if (at == std::string::npos) return false;
    at += text.size();
  }
  return true;
}

class History : public AdminTest {
 protected:
  // A submit by `user` from a fixed address.
  std::string PostAs(const std::string& user, const std::string& query, const std::string& body,
                     std::vector<std::string> env = {}) {
    Request request;
    request.query = query;
    request.body = body;
    request.method = "POST";
    request.env = std::move(env);
    request.env.push_back("REMOTE_ADDR=192.0.2.7");
    if (!user.empty()) request.env.push_back("REMOTE_USER=" + user);
    return Run(request);
  }

  std::string Restore(long long version, std::vector<std::string> env = {}) {
    return PostAs("carol", "Action=DoRestore", "Version=" + std::to_string(version),
                  std::move(env));
  }

  std::vector<long long> Versions(const std::string& path) {
    VersionStore store(path.c_str(), HistoryLimits());
    std::vector<VersionInfo> infos(200);
    infos.resize(store.List(0, infos.data(), static_cast<int>(infos.size())));
    std::vector<long long> numbers;
    for (const VersionInfo& info : infos) numbers.push_back(info.number);
    return numbers;
  }
};

TEST_F(History, ThreeChangesByTwoUsersAreListedShownAndRestoredByteForByte) {
  const std::string path = UseConfig(kStart);
  std::vector<std::string> after = {kStart};
  PostAs("alice", "Action=DoAddSite", "SiteURL=news.test&Port=80");
  after.push_back(ReadWholeFile(path));
  PostAs("bob", "Action=DoGeneral", "LogFile=%2Fvar%2Flog%2Fc.log&E_AllDisabled_File=&B1=Submit");
  after.push_back(ReadWholeFile(path));
  PostAs("alice", "Action=DoSiteSettings&MirrorURL=m1.shop.test%7C8080",
         "MirrorURL=m1.shop.test&MirrorPort=8080&Weight=3&Disable=ON&SiteURL=shop.test&Set=Set");
  after.push_back(ReadWholeFile(path));
  ASSERT_NE(after[1], after[0]);
  ASSERT_NE(after[2], after[1]);
  ASSERT_NE(after[3], after[2]);

  // Newest first, each with its user, address, action and summary; the
  // file as it was before is version 0.
  const std::string list = Content(Get("Action=History"));
  EXPECT_TRUE(InOrder(
      list, {"<p><b>Change history:</b></p>", "<p>4 versions, newest first. Page 1 of 1.</p>",
             "<a href=\"/scripts/admin.exe?Action=HistoryVersion&Version=3\">3</a>",
             "<td>alice</td>", "<td>192.0.2.7</td><td>DoSiteSettings</td>",
             "<td>mirror m1.shop.test|8080 of shop.test: disabled, weight 5 to 3</td>",
             "Version=2\">2</a>", "<td>bob</td>", "<td>DoGeneral</td>",
             "<td>general options: log file changed</td>", "Version=1\">1</a>", "<td>alice</td>",
             "<td>DoAddSite</td><td>site news.test added</td>", "Version=0\">0</a>",
             "<td>Original</td>", "<td>the file as it was before the first recorded change</td>"}))
      << list;

  // Each difference to the version before.
  const std::vector<std::vector<std::string>> differences = {
      {"<p><b>Version 1:</b></p>", "<td>User:</td><td>alice</td>",
       "<p><b>Changes from version 0:</b></p>",
       "<tr><td>Site news.test: added</td><td></td><td>0 mirrors</td></tr>",
       // A whole restore says what it also takes back.
       "value=\"Restore this version and take back the 2 changes after it\""},
      {"<p><b>Changes from version 1:</b></p>",
       "<tr><td>General options: Log changed</td><td></td><td>/var/log/c.log</td></tr>",
       "value=\"Restore this version and take back the change after it\""},
      {"<p><b>Changes from version 2:</b></p>",
       "<tr><td>Mirror m1.shop.test|8080 of site shop.test: Disable changed</td>"
       "<td>0</td><td>1</td></tr>",
       "<tr><td>Mirror m1.shop.test|8080 of site shop.test: Weight changed</td>"
       "<td>5</td><td>3</td></tr>",
       "value=\"Restore this version\">"},
  };
  for (std::size_t i = 0; i < differences.size(); ++i) {
    const std::string page = Content(Get("Action=HistoryVersion&Version=" + std::to_string(i + 1)));
    EXPECT_TRUE(InOrder(page, differences[i])) << page;
  }

  // Restoring any version gives the file as it was after it, and is a
  // version of its own.
  long long next = 4;
  for (long long version : {0, 2, 1, 3}) {
    // A restore that removes sites offers its own undo.
    EXPECT_EQ(Content(Restore(version))
                  .rfind("Version " + std::to_string(version) + " restored! CFG file saved!", 0),
              0u)
        << version;
    EXPECT_EQ(ReadWholeFile(path), after[version]) << version;
    VersionStore store(path.c_str(), HistoryLimits());
    VersionInfo info;
    ASSERT_TRUE(store.Find(next, &info)) << version;
    EXPECT_STREQ(info.user, "carol");
    EXPECT_STREQ(info.action, "DoRestore");
    EXPECT_EQ(
        std::string(info.summary).rfind("version " + std::to_string(version) + " restored", 0), 0u)
        << info.summary;
    ++next;
  }
}

TEST_F(History, UndoAfterASiteRemovalGivesBackTheSiteWithAllItsMirrors) {
  const std::string path = UseConfig(kSet);
  EXPECT_EQ(Content(PostAs("alice", "Action=DoRemoveSite", "SiteURL=shop.test&B1=Remove")),
            "CFG file saved!" + RemovalNote(1, "site shop.test removed with its 2 mirrors"));
  EXPECT_EQ(ReadWholeFile(path).find("shop.test"), std::string::npos);
  // The undo form posts the removal's version; its result leads back to
  // the list the removal was made from.
  EXPECT_EQ(
      Content(PostAs("alice", "Action=DoUndo&Back=RemoveSite", "Version=1")),
      "Version 1 undone! CFG file saved!" + BackLink("RemoveSite", "Back to the list of sites"));
  EXPECT_EQ(ReadWholeFile(path), kSet);

  // A mirror's removal is undone the same way, and leads back to its site,
  // whose page the link opens.
  const std::string mirrorGone = Content(PostAs(
      "bob", "Action=DoSiteSettings&MirrorURL=m2.shop.test", "SiteURL=shop.test&Remove=Remove"));
  EXPECT_NE(mirrorGone.find(
                RemovalNote(3, "mirror m2.shop.test of shop.test removed", "SiteURL=shop.test")),
            std::string::npos)
      << mirrorGone;
  EXPECT_EQ(Content(PostAs("bob", "Action=DoUndo&SiteURL=shop.test", "Version=3")),
            "Version 3 undone! CFG file saved!" +
                BackLink("SiteSettings&SiteURL=shop.test", "Back to the site shop.test"));
  EXPECT_EQ(ReadWholeFile(path), kSet);
  const std::string sitePage = Content(Get("Action=SiteSettings&SiteURL=shop.test"));
  EXPECT_NE(sitePage.find("value=\"m2.shop.test\""), std::string::npos) << sitePage;
}

// The undo's way back is only ever a page of the tool: a site that is not
// there, or a list the tool does not have, leads to the list of sites, and
// a text that would leave the link stays inside it, escaped. An undo's
// result that offers an undo again passes on where it came from.
TEST_F(History, AnUndoLeadsBackToTheSiteOrListItCameFrom) {
  UseConfig(kSet);
  PostAs("alice", "Action=DoRemoveSite", "SiteURL=shop.test&B1=Remove");
  const std::string toList = BackLink("EditSites", "Back to the list of sites");
  struct Case {
    const char* query;
    std::string back;
  };
  const Case cases[] = {
      {"Action=DoUndo", toList},
      {"Action=DoUndo&Back=History", BackLink("History", "Back to the change history")},
      {"Action=DoUndo&Back=%22%3E%3Cscript%3E", toList},
      {"Action=DoUndo&Back=Farm", toList},
      {"Action=DoUndo&SiteURL=gone.test", toList},
      {"Action=DoUndo&SiteURL=%22%3E%3Cb%3E", toList},
  };
  for (const Case& c : cases) {
    // Refused or done, the way back follows the result.
    const std::string page = Content(PostAs("alice", c.query, "Version=0"));
    EXPECT_EQ(page.substr(page.find("<p><a")), c.back) << c.query;
  }
  // A restore that removes offers an undo that goes back to the history.
  PostAs("alice", "Action=DoRestore", "Version=0");
  const std::string restored = Content(PostAs("alice", "Action=DoRestore", "Version=1"));
  EXPECT_NE(restored.find("Action=DoUndo&Back=History\""), std::string::npos) << restored;
  EXPECT_EQ(
      Content(PostAs("alice", "Action=DoUndo&Back=History", "Version=3")),
      "Version 3 undone! CFG file saved!" + BackLink("History", "Back to the change history"));
  // Undone again from the site's page: the removal's undo keeps the way
  // back, and the site, gone now, gives way to the list.
  const std::string again =
      Content(PostAs("alice", "Action=DoUndo&SiteURL=shop.test", "Version=4"));
  EXPECT_NE(again.find("Action=DoUndo&SiteURL=shop.test\""), std::string::npos) << again;
  EXPECT_EQ(again.substr(again.find("<p><a")), toList);
}

// The undo takes back its own change alone: what another administrator
// did since stays. When a change since touched the same entries, it is
// refused, naming that version and who made it, and nothing changes.
TEST_F(History, UndoTakesBackItsChangeAloneAndIsRefusedWhenALaterOneMeetsIt) {
  // An undo posted without a way back leads to the list of sites.
  const std::string backToList = BackLink("EditSites", "Back to the list of sites");
  const std::string path = UseConfig(kSet);
  PostAs("alice", "Action=DoRemoveSite", "SiteURL=shop.test&B1=Remove");
  PostAs("bob", "Action=DoAddSite", "SiteURL=b.test&Port=80");
  const std::string undone = Content(PostAs("alice", "Action=DoUndo", "Version=1"));
  EXPECT_EQ(undone.rfind("Version 1 undone! CFG file saved!", 0), 0u) << undone;
  const std::string withB = kSet.substr(0, kSet.rfind("} REDIRLIST;")) +
                            "    { b.test:\n        (int)Disable=0\n    } b.test;\n} REDIRLIST;\n";
  EXPECT_EQ(ReadWholeFile(path), withB);
  VersionStore store(path.c_str(), HistoryLimits());
  VersionInfo info;
  ASSERT_TRUE(store.Find(3, &info));
  EXPECT_STREQ(info.action, "DoUndo");
  EXPECT_STREQ(info.summary, "version 1 undone: site shop.test added with 2 mirrors");

  // Removed again, then added anew by dave: the removal cannot be undone.
  PostAs("alice", "Action=DoRemoveSite", "SiteURL=shop.test&B1=Remove");
  PostAs("dave", "Action=DoAddSite", "SiteURL=shop.test&Port=80");
  const std::string before = ReadWholeFile(path);
  EXPECT_EQ(Content(PostAs("alice", "Action=DoUndo", "Version=4")),
            "Version 4 cannot be undone: version 5 by dave changed the same entries since - "
            "nothing was changed." +
                backToList);
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(Versions(path).front(), 5);
  // The general options are an entry too; a site's undo leaves them.
  PostAs("carol", "Action=DoGeneral", "LogFile=%2Fvar%2Flog%2Fc.log&E_AllDisabled_File=");
  EXPECT_EQ(Content(PostAs("alice", "Action=DoUndo", "Version=6")),
            "Version 6 undone! CFG file saved!" + backToList);
  EXPECT_EQ(ReadWholeFile(path), before);
  // The first version has nothing before it.
  EXPECT_EQ(
      Content(PostAs("alice", "Action=DoUndo", "Version=0")),
      "Version 0 is the first one kept: there is nothing before it to go back to!" + backToList);
}

TEST_F(History, TheLimitRemovesTheOldestVersionsNeverTheNewest) {
  const std::vector<std::string> limit = {"CORVANE_HISTORY_VERSIONS=5"};
  const std::string path = PathOf("new.cfg");
  SetRegistryPath(PathOf("elsewhere.cfg"));
  // DoConfig's creation of the file is the first version.
  EXPECT_EQ(Content(PostAs("alice", "Action=DoConfig", "Config=" + path + "&B1=Submit", limit)),
            "Configuration saved successfuly!");
  for (int i = 1; i <= 4; ++i) {
    PostAs("alice", "Action=DoAddSite", "SiteURL=s" + std::to_string(i) + ".test&Port=80", limit);
  }
  EXPECT_EQ(Versions(path), (std::vector<long long>{5, 4, 3, 2, 1}));
  VersionStore store(path.c_str(), HistoryLimits());
  VersionInfo first;
  ASSERT_TRUE(store.Find(1, &first));
  EXPECT_STREQ(first.action, "DoConfig");
  EXPECT_STREQ(first.summary, "CFG file created");

  PostAs("alice", "Action=DoAddSite", "SiteURL=s5.test&Port=80", limit);
  EXPECT_EQ(Versions(path), (std::vector<long long>{6, 5, 4, 3, 2}));
  VersionContent newest;
  ASSERT_TRUE(store.ReadContent(6, &newest));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(newest.Data()), newest.Size()),
            ReadWholeFile(path));

  // A size limit smaller than one version keeps the newest alone.
  PostAs("alice", "Action=DoAddSite", "SiteURL=s6.test&Port=80", {"CORVANE_HISTORY_MB=0"});
  EXPECT_EQ(Versions(path), (std::vector<long long>{7}));
}

TEST_F(History, EachSubmitIsSummarisedByWhatItChanged) {
  const std::string path = UseConfig(kStart);
  struct Case {
    std::string query;
    std::string body;
    std::string summary;
  };
  const Case cases[] = {
      {"Action=DoSiteSettings&SiteURL=shop.test", "SiteURL=shop.test&Port=8080&MainSubmit=Submit",
       "site shop.test renamed to shop.test|8080"},
      {"Action=DoSiteSettings&SiteURL=shop.test%7C8080",
       "SiteURL=shop.test&Port=8080&Disable=ON&MainSubmit=Submit", "site shop.test|8080: disabled"},
      {"Action=DoSiteSettings", "SiteURL=shop.test%7C8080&MirrorURL=m3.test&MirrorPort=80&Add=Add",
       "mirror m3.test of shop.test|8080 added"},
      {"Action=DoSiteSettings&MirrorURL=m2.shop.test",
       "SiteURL=shop.test%7C8080&MirrorURL=m9.test&MirrorPort=80&Weight=2&Set=Set",
       "mirror m2.shop.test of shop.test|8080 renamed to m9.test"},
      {"Action=DoGeneral", "Disable=ON&B1=Submit", "general options: disabled"},
      // A submit that changes nothing records no version.
      {"Action=DoGeneral", "Disable=ON&B1=Submit", ""},
  };
  long long version = 1;
  std::string answered;
  for (const Case& c : cases) {
    const std::string before = ReadWholeFile(path);
    const std::string page = PostAs("alice", c.query, c.body);
    VersionStore store(path.c_str(), HistoryLimits());
    VersionInfo info;
    if (c.summary.empty()) {
      // Answered as the same submit that changed something was.
      EXPECT_EQ(page, answered);
      EXPECT_FALSE(store.Find(version, &info)) << info.summary;
      EXPECT_EQ(ReadWholeFile(path), before);
      continue;
    }
    answered = page;
    ASSERT_TRUE(store.Find(version++, &info)) << c.summary;
    EXPECT_STREQ(info.summary, c.summary.c_str());
  }
}

TEST_F(History, PagesOfFiftyNewestFirst) {
  const std::string path = UseConfig(kStart);
  for (int i = 1; i <= 51; ++i) {
    PostAs("alice", "Action=DoGeneral", "LogFile=" + std::to_string(i) + "&B1=Submit");
  }
  const std::string first = Content(Get("Action=History"));
  EXPECT_TRUE(InOrder(first, {"52 versions, newest first. Page 1 of 2.", "Version=51\">51</a>",
                              "Version=2\">2</a>", "Action=History&Page=2\">Older versions"}))
      << first;
  EXPECT_EQ(first.find("Version=1\">1</a>"), std::string::npos);
  const std::string second = Content(Get("Action=History&Page=2"));
  EXPECT_TRUE(InOrder(second, {"Page 2 of 2.", "Version=1\">1</a>", "Version=0\">0</a>",
                               "Action=History&Page=1\">Newer versions"}))
      << second;
  EXPECT_EQ(second.find("Version=2\">"), std::string::npos);
}

TEST_F(History, StoredTextsAreEscapedInEveryPage) {
  const std::string path = UseConfig(kStart);
  PostAs("<b>eve</b>", "Action=DoGeneral",
         "LogFile=%3Cscript%3Ex%3C%2Fscript%3E&E_AllDisabled_File=&B1=Submit");
  const std::string list = Content(Get("Action=History"));
  EXPECT_NE(list.find("<td>&lt;b&gt;eve&lt;/b&gt;</td>"), std::string::npos) << list;
  const std::string difference = Content(Get("Action=HistoryVersion&Version=1"));
  EXPECT_NE(difference.find("<td>&lt;script&gt;x&lt;/script&gt;</td>"), std::string::npos)
      << difference;
  EXPECT_EQ(difference.find("<script>"), std::string::npos);
}

TEST_F(History, RestoreIsASubmitUnderEveryRule) {
  const std::string path = UseConfig(kStart);
  PostAs("alice", "Action=DoRemoveSite", "SiteURL=shop.test");
  const std::string removed = ReadWholeFile(path);
  struct Case {
    std::string method;
    std::vector<std::string> env;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {"GET", {}, "", "Changes are made only by the forms of these pages - nothing was changed."},
      {"POST",
       {"HTTP_SEC_FETCH_SITE=cross-site"},
       "Version=0",
       "This change was sent from another web site and is refused - make it from these pages."},
      {"POST", {}, "Version=7", "Version 7 is not in the change history!"},
      {"POST", {}, "Version=%3Cb%3E", "Version &lt;b&gt; is not in the change history!"},
      {"POST", {}, "", "Version  is not in the change history!"},
  };
  for (const Case& c : cases) {
    Request request;
    request.query = "Action=DoRestore";
    request.method = c.method;
    request.body = c.body;
    request.env = c.env;
    EXPECT_NE(Run(request).find(c.message), std::string::npos) << c.body;
    EXPECT_EQ(ReadWholeFile(path), removed) << c.body;
  }
}

TEST_F(History, NoHistoryWhenTheVersionLimitIsZero) {
  const std::string path = UseConfig(kStart);
  const std::vector<std::string> off = {"CORVANE_HISTORY_VERSIONS=0"};
  EXPECT_EQ(Content(PostAs("alice", "Action=DoRemoveSite", "SiteURL=shop.test", off)),
            "CFG file saved!");
  EXPECT_FALSE(FileExists(PathOf(".redir.cfg.history")));
  Request request;
  request.query = "Action=History";
  request.env = off;
  EXPECT_EQ(Content(Run(request)),
            "<p><b>Change history:</b></p>\n"
            "<p>No change history is kept (CORVANE_HISTORY_VERSIONS is 0).</p>\n");
}

TEST_F(History, AChangeThatCannotBeRecordedIsSavedAndSaysSo) {
  const std::string path = UseConfig(kStart);
  // The history's place is taken by a file.
  WriteWholeFile(PathOf(".redir.cfg.history"), "not a directory");
  EXPECT_EQ(Content(PostAs("alice", "Action=DoRemoveSite", "SiteURL=shop.test")),
            "CFG file saved!<p>The change is saved, but it could not be recorded in the change "
            "history.</p>\n");
  EXPECT_EQ(ReadWholeFile(path).find("shop.test"), std::string::npos);
}

// A version whose file was cut short is listed, marked as damaged, and
// opening or restoring it says so; the others stay readable.
TEST_F(History, ADamagedVersionIsMarkedInTheListAndOnItsPage) {
  const std::string path = UseConfig(kStart);
  PostAs("alice", "Action=DoAddSite", "SiteURL=a.test&Port=80");
  PostAs("alice", "Action=DoAddSite", "SiteURL=b.test&Port=80");
  const std::string damaged = PathOf(".redir.cfg.history/0000000001.version");
  WriteWholeFile(damaged, ReadWholeFile(damaged).substr(0, 40));
  const std::string file = ReadWholeFile(path);

  const std::string list = Content(Get("Action=History"));
  EXPECT_TRUE(
      InOrder(list, {"<p>3 versions, newest first.", ">2</a>", "b.test added",
                     ">1</a></td><td></td>", "(damaged: its file cannot be read)", ">0</a>"}))
      << list;
  const std::string message =
      "Version 1 is in the change history, but its file is damaged and cannot be read!";
  EXPECT_NE(Get("Action=HistoryVersion&Version=1").find("<p>" + message + "</p>"),
            std::string::npos);
  EXPECT_NE(Restore(1).find(message), std::string::npos);
  EXPECT_EQ(ReadWholeFile(path), file);
  EXPECT_NE(Get("Action=HistoryVersion&Version=2").find("b.test"), std::string::npos);
}

// A save killed after the file was replaced, before its version was
// written out: readers show the change as its version, with its user and
// action, and the API's tag names that version alone.
TEST_F(History, ASaveCutOffAfterTheFileWasReplacedIsShownAsItsVersion) {
  const std::string path = UseConfig(kStart);
  PostAs("alice", "Action=DoAddSite", "SiteURL=a.test&Port=80");
  {
    VersionStore store(path.c_str(), HistoryLimits());
    ASSERT_TRUE(store.PrepareSave());
    VersionInfo info;
    info.SetTexts("bob", "192.0.2.9", "DoAddSite", "site b.test added");
    ASSERT_TRUE(store.BeginSave(info));
    const std::string withB = kStart.substr(0, kStart.rfind("} REDIRLIST;")) +
                              "    { b.test:\n        (int)Disable=0\n" +
                              "    } b.test;\n} REDIRLIST;\n";
    WriteWholeFile(path + ".new", withB);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    // Killed here: the version is never written out.
  }
  const std::string list = Content(Get("Action=History"));
  EXPECT_TRUE(InOrder(list, {">2</a>", "bob", "DoAddSite", "site b.test added", ">1</a>"})) << list;
  EXPECT_NE(Get("Action=HistoryVersion&Version=2").find("bob"), std::string::npos);
  Request api;
  api.env = {"PATH_INFO=/api/v1/general"};
  const std::string answer = RunAsWritten(api);
  EXPECT_NE(answer.find("ETag: \"v2\"\n"), std::string::npos) << answer;
}

TEST_F(History, AChangeMadeOutsideTheToolIsKeptBeforeTheNextOne) {
  const std::string path = UseConfig(kStart);
  PostAs("alice", "Action=DoAddSite", "SiteURL=a.test&Port=80");
  const std::string byHand = "; edited by hand\n" + ReadWholeFile(path);
  WriteWholeFile(path, byHand);
  PostAs("alice", "Action=DoAddSite", "SiteURL=b.test&Port=80");
  VersionStore store(path.c_str(), HistoryLimits());
  VersionInfo outside;
  ASSERT_TRUE(store.Find(2, &outside));
  EXPECT_STREQ(outside.action, "Outside");
  VersionContent content;
  ASSERT_TRUE(store.ReadContent(2, &content));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.Data()), content.Size()), byHand);
  EXPECT_EQ(Restore(2).find("Version 2 restored!") != std::string::npos, true);
  EXPECT_EQ(ReadWholeFile(path), byHand);
}

// The command after each save: a script in the scratch directory.
class AfterSave : public History {
 protected:
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = PathOf(name);
    WriteWholeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(AfterSave, RunsWithThePathAndItsOutputStaysOutOfThePage) {
  const std::string path = UseConfig(kStart);
  const std::string script =
      Script("after.sh",
             "echo \"$1\" >>'" + PathOf("ran") + "'\necho SECRET-OUTPUT\necho SECRET-ERROR >&2\n");
  const std::string response =
      PostAs("alice", "Action=DoRemoveSite", "SiteURL=shop.test", {"CORVANE_AFTER_SAVE=" + script});
  EXPECT_EQ(Content(response),
            "CFG file saved!" + RemovalNote(1, "site shop.test removed with its 2 mirrors"));
  EXPECT_EQ(ReadWholeFile(PathOf("ran")), path + "\n");
  // A refused submit saves nothing, so the command does not run.
  PostAs("alice", "Action=DoRemoveSite", "SiteURL=shop.test", {"CORVANE_AFTER_SAVE=" + script});
  EXPECT_EQ(ReadWholeFile(PathOf("ran")), path + "\n");
  // Nor is it taken from the request.
  Request request;
  request.query = "Action=DoAddSite&CORVANE_AFTER_SAVE=" + script;
  request.body = "SiteURL=x.test&Port=80&CORVANE_AFTER_SAVE=" + script;
  Run(request);
  EXPECT_EQ(ReadWholeFile(PathOf("ran")), path + "\n");
}

// The command runs once the configuration's lock is let go, so that no
// request waits for it; it hears the path and the version, and of the
// environment only PATH and the CORVANE_ settings, never what the request
// brought.
TEST_F(AfterSave, RunsWithoutTheLockAndWithOnlyItsOwnEnvironment) {
  const std::string path = UseConfig(kStart);
  const std::string script =
      Script("after.sh",
             "cd '" + PathOf("") +
                 "'\n"
                 "if flock -n -x \"$CORVANE_CONFIG_FILE.lock\" true; then echo free; else echo "
                 "held; fi >lock\n"
                 "echo \"$1 $2 $CORVANE_VERSION\" >args\n"
                 "env | grep -v '^PWD=\\|^OLDPWD=\\|^SHLVL=\\|^_=' | sort >env\n");
  PostAs("alice", "Action=DoRemoveSite", "SiteURL=shop.test",
         {"CORVANE_AFTER_SAVE=" + script, "HTTP_PROXY=http://proxy.attacker.test",
          "CORVANE_RELOAD=true", "PATH=/usr/bin:/bin"});
  EXPECT_EQ(ReadWholeFile(PathOf("lock")), "free\n");
  EXPECT_EQ(ReadWholeFile(PathOf("args")), path + " 1 1\n");
  EXPECT_EQ(ReadWholeFile(PathOf("env")),
            "CORVANE_AFTER_SAVE=" + script + "\nCORVANE_ALLOWED_HOSTS=admin.test" +
                "\nCORVANE_CONFIG_FILE=" + path + "\nCORVANE_REGISTRY=" + PathOf("registry") +
                "\nCORVANE_RELOAD=true\nCORVANE_VERSION=1\n"
                "PATH=/usr/bin:/bin\n");
}

TEST_F(AfterSave, TheSampleScriptReloadsTheFilterAndCopiesTheFile) {
  if (access("/usr/bin/rsync", X_OK) != 0) GTEST_SKIP() << "rsync is not installed";
  const std::string demo = CORVANE_DEMO_CONFIG;
  const std::string sample =
      demo.substr(0, demo.rfind("/demo/")) + "/after-save/reload-and-copy.sh";
  const std::string path = UseConfig(kStart);
  for (const char* peer : {"peer1", "peer2"}) mkdir(PathOf(peer).c_str(), 0755);
  const std::string response =
      PostAs("alice", "Action=DoGeneral", "LogFile=x.log&B1=Submit",
             {"CORVANE_AFTER_SAVE=" + sample, "CORVANE_RELOAD=touch " + PathOf("reloaded"),
              "CORVANE_COPY_TO=" + PathOf("peer1") + "/ " + PathOf("peer2") + "/"});
  EXPECT_EQ(Content(response), "CFG file saved!");
  EXPECT_TRUE(FileExists(PathOf("reloaded")));
  EXPECT_EQ(ReadWholeFile(PathOf("peer1/redir.cfg")), ReadWholeFile(path));
  EXPECT_EQ(ReadWholeFile(PathOf("peer2/redir.cfg")), ReadWholeFile(path));
  // A copy that fails is named.
  const std::string failed =
      PostAs("alice", "Action=DoGeneral", "LogFile=y.log&B1=Submit",
             {"CORVANE_AFTER_SAVE=" + sample, "CORVANE_COPY_TO=" + PathOf("missing/dir") + "/"});
  EXPECT_NE(
      Content(failed).find("The command after saving (" + sample + ") failed with exit status"),
      std::string::npos)
      << failed;
}

TEST_F(AfterSave, AFailureIsNamedAndTheSaveStands) {
  const std::string path = UseConfig(kStart);
  struct Case {
    std::string command;
    std::string problem;
  };
  const Case cases[] = {
      {Script("fails.sh", "exit 3\n"), "failed with exit status 3"},
      {PathOf("missing.sh"), "could not be run"},
      {Script("hangs.sh", "exec sleep 30\n"), "did not finish within 5 seconds and was stopped"},
  };
  int site = 0;
  for (const Case& c : cases) {
    const std::string key = "s" + std::to_string(++site) + ".test";
    const std::string response =
        PostAs("alice", "Action=DoGeneral", "LogFile=" + key + "&B1=Submit",
               {"CORVANE_AFTER_SAVE=" + c.command});
    EXPECT_EQ(Content(response), "CFG file saved!<p>The command after saving (" + c.command + ") " +
                                     c.problem + " - the CFG file is saved.</p>\n");
    EXPECT_NE(ReadWholeFile(path).find(key), std::string::npos);
  }
}

// The audit lines, read through a datagram socket that stands for the
// system log in a mount namespace of the program's own; a change through the
// JSON API is written as one through the pages, a refusal of its tag too.
TEST_F(History, EveryChangeAndEveryRefusalIsOneLineInTheSystemLog) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  const std::string path = UseConfig(kStart);
  const std::string devDir = PathOf("dev");
  ASSERT_EQ(mkdir(devDir.c_str(), 0755), 0);
  const std::string socketPath = devDir + "/log";
  const int listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // Each request in a child whose /dev is the scratch one (with the
  // devices a program may open).
  const auto inNamespace = [&](const Request& request) {
    const pid_t child = fork();
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0) _exit(3);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(4);
      for (const char* device : {"null", "zero", "random", "urandom"}) {
        const std::string target = devDir + "/" + device;
        WriteWholeFile(target, "");
        if (mount(("/dev/" + std::string(device)).c_str(), target.c_str(), nullptr, MS_BIND,
                  nullptr) != 0) {
          _exit(5);
        }
      }
      if (mount(devDir.c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0) _exit(6);
      Run(request);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  Request change;
  change.query = "Action=DoAddSite";
  change.method = "POST";
  change.body = "SiteURL=news.test&Port=80";
  change.env = {"REMOTE_USER=alice", "REMOTE_ADDR=192.0.2.7"};
  const int result = inNamespace(change);
  if (result == 3 || result == 4) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(result, 0);
  Request refused = change;
  refused.body = "SiteURL=news.test&Port=80";
  ASSERT_EQ(inNamespace(refused), 0);
  Request notPosted;
  notPosted.query = "Action=DoGeneral";
  ASSERT_EQ(inNamespace(notPosted), 0);
  Request page;
  page.query = "Action=History";
  ASSERT_EQ(inNamespace(page), 0);
  // A change through the JSON API, and one that the pages' check refuses.
  Request api;
  api.method = "POST";
  api.body = "{\"url\": \"api.test\"}";
  api.env = {"PATH_INFO=/api/v1/sites", "CONTENT_TYPE=application/json", "HTTP_IF_MATCH=*",
             "REMOTE_USER=deploy-bot", "REMOTE_ADDR=192.0.2.8"};
  ASSERT_EQ(inNamespace(api), 0);
  ASSERT_EQ(inNamespace(api), 0);
  // Refused before the edit is made: a stale tag (412), none at all (428).
  Request stale = api;
  stale.env[2] = "HTTP_IF_MATCH=\"v0\"";
  ASSERT_EQ(inNamespace(stale), 0);
  Request untagged = api;
  untagged.env.erase(untagged.env.begin() + 2);
  untagged.method = "DELETE";
  untagged.env[0] = "PATH_INFO=/api/v1/site";
  untagged.query = "site=api.test";
  ASSERT_EQ(inNamespace(untagged), 0);

  std::vector<std::string> lines;
  char buffer[8192];
  ssize_t n;
  while ((n = recv(listener, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    lines.emplace_back(buffer, static_cast<std::size_t>(n));
  }
  close(listener);
  ASSERT_EQ(lines.size(), 7u);
  // Facility authpriv (10), level notice (5).
  const std::vector<std::string> expected = {
      "change by alice from 192.0.2.7: DoAddSite, version 1: site news.test added",
      "refused for alice from 192.0.2.7: DoAddSite: Site with such URL and port already exists "
      "for redirection!",
      "refused for (not signed in) from unknown: DoGeneral: Changes are made only by the forms "
      "of these pages - nothing was changed.",
      "change by deploy-bot from 192.0.2.8: DoAddSite, version 2: site api.test added",
      "refused for deploy-bot from 192.0.2.8: DoAddSite: Site with such URL and port already "
      "exists for redirection!",
      "refused for deploy-bot from 192.0.2.8: DoAddSite: The configuration has changed since it "
      "was read: read it again, with its new ETag - nothing was changed.",
      "refused for deploy-bot from 192.0.2.8: DoRemoveSite: A change must send If-Match with the "
      "ETag of the configuration it changes - nothing was changed.",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("<85>", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(" corvane-admin["), std::string::npos) << lines[i];
    const std::string tail = ": " + expected[i];
    EXPECT_EQ(lines[i].substr(lines[i].size() - std::min(lines[i].size(), tail.size())), tail)
        << lines[i];
  }
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
