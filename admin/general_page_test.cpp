// The general options page and its action.
#include <string>

#include "edit/testing/admin_test_files.h"
#include "edit/testing/admin_test_harness.h"
#include "admin/testing/admin_test_pages.h"

namespace corvane {
namespace testing_admin {
namespace {

using GeneralOptions = AdminTest;

// Runs whole requests against a configuration file made for each test and compares the complete
// response, and after a submit the complete file. Expected pages and files come from the same
// helpers throughout, so a change of layout shows up as a mismatch here. MainWith takes the
// switch, the log file and the page for disabled mirrors, in that order. This constant is the
// starting point where the earlier values don't matter.
const std::string kEmptyConfig = WithSites({});

// Two configurations with opposite switches and different texts, so a page with a fixed checkbox
// or with swapped fields can't pass both.
TEST_F(GeneralOptions, PageShowsTheStoredOptions) {
  UseConfig(MainWith("1", "c:\\logs\\redir.log", "c:\\web\\down.htm"));
  EXPECT_EQ(Get("Action=General"),
            Page(GeneralPage(true, "c:\\logs\\redir.log", "c:\\web\\down.htm")));
  UseConfig(MainWith("0", "l", "e"));
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, "l", "e")));
}

// The file holds a site list and no MAIN section at all; the page must still appear, with the box
// unticked and both texts empty.
TEST_F(GeneralOptions, PageShowsDefaultsWithoutMain) {
  UseConfig(testing_files::SiteList());
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, "", "")));
}

// The file keeps the characters raw, and the expected texts are written out already escaped. Both
// kinds of quote matter because the texts stand inside an attribute value.
TEST_F(GeneralOptions, PageEscapesTextsFromTheFile) {
  UseConfig(MainWith("0", "a&b<c>\"d\".log", "x'y'.htm"));
  EXPECT_EQ(Get("Action=General"),
            Page(GeneralPage(false, "a&amp;b&lt;c&gt;&quot;d&quot;.log", "x&#39;y&#39;.htm")));
}

// The case of ON doesn't matter, but another value such as "yes" counts as unticked, just like a
// missing field. The configuration is written anew for each case, so a stored 1 can't carry over
// into the next.
TEST_F(GeneralOptions, SubmitStoresTheCheckboxAndTheTexts) {
  struct Case {
    // A nonempty item ends in "&" because the rest of the body is appended directly to it.
    const char* disableField;  // the body's Disable item, or empty for none
    const char* stored;
  } cases[] = {{"Disable=ON&", "1"}, {"Disable=on&", "1"}, {"", "0"}, {"Disable=yes&", "0"}};
  for (const Case& c : cases) {
    const std::string path = UseConfig(kEmptyConfig);
    // One path arrives percent-encoded (%3A is the colon, %5C the backslash) and the other raw;
    // both must end up as the same kind of plain text in the file.
    EXPECT_EQ(Post("Action=DoGeneral", std::string(c.disableField) +
                                           "LogFile=c%3A%5Clogs%5Credir.log"
                                           "&E_AllDisabled_File=c:\\web\\down.htm&B1=Submit"),
              Page("CFG file saved!"));
    EXPECT_EQ(ReadWholeFile(path), MainWith(c.stored, "c:\\logs\\redir.log", "c:\\web\\down.htm"))
        << c.disableField;
  }
}

// The body has no Disable item, so the stored 1 becomes 0 in the same submit that empties the
// texts.
TEST_F(GeneralOptions, EmptiedFieldsReadBackEmpty) {
  const std::string path = UseConfig(MainWith("1", "old.log", "old.htm"));
  EXPECT_EQ(Post("Action=DoGeneral", "LogFile=&E_AllDisabled_File=&B1=Submit"),
            Page("CFG file saved!"));
  // An empty text leaves a line without text, which reads back as absent.
  EXPECT_EQ(ReadWholeFile(path), MainWith("0", "", ""));
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, "", "")));
}

