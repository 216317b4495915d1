// Every refused submit of the forms, in one table: the file it starts from,
// the submit, the message the page answers, and the file left byte for
// byte as it was.
#include <string>
#include <vector>

#include "edit/testing/admin_test_files.h"
#include "edit/testing/admin_test_harness.h"
#include "admin/testing/admin_test_pages.h"

namespace corvane {
namespace testing_admin {
namespace {

using Refusals = AdminTest;

// Four functions build rows of this type, one per form, and a single test runs them: it writes the
// row's file, posts query and body, then compares the whole page and the file on disk. A second
// test covers the opposite case, entries whose names the forms would refuse but which are already
// in the file. Rows share nothing, since each one starts by writing its own file.
struct Refusal {
  // Serves twice: as the configuration the submit meets and as the expected content afterwards.
  std::string file;
  // Picks the action. On edit forms it also carries the key of the entry being edited, while the
  // body carries the newly typed name.
  std::string query;
  std::string body;
  // A bare pointer is enough because the rows point at string literals, which outlive the returned
  // vector.
  const char* message;
};

constexpr char kExists[] = "Site with such URL and port already exists for redirection!";
// Answered both when the site being edited is gone and when a mirror submit names a missing parent
// site.
constexpr char kNoSite[] = "Site with such URL and port does not exist for redirection!";
constexpr char kNoMirror[] =
    "Redirection mirror with that URL and port does not exist for that site!";
constexpr char kMirrorExists[] =
    "Redirection mirror with that URL and port already exists for that site!";
constexpr char kColon[] =
    "Colon is not accepted in the URL - put the port number in the Port field!";
// Covers more than letters: the rows expect it for "80:1", "81;", "x", "0" and a port with a
// carriage return inside.
constexpr char kPort[] = "Integer number required in the Port field!";
constexpr char kBar[] =
    "The character \"|\" is not accepted in the URL - put the port number in the Port field!";
// Applies to characters within the name. A leading blank or tab and a line break have messages of
// their own, which the rows expect instead of this one.
constexpr char kControl[] = "Control characters and blanks are not accepted in the URL field!";
// Setting names match without regard to case: "version" and "VERSION" both collide with the stored
// "Version".
constexpr char kSetting[] =
    "That URL is the name of a setting in the CFG file - choose another one!";

std::vector<Refusal> SiteListRefusals() {
  // One key without a port and one with: a.test at port 80 collides with "a.test", and B.test at
  // 8080 with "b.test|8080".
  const std::string twoSites = WithSites({"a.test", "b.test|8080"});
  // Does not contain b.test, so rows that submit that name can only fail on the form of the input,
  // not as duplicates.
  const std::string oneSite = WithSites({"a.test"});
  const std::string add = "Action=DoAddSite";
  // In the length row the 252 letters alone would fit in 255, but the four digits of 8080 bring
  // the total to at least 256. The "A.TEST%7C80" row would also be a duplicate of a.test, so its
  // message shows that the bar is reported first. In the REDIRLIST row a string value already
  // holds the name that the section needs.
  return {
      {twoSites, add, "SiteURL=a.test&Port=80", kExists},
      {twoSites, add, "SiteURL=A.TEST&Port=80", kExists},
      {twoSites, add, "SiteURL=B.test&Port=8080", kExists},
      {twoSites, add, "SiteURL=&Port=80", "Empty site URL is not accepted!"},
      {"(string)REDIRLIST=x\n", add, "SiteURL=a.test&Port=80",
       "Section REDIRLIST can't be created in the CFG file!"},
      {testing_files::SiteList(testing_files::IntLine(1, "Version", 2)), add,
       "SiteURL=version&Port=80", kSetting},
      {oneSite, add, "SiteURL=b.test:8080&Port=80", kColon},
      {oneSite, add, "SiteURL=b.test&Port=80:1", kPort},
      {oneSite, add, "SiteURL=b;test&Port=80", "Semicolons are not accepted in the URL field!"},
      {oneSite, add, "SiteURL=b%0Atest&Port=80", "Line breaks are not accepted in the URL field!"},
      {oneSite, add, "SiteURL=b.test&Port=8%0D0", kPort},
      {oneSite, add, "SiteURL=+b.test&Port=80", "URL starting with a blank is not accepted!"},
      {oneSite, add, "SiteURL=" + std::string(252, 'u') + "&Port=8080",
       "URL and port together may be at most 255 characters long!"},
      // A "|" would make a port part of its own, past the port's checks.
      {oneSite, add, "SiteURL=p.test%7C99999&Port=80", kBar},
      {oneSite, add, "SiteURL=q.test%7C0&Port=80", kBar},
      {oneSite, add, "SiteURL=s.test%7Cx&Port=80", kBar},
      {oneSite, add, "SiteURL=t.test%7C8080%7C9090&Port=80", kBar},
      {oneSite, add, "SiteURL=A.TEST%7C80&Port=80", kBar},
      // The same host, port and path in the other key form is the same site.
      {WithSites({"docs.test|8080/manual"}), add, "SiteURL=docs.test/manual&Port=8080", kExists},
      {WithSites({"docs.test/manual|8080"}), add, "SiteURL=DOCS.test/manual&Port=8080", kExists},
      // Control characters and blanks within.
      {oneSite, add, "SiteURL=esc%1B%5B31m.test&Port=80", kControl},
      {oneSite, add, "SiteURL=bel%07.test&Port=80", kControl},
      {oneSite, add, "SiteURL=del%7F.test&Port=80", kControl},
      {oneSite, add, "SiteURL=tab%09.test&Port=80", kControl},
      {oneSite, add, "SiteURL=soh%01.test&Port=80", kControl},
      {oneSite, add, "SiteURL=two+words.test&Port=80", kControl},
  };
}

std::vector<Refusal> SiteFormRefusals() {
  // Names the site under its present key. A different SiteURL in the body is therefore a rename,
  // which must not land on another site's key.
  const std::string site = "Action=DoSiteSettings&SiteURL=a.test";
  const std::string submit = "&Disable=ON&MainSubmit=Submit";
  return {
      {kTwoMirrorSites, site, "SiteURL=b.test&Port=8080" + submit, kExists},
      {kTwoMirrorSites, site, "SiteURL=B.TEST&Port=8080" + submit, kExists},
      {kTwoMirrorSites, site, "SiteURL=&Port=80" + submit, "Empty site URL is not accepted!"},
      {kTwoMirrorSites, "Action=DoSiteSettings&SiteURL=gone.test",
       "SiteURL=gone.test&Port=80" + submit, kNoSite},
      {kTwoMirrorSites, site, "SiteURL=a.test:81&Port=80" + submit, kColon},
      {kTwoMirrorSites, site, "SiteURL=a.test&Port=81;" + submit, kPort},
      {kTwoMirrorSites, site, "SiteURL=a.test&Port=81:1" + submit, kPort},
      {kTwoMirrorSites, site, "SiteURL=a.test%0A&Port=80" + submit,
       "Line breaks are not accepted in the URL field!"},
      {kTwoMirrorSites, site, "SiteURL=%09a.test&Port=80" + submit,
       "URL starting with a blank is not accepted!"},
      {kTwoMirrorSites, site, "SiteURL=a.test%7C99999&Port=80" + submit, kBar},
      {kTwoMirrorSites, site, "SiteURL=a%1B.test&Port=80" + submit, kControl},
      {testing_files::SiteList(testing_files::IntLine(1, "Version", 2) + SiteNode("a.test")), site,
       "SiteURL=VERSION&MainSubmit=Submit", kSetting},
  };
}

std::vector<Refusal> MirrorRefusals() {
  // Add has no mirror to point at yet, so the query carries no MirrorURL. The parent site comes
  // from the body for Add, Set and Remove alike.
  const std::string form = "Action=DoSiteSettings";
  // The key without a port is a different mirror from m1.test at 8080, so a Set that moves it to
  // 8080 is refused as a duplicate.
  const std::string m1 = "Action=DoSiteSettings&MirrorURL=m1.test";
  // The new values sent with this key are acceptable, so the row shows that Set does not turn into
  // Add when the mirror is missing.
  const std::string gone = "Action=DoSiteSettings&MirrorURL=gone.test";
  const char* kNoUrl = "Empty URL for mirror site is not accepted!";
  // "Disable" as the key to remove must answer that there is no such mirror; otherwise Remove
  // could delete a site's setting.
  return {
      {kTwoMirrorSites, form, "MirrorURL=m1.test&MirrorPort=8080&Weight=1&SiteURL=a.test&Add=Add",
       kMirrorExists},
      {kTwoMirrorSites, form, "MirrorURL=M1.TEST&MirrorPort=8080&Weight=1&SiteURL=a.test&Add=Add",
       kMirrorExists},
      {kTwoMirrorSites, form, "MirrorURL=&MirrorPort=80&Weight=1&SiteURL=a.test&Add=Add", kNoUrl},
      {kTwoMirrorSites, form, "MirrorURL=m9.test&MirrorPort=x&Weight=1&SiteURL=a.test&Add=Add",
       kPort},
      {kTwoMirrorSites, form, "MirrorURL=m9.test&MirrorPort=80&Weight=1&SiteURL=gone.test&Add=Add",
       kNoSite},
      {kTwoMirrorSites, form, "MirrorURL=m9.test:81&MirrorPort=80&Weight=1&SiteURL=a.test&Add=Add",
       kColon},
      {kTwoMirrorSites, form, "MirrorURL=Disable&MirrorPort=80&Weight=1&SiteURL=a.test&Add=Add",
       kSetting},
      {kTwoMirrorSites, form,
       "MirrorURL=mm.test%7C70000&MirrorPort=80&Weight=1&SiteURL=a.test&Add=Add", kBar},
      {kTwoMirrorSites, form, "MirrorURL=mm%07.test&MirrorPort=80&Weight=1&SiteURL=a.test&Add=Add",
       kControl},
      {kTwoMirrorSites, m1, "MirrorURL=m1.test&MirrorPort=8080&Weight=1&SiteURL=a.test&Set=Set",
       "Redirection mirror with that URL already exists for that site!"},
      {kTwoMirrorSites, m1, "MirrorURL=&MirrorPort=80&Weight=1&SiteURL=a.test&Set=Set", kNoUrl},
      {kTwoMirrorSites, m1, "MirrorURL=m1.test&MirrorPort=0&Weight=1&SiteURL=a.test&Set=Set",
       kPort},
      {kTwoMirrorSites, m1, "MirrorURL=m1.test%3B&MirrorPort=80&Weight=1&SiteURL=a.test&Set=Set",
       "Semicolons are not accepted in the URL field!"},
      {kTwoMirrorSites, m1, "MirrorURL=disable&MirrorPort=80&Weight=1&SiteURL=a.test&Set=Set",
       kSetting},
      {kTwoMirrorSites, gone, "MirrorURL=m7.test&MirrorPort=80&Weight=1&SiteURL=a.test&Set=Set",
       kNoMirror},
      {kTwoMirrorSites, m1, "MirrorURL=m1.test&MirrorPort=80&Weight=1&SiteURL=gone.test&Set=Set",
       kNoSite},
      {kTwoMirrorSites, gone, "SiteURL=a.test&Remove=Remove", kNoMirror},
      {kTwoMirrorSites, "Action=DoSiteSettings&MirrorURL=Disable", "SiteURL=a.test&Remove=Remove",
       kNoMirror},
      {kTwoMirrorSites, m1, "SiteURL=gone.test&Remove=Remove", kNoSite},
  };
}

std::vector<Refusal> GeneralRefusals() {
  // The stored locations differ from the submitted ones. Where the log file is acceptable and only
  // the HTML location is refused, a log file stored too early would show up as a changed file.
  const std::string options = MainWith("0", "old.log", "old.htm");
  const std::string general = "Action=DoGeneral";
  // One character over the limit of 511. The parentheses matter: braces would be read as a list of
  // characters, not as a count and a fill character.
  const std::string tooLong(512, 'p');
  return {
      {"(int)MAIN=3\n", general, "Disable=ON&LogFile=x.log",
       "Section MAIN can't be created in the CFG file!"},
      {options, general, "Disable=ON&LogFile=a%0Ab.log&E_AllDisabled_File=x",
       "Line breaks are not accepted in the Log file field!"},
      {options, general, "Disable=ON&LogFile=a%0Db.log&E_AllDisabled_File=x",
       "Line breaks are not accepted in the Log file field!"},
      {options, general, "Disable=ON&LogFile=" + tooLong + "&E_AllDisabled_File=x",
       "Log file location may be at most 511 characters long!"},
      {options, general, "Disable=ON&LogFile=x&E_AllDisabled_File=a%0D%0Ab",
       "Line breaks are not accepted in the HTML file location field!"},
      {options, general, "Disable=ON&LogFile=x&E_AllDisabled_File=" + tooLong,
       "HTML file location may be at most 511 characters long!"},
      {options, general, "Disable=ON&LogFile=%1B%5B31m.log&E_AllDisabled_File=x",
       "Control characters are not accepted in the Log file field!"},
      {options, general, "Disable=ON&LogFile=x&E_AllDisabled_File=a%7Fb",
       "Control characters are not accepted in the HTML file location field!"},
  };
}

TEST_F(Refusals, EachAnswersItsMessageAndLeavesTheFileAsItWas) {
  for (const auto& table :
       {SiteListRefusals(), SiteFormRefusals(), MirrorRefusals(), GeneralRefusals()}) {
    for (const Refusal& refusal : table) {
      const std::string path = UseConfig(refusal.file);
      // Compares the complete page, so extra output fails too. The rows have no names, so query
      // and body are printed to identify a failing one.
      EXPECT_EQ(Post(refusal.query, refusal.body), Page(refusal.message))
          << refusal.query << " " << refusal.body;
      EXPECT_EQ(ReadWholeFile(path), refusal.file) << refusal.query << " " << refusal.body;
    }
  }
}

// What typed input may not hold can be in the file already: such an entry
// stays editable under its key and removable.
TEST_F(Refusals, AnEntryWithControlCharactersInTheFileStaysEditableAndRemovable) {
  // Laid out just as the tool writes it, because the later comparisons are byte for byte. The dot
  // after each hex escape ends it, as a dot is not a hex digit.
  const std::string file =
      "{ REDIRLIST:\n"
      "    { e\x1b.test:\n"
      "        (int)Disable=0\n"
      "        { m\x07.test:\n"
      "            (int)Disable=0\n"
      "            (int)Weight=2\n"
      "            (int)Responding=1\n"
      "        } m\x07.test;\n"
      "    } e\x1b.test;\n"
      "} REDIRLIST;\n";
  const std::string path = UseConfig(file);
  // Key and typed name are the same, so this edits the entry without renaming it; only the Disable
  // setting changes.
  Post("Action=DoSiteSettings&SiteURL=e%1B.test",
       "SiteURL=e%1B.test&Port=80&Disable=ON&MainSubmit=Submit");
  Post("Action=DoSiteSettings&MirrorURL=m%07.test",
       "MirrorURL=m%07.test&MirrorPort=80&Weight=3&SiteURL=e%1B.test&Set=Set");
  // The expected text is derived from the original, so a change to any other byte fails the
  // comparison.
  std::string changed = file;
  // The first match is the site's own Disable, which stands before the mirror's. The mirror's
  // stays 0. The lengths 14 and 13 are those of the replaced texts.
  changed.replace(changed.find("(int)Disable=0"), 14, "(int)Disable=1");
  changed.replace(changed.find("(int)Weight=2"), 13, "(int)Weight=3");
  // The answers to both posts were dropped, so this is where a refusal of either one would show.
  EXPECT_EQ(ReadWholeFile(path), changed);
  Post("Action=DoSiteSettings&MirrorURL=m%07.test", "SiteURL=e%1B.test&Remove=Remove");
  EXPECT_EQ(ReadWholeFile(path).find("m\x07.test"), std::string::npos);
  // This is the fourth submit against the file, after two edits and the mirror's removal, which
  // agrees with the 4 in the expected note.
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=e%1B.test"),
            Page("CFG file saved!" + RemovalNote(4, "site e\x1b.test removed")));
  // Removing the last site leaves the empty list section in place.
  EXPECT_EQ(ReadWholeFile(path), "{ REDIRLIST:\n} REDIRLIST;\n");
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
