// The administrator's comments through the real program: every submit
// keeps each comment and blank line that does not belong to what it
// removes, in its place, and changes nothing else of the file than what it
// changes; the undo of a removal gives the removed site's comments back.
#include <string>
#include <vector>

#include "edit/testing/admin_test_harness.h"
#include "api/testing/api_test_client.h"
#include "config/testing/commented_files.h"

namespace corvane {
namespace testing_admin {
namespace {

using testing_files::Block;
using testing_files::FindLineHolding;
using testing_files::FindNodeLine;
using testing_files::JoinLines;
using testing_files::kCommentedFiles;
using testing_files::NodeBlock;
using testing_files::PlaceForNewChild;
using testing_files::SplitLines;

using Lines = std::vector<std::string>;

// Adds to the shared fixture a form submit as a web server would hand it over: the action in the
// query, the fields in the body, and the caller's address in the environment.
class KeptComments : public Api {
 protected:
  std::string Post(const std::string& query, const std::string& body) {
    Request request;
    request.query = query;
    request.body = body;
    request.method = "POST";
    request.env.push_back("REMOTE_ADDR=192.0.2.7");
    return Run(request);
  }
};

// A submit, and the same change made by hand in the lines of the file.
struct SubmitCase {
  const char* name;
  const char* query;
  const char* body;
  // A plain function pointer, so the lambdas in the table cannot capture anything: each hand edit
  // has to spell out its own nodes, texts and new lines.
  void (*byHand)(Lines& lines);
};

// Replaces the first line holding `text` at or after the opening line of `node`. Starting there
// matters because texts such as "Disable=1" can occur in more than one node. The search is not
// bounded by the node's end, so `text` must be one the node really holds. `line` brings its own
// indent and line end, since the lines are kept with theirs.
void ReplaceIn(Lines& lines, const std::string& node, const std::string& text,
               const std::string& line) {
  const int at = FindLineHolding(lines, text, FindNodeLine(lines, node, '{'));
  // A failed ASSERT returns from this helper only; the caller goes on and compares the file with
  // the unedited lines.
  ASSERT_GE(at, 0) << text;
  lines[at] = line;
}

void EraseBlock(Lines& lines, const std::string& name) {
  const Block block = NodeBlock(lines, name);
  // `block.end` is itself part of the block, hence the + 1 for the half-open range that erase
  // takes. Whatever stands between the two ends, comments included, goes too.
  lines.erase(lines.begin() + block.first, lines.begin() + block.end + 1);
}

// Each row must state the whole effect of its submit, because the files are compared in full.
// DoSiteSettingsSiteDisabled, for one, posts no field for the disabled state, and its hand edit
// turns Disable=1 into Disable=0: a field left out counts as enabled.
const SubmitCase kSubmits[] = {
    {"DoGeneral", "Action=DoGeneral",
     "LogFile=%2Fsrv%2Fnew.log&E_AllDisabled_File=%2Fsrv%2Fdown.html&B1=Submit",
     [](Lines& lines) {
       lines[FindLineHolding(lines, "(string)Log=")] = "    (string)Log=/srv/new.log\n";
       // The option is expected as a new line, placed as a new child of MAIN, while Log above is
       // replaced where it stands. The field is posted as E_AllDisabled_File but stored as
       // E_AllDisabled.
       lines.insert(lines.begin() + PlaceForNewChild(lines, "MAIN"),
                    "    (string)E_AllDisabled=/srv/down.html\n");
     }},
    {"DoSiteSettingsSetMirror", "Action=DoSiteSettings&MirrorURL=m1.shop.test%7C8080",
     "MirrorURL=m1.shop.test&MirrorPort=8080&Weight=7&SiteURL=shop.test&Set=Set",
     [](Lines& lines) {
       // %7C in the query is "|", so the submit names the node "m1.shop.test|8080". Only its
       // weight differs from what is stored, so its other lines must stay as they are.
       ReplaceIn(lines, "m1.shop.test|8080", "Weight=5", "            (int)Weight=7\n");
     }},
    {"DoSiteSettingsSiteDisabled", "Action=DoSiteSettings&SiteURL=docs.test",
     "SiteURL=docs.test&Port=&MainSubmit=Submit",
     [](Lines& lines) { ReplaceIn(lines, "docs.test", "Disable=1", "        (int)Disable=0\n"); }},
    {"DoSiteSettingsRemoveMirror", "Action=DoSiteSettings&MirrorURL=m2.shop.test",
     "SiteURL=shop.test&Remove=Remove", [](Lines& lines) { EraseBlock(lines, "m2.shop.test"); }},
    {"DoSiteSettingsAddMirror", "Action=DoSiteSettings",
     "MirrorURL=m9.shop.test&MirrorPort=8081&Weight=2&SiteURL=shop.test&Add=Add",
     [](Lines& lines) {
       // The posted port becomes part of the key, "m9.shop.test|8081", not a value of its own.
       // Disable=0 and Responding=1 are not posted; a new mirror is written with them.
       const Lines added = {"        { m9.shop.test|8081:\n", "            (int)Disable=0\n",
                            "            (int)Weight=2\n", "            (int)Responding=1\n",
                            "        } m9.shop.test|8081;\n"};
       lines.insert(lines.begin() + PlaceForNewChild(lines, "shop.test"), added.begin(),
                    added.end());
     }},
    {"DoAddSite", "Action=DoAddSite", "SiteURL=new.test&Port=8082",
     [](Lines& lines) {
       // A site sits one level higher than a mirror, so its lines are indented four spaces less,
       // and it starts with Disable=0 alone.
       const Lines added = {"    { new.test|8082:\n", "        (int)Disable=0\n",
                            "    } new.test|8082;\n"};
       lines.insert(lines.begin() + PlaceForNewChild(lines, "REDIRLIST"), added.begin(),
                    added.end());
     }},
    {"DoRemoveSite", "Action=DoRemoveSite", "SiteURL=shop.test&B1=Remove",
     [](Lines& lines) { EraseBlock(lines, "shop.test"); }},
};

TEST_F(KeptComments, EverySubmitKeepsTheCommentsOfWhatItDoesNotRemoveInTheirPlaces) {
  for (const auto& file : kCommentedFiles) {
    for (const SubmitCase& submit : kSubmits) {
      SCOPED_TRACE(std::string(file.name) + " / " + submit.name);
      // The configuration is laid down afresh for each pair of file and submit, so no case sees
      // the edits of the one before, and a row can be added or moved freely.
      const std::string path = UseConfig(file.text);
      const std::string page = Post(submit.query, submit.body);
      Lines expected = SplitLines(file.text);
      submit.byHand(expected);
      // The page is printed on a mismatch because a refused submit leaves the file unchanged, and
      // the reason would stand in the answer.
      EXPECT_EQ(ReadWholeFile(path), JoinLines(expected)) << page;
    }
  }
}

TEST_F(KeptComments, TheUndoOfASiteRemovalGivesBackItsCommentsAndItsVersionNamesWhatWent) {
  const std::string original = kCommentedFiles[0].text;
  const std::string path = UseConfig(original);
  const std::string removed = Post("Action=DoRemoveSite", "SiteURL=shop.test&B1=Remove");
  EXPECT_NE(removed.find(RemovalNote(1, "site shop.test removed with its 2 mirrors")),
            std::string::npos)
      << removed;
  const std::string after = ReadWholeFile(path);
  // Both directions are checked: a comment inside the removed site is gone, one between the sites
  // is still there.
  EXPECT_EQ(after.find("; before mirror m1"), std::string::npos);
  EXPECT_NE(after.find("; between the sites"), std::string::npos);

  Request page;
  page.query = "Action=HistoryVersion&Version=1";
  const std::string version = Run(page);
  // The second mirror's key has no port, yet the row must give it as port 80.
  EXPECT_NE(version.find("<tr><td>Site shop.test: removed</td><td>enabled; mirror "
                         "m1.shop.test|8080: port 8080, weight 5, enabled; mirror m2.shop.test: "
                         "port 80, weight 3, enabled</td><td></td></tr>"),
            std::string::npos)
      << version;

  // The undo form posts the version before the removal.
  Post("Action=DoRestore", "Version=0");
  // Equality with the whole original text covers the comments and blank lines, which a file
  // rebuilt from its values alone would lack.
  EXPECT_EQ(ReadWholeFile(path), original);
}

// Every version can be read whole, as plain text, byte for byte; its page
// shows the change as lines of the file, and leads to the versions before
// and after it.
TEST_F(KeptComments, EveryVersionCanBeReadWholeAndAsLinesOfTheFile) {
  const std::string original = kCommentedFiles[0].text;
  const std::string path = UseConfig(original);
  Post("Action=DoSiteSettings&MirrorURL=m1.shop.test%7C8080",
       "MirrorURL=m1.shop.test&MirrorPort=8080&Weight=7&SiteURL=shop.test&Set=Set");
  const std::string changed = ReadWholeFile(path);
  // Without a real change, versions 0 and 1 would hold the same text and the checks below could
  // not tell them apart.
  ASSERT_NE(changed, original);

  const std::string head =
      std::string("Content-Type: text/plain; charset=utf-8\n") + kProtectiveHeaders + "\n";
  // Version 0 is the file before the first change, version 1 the file after it. The last two rows
  // ask for a number not in the history and for something that is no number; the latter comes back
  // unescaped, as the answer is plain text.
  const struct {
    std::string version;
    std::string answer;
  } kFiles[] = {
      {"0", head + original},
      {"1", head + changed},
      {"7", std::string("Content-Type: text/plain; charset=utf-8\nStatus: 404 Not Found\n") +
                kProtectiveHeaders + "\nVersion 7 is not in the change history!\n"},
      {"x<b>", std::string("Content-Type: text/plain; charset=utf-8\nStatus: 404 Not Found\n") +
                   kProtectiveHeaders + "\nVersion x<b> is not in the change history!\n"},
  };
  for (const auto& file : kFiles) {
    Request request;
    request.query = "Action=HistoryFile&Version=" + file.version;
    EXPECT_EQ(RunAsWritten(request), file.answer) << file.version;
  }
  // The JSON API answers the same bytes.
  for (const auto& file : {std::make_pair("0", original), std::make_pair("1", changed)}) {
    const Answer answer = Call(std::string("history/") + file.first + "/file");
    EXPECT_EQ(answer.Status(), 200) << file.first;
    EXPECT_EQ(answer.Header("Content-Type"), "text/plain; charset=utf-8") << file.first;
    EXPECT_EQ(answer.body, file.second) << file.first;
  }
  EXPECT_EQ(Call("history/7/file").Status(), 404);

  Request page;
  page.query = "Action=HistoryVersion&Version=1";
  const std::string version = Run(page);
  const std::vector<std::string> shown = {
      "<a href=\"/scripts/admin.exe?Action=HistoryFile&Version=1\">",
      "<tr><td>Mirror m1.shop.test|8080 of site shop.test: Weight changed</td>",
      "Changes as lines of the file:",
      "<pre>\n--- version 0\n+++ version 1\n@@ -17,7 +17,7 @@\n"
      "         ; before mirror m1\n"
      "         { m1.shop.test|8080:\n"
      "             (int)Disable=0\n"
      "-            (int)Weight=5\n"
      "+            (int)Weight=7\n"
      "             (int)Responding=1\n"
      "         } m1.shop.test|8080;\n"
      " \n"
      "</pre>\n",
      "<a href=\"/scripts/admin.exe?Action=HistoryVersion&Version=0\">Previous version (0)</a>"};
  // `at` carries over from one text to the next, so the texts must appear on the page in this
  // order, not merely somewhere. The ASSERT ends the test at the first one missing.
  std::size_t at = 0;
  for (const std::string& text : shown) {
    at = version.find(text, at);
    ASSERT_NE(at, std::string::npos) << text << "\n" << version;
  }
  page.query = "Action=HistoryVersion&Version=0";
  const std::string first = Run(page);
  // Nothing precedes version 0, so it is compared with no file and every line counts as added. The
  // check stops after "+1," and so does not depend on the file's length.
  EXPECT_NE(first.find("--- (no file)\n+++ version 0\n@@ -0,0 +1,"), std::string::npos) << first;
  EXPECT_NE(first.find("\">Next version (1)</a></p>"), std::string::npos) << first;
}

// The JSON API's writes take the same road as the submits: the same notes
// stay, and the same lines change.
class KeptCommentsThroughTheApi : public Api {
 protected:
  // Sends "If-Match: *", which matches whatever version is current, so a write needs no tag read
  // beforehand.
  Answer Write(const std::string& method, const std::string& path, const std::string& query,
               const std::string& body) {
    Request request;
    request.method = method;
    request.query = query;
    request.body = body;
    request.env = {"PATH_INFO=/api/v1/" + path, "REMOTE_USER=deploy-bot",
                   "CONTENT_TYPE=application/json", "HTTP_IF_MATCH=*"};
    return Parse(RunAsWritten(request), method);
  }
};

TEST_F(KeptCommentsThroughTheApi, AWriteKeepsTheCommentsOfWhatItDoesNotRemove) {
  // The hand edits are the same helpers the form submits use, so both ways of writing are held to
  // the same expected file. A mirror is named by its site and its own key together, and deletions
  // send an empty body.
  const struct {
    const char* method;
    const char* path;
    const char* query;
    const char* body;
    void (*byHand)(Lines& lines);
  } kWrites[] = {
      {"PATCH", "mirror", "site=shop.test&mirror=m1.shop.test%7C8080", "{\"weight\": 7}",
       [](Lines& lines) {
         ReplaceIn(lines, "m1.shop.test|8080", "Weight=5", "            (int)Weight=7\n");
       }},
      {"DELETE", "mirror", "site=shop.test&mirror=m2.shop.test", "",
       [](Lines& lines) { EraseBlock(lines, "m2.shop.test"); }},
      {"DELETE", "site", "site=docs.test", "",
       [](Lines& lines) { EraseBlock(lines, "docs.test"); }},
  };
  for (const auto& file : kCommentedFiles) {
    for (const auto& write : kWrites) {
      SCOPED_TRACE(std::string(file.name) + " / " + write.method + " " + write.path);
      // As with the submits, every write starts from the untouched text; otherwise the deletions
      // would add up from one row to the next.
      const std::string path = UseConfig(file.text);
      const Answer answer = Write(write.method, write.path, write.query, write.body);
      Lines expected = SplitLines(file.text);
      write.byHand(expected);
      EXPECT_EQ(ReadWholeFile(path), JoinLines(expected)) << answer.body;
    }
  }
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