// A submit may change just the values it owns. Disable goes from 0 to 1 on its own line while the
// keyed Disable[second] keeps its 9, and foreign values, nested sections and unknown sections keep
// their text and their order.
TEST_F(GeneralOptions, SubmitKeepsWhatTheToolDoesNotKnow) {
  const std::string original =
      "(int)RootValue=5\n"
      "{ MAIN:\n"
      "    (int)Disable=0\n"
      "    (int)Disable[second]=9\n"
      "    (string)Log=old.log\n"
      "    (int)LogLevel=3\n"
      "    { FilterState:\n"
      "        (int64)Started=1234567890123\n"
      "    } FilterState;\n"
      "} MAIN;\n"
      "{ REDIRLIST:\n"
      "    (string)Comment=kept\n"
      "} REDIRLIST;\n"
      "{ Unknown:\n"
      "    (double)Ratio=0.5\n"
      "} Unknown;\n";
  const std::string path = UseConfig(original);
  EXPECT_EQ(Post("Action=DoGeneral", "Disable=ON&LogFile=new.log&E_AllDisabled_File=down.htm"),
            Page("CFG file saved!"));
  // E_AllDisabled is new and joins MAIN's lists behind the known ones.
  EXPECT_EQ(ReadWholeFile(path),
            "(int)RootValue=5\n"
            "{ MAIN:\n"
            "    (int)Disable=1\n"
            "    (int)Disable[second]=9\n"
            "    (string)Log=new.log\n"
            "    (int)LogLevel=3\n"
            "    (string)E_AllDisabled=down.htm\n"
            "    { FilterState:\n"
            "        (int64)Started=1234567890123\n"
            "    } FilterState;\n"
            "} MAIN;\n"
            "{ REDIRLIST:\n"
            "    (string)Comment=kept\n"
            "} REDIRLIST;\n"
            "{ Unknown:\n"
            "    (double)Ratio=0.5\n"
            "} Unknown;\n");
}

// The created section goes to the end of the file, behind the site list, and the page then reads
// the new values back from it.
TEST_F(GeneralOptions, SubmitWithoutMainCreatesIt) {
  const std::string path = UseConfig(testing_files::SiteList());
  EXPECT_EQ(Post("Action=DoGeneral", "Disable=ON&LogFile=x.log&E_AllDisabled_File=y.htm"),
            Page("CFG file saved!"));
  EXPECT_EQ(ReadWholeFile(path),
            testing_files::SiteList() + testing_files::GeneralWith(1, "x.log", "y.htm"));
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(true, "x.log", "y.htm")));
}

// After a failed save the response holds the error alone, and the old file must remain byte for
// byte.
TEST_F(GeneralOptions, FailedSaveIsReportedAndLeavesTheFile) {
  const std::string original = MainWith("0", "old.log", "old.htm");
  const std::string path = UseConfig(original);
  Request request;
  request.query = "Action=DoGeneral";
  request.body = "Disable=ON&LogFile=new.log&E_AllDisabled_File=new.htm";
  // This limit is what makes the save fail; the form itself is acceptable.
  request.fileSizeLimit = 0;
  EXPECT_EQ(Run(request), Page("Error saving CFG file."));
  EXPECT_EQ(ReadWholeFile(path), original);
}

// Both fields carry 511 characters at once and the file is compared in full, so the loss of a
// single character at the end would show.
TEST_F(GeneralOptions, TheLongestTextsTheFileHoldsAreTaken) {
  const std::string longest(511, 'p');
  const std::string path = UseConfig(MainWith("0", "old.log", "old.htm"));
  EXPECT_EQ(Post("Action=DoGeneral", "LogFile=" + longest + "&E_AllDisabled_File=" + longest),
            Page("CFG file saved!"));
  EXPECT_EQ(ReadWholeFile(path), MainWith("0", longest, longest));
}

TEST_F(GeneralOptions, EscapedTextsComeBackUnchanged) {
  // What the page shows escaped, the browser sends back plain; it is stored
  // as it was.
  const std::string path = UseConfig(MainWith("0", "a&b.log", "<x>.htm"));
  // The ampersand has to travel as %26: sent raw, it would end the field and leave "a" as the log
  // file.
  EXPECT_EQ(Post("Action=DoGeneral", "LogFile=a%26b.log&E_AllDisabled_File=%3Cx%3E.htm"),
            Page("CFG file saved!"));
  EXPECT_EQ(ReadWholeFile(path), MainWith("0", "a&b.log", "<x>.htm"));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
