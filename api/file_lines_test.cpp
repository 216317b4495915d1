// The file's own lines through the real program: a change of one value is
// a change of one line, whatever the file's line ends; new and changed
// lines take the file's line ends, and untouched lines keep theirs, their
// order and their text, a value written after a subsection and an empty
// string among them.
#include <string>
#include <vector>

#include "api/testing/api_test_client.h"
#include "config/testing/commented_files.h"

namespace corvane {
namespace testing_admin {
namespace {

using testing_files::SplitLines;

std::string WithCrlf(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// How many lines of `after` differ from the line in the same place of
// `before` (with as many lines), each line compared with its line end.
int LinesChanged(const std::string& before, const std::string& after) {
  const std::vector<std::string> a = SplitLines(before);
  const std::vector<std::string> b = SplitLines(after);
  EXPECT_EQ(a.size(), b.size()) << after;
  int changed = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) changed += a[i] != b[i] ? 1 : 0;
  return changed;
}

// Hand-made forms the writer would not write: a value after a subsection,
// empty strings, and a comment.
const std::string kHandMade =
    "{ MAIN:\n"
    "    (int)Disable=0\n"
    "    (string)Log=\n"
    "    { Notes:\n"
    "        (string)Owner=web team\n"
    "    } Notes;\n"
    "    (string)E_AllDisabled=/srv/down.html\n"
    "} MAIN;\n"
    "{ REDIRLIST:\n"
    "    ; the shop\n"
    "    { shop.test:\n"
    "        (int)Disable=0\n"
    "        { m1.shop.test|8080:\n"
    "            (int)Disable=0\n"
    "            (int)Weight=5\n"
    "            (int)Responding=1\n"
    "        } m1.shop.test|8080;\n"
    "        (string)Contact=\n"
    "        (int)Custom=7\n"
    "    } shop.test;\n"
    "    { docs.test:\n"
    "        (int)Disable=0\n"
    "        (string)Label=\n"
    "    } docs.test;\n"
    "} REDIRLIST;\n";

class FileLines : public Api {};

TEST_F(FileLines, OneValueChangedIsOneLineChangedInItsFilesLineEnds) {
  for (const bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CRLF" : "LF");
    const std::string start = crlf ? WithCrlf(kHandMade) : kHandMade;
    const std::string path = UseConfig(start);
    const Answer weight = Write("PATCH", "mirror", "site=shop.test&mirror=m1.shop.test%7C8080",
                                "{\"weight\":3}", Tag());
    ASSERT_EQ(weight.Status(), 200) << weight.body;
    std::string expected = start;
    const std::string old = "(int)Weight=5";
    expected.replace(expected.find(old), old.size(), "(int)Weight=3");
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_EQ(LinesChanged(start, ReadWholeFile(path)), 1);

    // The general options: their lines change, the subsection and the value
    // after it stay where they were.
    const Answer general = Write("PUT", "general", "",
                                 "{\"disabled\":true,\"logFile\":\"/var/log/r.log\","
                                 "\"allDisabledPage\":\"/srv/down.html\"}",
                                 Tag());
    ASSERT_EQ(general.Status(), 200) << general.body;
    std::string both = expected;
    both.replace(both.find("(int)Disable=0"), 14, "(int)Disable=1");
    both.replace(both.find("(string)Log="), 12, "(string)Log=/var/log/r.log");
    EXPECT_EQ(ReadWholeFile(path), both);

    // A new site's lines take the file's line ends too.
    ASSERT_EQ(Write("POST", "sites", "", "{\"url\":\"new.test\"}", Tag()).Status(), 201);
    const std::string added = ReadWholeFile(path);
    const std::string site = "    { new.test:\n        (int)Disable=0\n    } new.test;\n";
    std::string withSite = both;
    withSite.insert(withSite.rfind("} REDIRLIST;"), crlf ? WithCrlf(site) : site);
    EXPECT_EQ(added, withSite);
  }
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
