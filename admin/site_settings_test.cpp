// The site settings page and its four kinds of submit: the site's own form,
// a new mirror, a changed mirror and a removed mirror.
#include <string>

#include "edit/testing/admin_test_files.h"
#include "edit/testing/admin_test_harness.h"
#include "admin/testing/admin_test_pages.h"

namespace corvane {
namespace testing_admin {
namespace {

using SiteSettings = AdminTest;
using testing_files::Mirror;
using testing_files::Site;
using testing_files::SiteList;
using testing_files::WeightOnlyMirror;

// What the page should show for the two mirrors that kBothMirrors holds as file text. The fields
// are the key as the form's link carries it, the URL, the port, the weight and whether the mirror
// is disabled.
const ShownMirror kM1On8080{"m1.test|8080", "m1.test", "8080", 5, false};
const ShownMirror kM1On80{"m1.test", "m1.test", "80", 2, true};

// kTwoMirrorSites with the text of a.test's node (its begin line to its end line)
// replaced.
std::string WithSiteA(const std::string& node) {
  // Both markers must match the layout of kTwoMirrorSites exactly, indentation included. The 14 is
  // the length of the end line with its line break, so the cut falls at the start of the next line
  // and `node` has to bring its own line break.
  const std::string text = kTwoMirrorSites;
  const std::size_t begin = text.find("    { a.test:");
  const std::size_t end = text.find("    } a.test;\n") + 14;
  return text.substr(0, begin) + node + text.substr(end);
}

// The numbers after each key are the disable switch, the weight and "Responding". Keep them in
// step with kM1On8080 and kM1On80: 0, 5 there reads as weight 5 and not disabled, 1, 2 as weight 2
// and disabled.
const std::string kBothMirrors = Mirror("m1.test|8080", 0, 5, 1) + Mirror("m1.test", 1, 2, 0);

TEST_F(SiteSettings, PageShowsTheSiteAndItsMirrors) {
  UseConfig(kTwoMirrorSites);
  EXPECT_EQ(
      Post("Action=SiteSettings", "SiteURL=a.test&B1=Edit"),
      Page(SiteSettingsPage(PlainSite("a.test", "a.test", "80", true, {kM1On8080, kM1On80}))));
  EXPECT_EQ(Post("Action=SiteSettings", "SiteURL=b.test%7C8080&B1=Edit"),
            Page(SiteSettingsPage(PlainSite("b.test|8080", "b.test", "8080"))));
}

// The URL and port are split out of the posted key rather than read from a site, so "gone.test|81"
// still fills both fields. The switch is off and no mirror is listed.
TEST_F(SiteSettings, PageForAKeyThatNamesNothingShowsAnEmptySite) {
  UseConfig(kTwoMirrorSites);
  EXPECT_EQ(Post("Action=SiteSettings", "SiteURL=gone.test%7C81"),
            Page(SiteSettingsPage(PlainSite("gone.test|81", "gone.test", "81"))));
}

TEST_F(SiteSettings, PageEscapesKeysFromTheFile) {
  UseConfig(
      SiteList(testing_files::SectionText(1, "a&b\"c.test", WeightOnlyMirror("<m>.test|81", 3))));
  // The same key is expected in two encodings: percent-encoded in the link's query string, and
  // with HTML entities in the field values. The "|" stays bare in the link.
  ShownSite site{"a%26b%22c.test",
                 "a&amp;b&quot;c.test",
                 "a&amp;b&quot;c.test",
                 "80",
                 false,
                 {{"%3Cm%3E.test|81", "&lt;m&gt;.test", "81", 3, false}}};
  EXPECT_EQ(Post("Action=SiteSettings", "SiteURL=a%26b%22c.test"), Page(SiteSettingsPage(site)));
}

// The SiteURL in the link names the site to change, while the one in the body is its new URL.
// After the edit the posted value is replaced by the new key; without that the page would look up
// "a.test/shop", find no such site and show no mirrors.
TEST_F(SiteSettings, SiteFormRenamesWithThePortBeforeThePath) {
  const std::string path = UseConfig(kTwoMirrorSites);
  EXPECT_EQ(Post("Action=DoSiteSettings&SiteURL=a.test",
                 "SiteURL=a.test%2Fshop&Port=8080&Disable=ON&MainSubmit=Submit"),
            Page(SiteSettingsPage(
                PlainSite("a.test|8080/shop", "a.test/shop", "8080", true, {kM1On8080, kM1On80}))));
  // The site keeps its place and its mirrors.
  EXPECT_EQ(ReadWholeFile(path), WithSiteA(Site("a.test|8080/shop", 1, kBothMirrors)));
}

TEST_F(SiteSettings, SiteFormPortCases) {
  // In "+0081+" each plus decodes to a space, so blanks around the number and leading zeros are
  // accepted and give 81. Trailing letters refuse the whole port, unlike a weight, where "4x"
  // counts as 4.
  struct Case {
    const char* body;
    const char* key;  // the new key, or null when refused
    const char* url;
    const char* port;
  } cases[] = {
      {"SiteURL=b.test&Port=", "b.test", "b.test", "80"},
      {"SiteURL=b.test&Port=80", "b.test", "b.test", "80"},
      {"SiteURL=b.test&Port=65535", "b.test|65535", "b.test", "65535"},
      {"SiteURL=b.test&Port=+0081+", "b.test|81", "b.test", "81"},
      {"SiteURL=b.test&Port=81x", nullptr, nullptr, nullptr},
      {"SiteURL=b.test&Port=0", nullptr, nullptr, nullptr},
      {"SiteURL=b.test&Port=65536", nullptr, nullptr, nullptr},
      {"SiteURL=b.test&Port=-81", nullptr, nullptr, nullptr},
      {"SiteURL=b.test&Port=abc", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh file, because an accepted one renames b.test|8080, which the
    // next case names again in its link.
    const std::string path = UseConfig(kTwoMirrorSites);
    const std::string response = Post("Action=DoSiteSettings&SiteURL=b.test%7C8080",
                                      std::string(c.body) + "&MainSubmit=Submit");
    // A refused edit returns before the save and before the page is drawn, so the message is the
    // whole answer.
    if (c.key == nullptr) {
      EXPECT_EQ(response, Page("Integer number required in the Port field!")) << c.body;
      EXPECT_EQ(ReadWholeFile(path), kTwoMirrorSites) << c.body;
      continue;
    }
    EXPECT_EQ(response, Page(SiteSettingsPage(PlainSite(c.key, c.url, c.port)))) << c.body;
    // Only the one node is swapped, so the comparison also proves that a.test and its mirrors came
    // through the save unchanged. The body has no Disable field, which is why the new node is
    // written with the switch off.
    std::string expected = kTwoMirrorSites;
    const std::string oldNode = Site("b.test|8080");
    expected.replace(expected.find(oldNode), oldNode.size(), Site(c.key));
    EXPECT_EQ(ReadWholeFile(path), expected) << c.body;
  }
}

TEST_F(SiteSettings, SiteAddedWithPathAndPortKeepsOneKeyFormThroughEverySubmit) {
  const std::string path = UseConfig(SiteList());
  // The new site form and the site form both put the port before the path,
  // and the other form names the same site.
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=a.test%2Fshop&Port=8080"),
            Page(SiteSettingsPage(PlainSite("a.test|8080/shop", "a.test/shop", "8080"))));
  // The link gives the port after the path, "a.test/shop|8080", while the stored key has it in
  // front. The lookup has to match the two, and the file must end with one site, not two.
  EXPECT_EQ(Post("Action=DoSiteSettings&SiteURL=a.test/shop%7C8080",
                 "SiteURL=a.test%2Fshop&Port=8080&MainSubmit=Submit"),
            Page(SiteSettingsPage(PlainSite("a.test|8080/shop", "a.test/shop", "8080"))));
  EXPECT_EQ(ReadWholeFile(path), SiteList(Site("a.test|8080/shop")));
}

// A browser sends nothing for an unticked box, so the missing Disable field turns the stored 1
// into 0. Submitting the site's own key again must not be refused as a duplicate.
TEST_F(SiteSettings, UnchangedSiteFormIsAcceptedAndSetsTheCheckbox) {
  const std::string path = UseConfig(kTwoMirrorSites);
  EXPECT_EQ(
      Post("Action=DoSiteSettings&SiteURL=a.test", "SiteURL=a.test&Port=80&MainSubmit=Submit"),
      Page(SiteSettingsPage(PlainSite("a.test", "a.test", "80", false, {kM1On8080, kM1On80}))));
  EXPECT_EQ(ReadWholeFile(path), WithSiteA(Site("a.test", 0, kBothMirrors)));
}

TEST_F(SiteSettings, AddMirrorClampsTheWeight) {
  // Weights are held to 1 through 10: "25" becomes 10, and "0", "-3" and an empty field become 1.
  // The page must show the stored weight, not the typed one.
  struct Case {
    const char* weight;
    int stored;
  } cases[] = {{"0", 1}, {"25", 10}, {"", 1}, {"7", 7}, {"-3", 1}, {"4x", 4}};
  for (const Case& c : cases) {
    const std::string path = UseConfig(kTwoMirrorSites);
    // The link names no mirror because there is no old key to find; the site comes from the body's
    // SiteURL. The new mirror goes behind the existing ones with "Responding" set to 1.
    EXPECT_EQ(Post("Action=DoSiteSettings", std::string("MirrorURL=m2.test&MirrorPort=81&Weight=") +
                                                c.weight + "&SiteURL=a.test&Add=Add"),
              Page(SiteSettingsPage(PlainSite(
                  "a.test", "a.test", "80", true,
                  {kM1On8080, kM1On80, {"m2.test|81", "m2.test", "81", c.stored, false}}))))
        << c.weight;
    EXPECT_EQ(ReadWholeFile(path),
              WithSiteA(Site("a.test", 1, kBothMirrors + Mirror("m2.test|81", 0, c.stored, 1))))
        << c.weight;
  }
}

// An empty port means 80, and 80 is never written into a key, so the key is "m3.test/x" with no
// "|".
TEST_F(SiteSettings, AddMirrorWithPathDisabledAndDefaultPort) {
  const std::string path = UseConfig(kTwoMirrorSites);
  EXPECT_EQ(Post("Action=DoSiteSettings",
                 "MirrorURL=m3.test%2Fx&MirrorPort=&Weight=3&Disable=ON&SiteURL=a.test&Add=Add"),
            Page(SiteSettingsPage(
                PlainSite("a.test", "a.test", "80", true,
                          {kM1On8080, kM1On80, {"m3.test/x", "m3.test/x", "80", 3, true}}))));
  EXPECT_EQ(ReadWholeFile(path),
            WithSiteA(Site("a.test", 1, kBothMirrors + Mirror("m3.test/x", 1, 3, 1))));
}

// Mirrors are told apart by the whole key, port included. Setting "m1.test" must neither clash
// with "m1.test|8080" nor change it.
TEST_F(SiteSettings, SetMirrorUnchangedIsAcceptedBesideTheSameUrlOnAnotherPort) {
  const std::string path = UseConfig(kTwoMirrorSites);
  EXPECT_EQ(Post("Action=DoSiteSettings&MirrorURL=m1.test",
                 "MirrorURL=m1.test&MirrorPort=80&Weight=9&SiteURL=a.test&Set=Set"),
            Page(SiteSettingsPage(PlainSite("a.test", "a.test", "80", true,
                                            {kM1On8080, {"m1.test", "m1.test", "80", 9, false}}))));
  // "Responding" keeps its value.
  EXPECT_EQ(
      ReadWholeFile(path),
      WithSiteA(Site("a.test", 1, Mirror("m1.test|8080", 0, 5, 1) + Mirror("m1.test", 0, 9, 0))));
}

// The mirror stays first in the list although its key changes. The lower-case "on" ticks the box
// as "ON" does, and the weight 11 is cut to 10.
TEST_F(SiteSettings, SetMirrorRenamesInPlace) {
  const std::string path = UseConfig(kTwoMirrorSites);
  EXPECT_EQ(
      Post("Action=DoSiteSettings&MirrorURL=m1.test%7C8080",
           "MirrorURL=m5.test%2Fp&MirrorPort=81&Weight=11&Disable=on&SiteURL=a.test&Set=Set"),
      Page(SiteSettingsPage(PlainSite("a.test", "a.test", "80", true,
                                      {{"m5.test|81/p", "m5.test/p", "81", 10, true}, kM1On80}))));
  EXPECT_EQ(
      ReadWholeFile(path),
      WithSiteA(Site("a.test", 1, Mirror("m5.test|81/p", 1, 10, 1) + Mirror("m1.test", 1, 2, 0))));
}

// The body's MirrorURL, "m1.test", is also the full key of the other mirror. The key in the link
// decides, so "m1.test|8080" goes and "m1.test" stays.
TEST_F(SiteSettings, RemoveMirrorLeavesTheRest) {
  const std::string path = UseConfig(kTwoMirrorSites);
  EXPECT_EQ(Post("Action=DoSiteSettings&MirrorURL=m1.test%7C8080",
                 "MirrorURL=m1.test&MirrorPort=8080&Weight=5&SiteURL=a.test&Remove=Remove"),
            Page(SiteSettingsPage(PlainSite("a.test", "a.test", "80", true, {kM1On80})) +
                 RemovalNote(1, "mirror m1.test|8080 of a.test removed", "SiteURL=a.test")));
  EXPECT_EQ(ReadWholeFile(path), WithSiteA(Site("a.test", 1, Mirror("m1.test", 1, 2, 0))));
}

// The page is drawn from the configuration in memory, so it already lacks m1.test even though the
// file still has it. The error text follows the page, and no removal note is expected.
TEST_F(SiteSettings, FailedSaveIsReportedAfterThePage) {
  const std::string path = UseConfig(kTwoMirrorSites);
  Request request;
  request.query = "Action=DoSiteSettings&MirrorURL=m1.test";
  // A removal needs only the site here and the mirror's key in the link; the missing port and
  // weight do not cause a refusal.
  request.body = "SiteURL=a.test&Remove=Remove";
  request.fileSizeLimit = 0;
  EXPECT_EQ(Run(request),
            Page(SiteSettingsPage(PlainSite("a.test", "a.test", "80", true, {kM1On8080})) +
                 "Error saving CFG file."));
  EXPECT_EQ(ReadWholeFile(path), kTwoMirrorSites);
}

TEST_F(SiteSettings, KeysWithPlusAndAmpersandWorkThroughTheForms) {
  const std::string path = UseConfig(SiteList(Site("a+b&c.test")));
  // In a field value the plus stands as it is and only the ampersand is escaped. In a link or body
  // both must be percent-encoded, since a bare plus decodes to a space and a bare ampersand ends
  // the field.
  const std::string hidden = "a+b&amp;c.test";
  ShownSite site{"a%2Bb%26c.test", hidden, hidden, "80", false, {}};
  EXPECT_EQ(Post("Action=SiteSettings", "SiteURL=a%2Bb%26c.test"), Page(SiteSettingsPage(site)));
  // Add a mirror whose key holds both, then change and remove it through
  // the link its form carries.
  site.mirrors = {{"m%2B1%26.test", "m+1&amp;.test", "80", 2, false}};
  EXPECT_EQ(Post("Action=DoSiteSettings",
                 "MirrorURL=m%2B1%26.test&MirrorPort=80&Weight=2&SiteURL=a%2Bb%26c.test&Add=Add"),
            Page(SiteSettingsPage(site)));
  site.mirrors = {{"m%2B1%26.test", "m+1&amp;.test", "80", 4, true}};
  EXPECT_EQ(Post("Action=DoSiteSettings&MirrorURL=m%2B1%26.test",
                 "MirrorURL=m%2B1%26.test&MirrorPort=80&Weight=4&Disable=ON"
                 "&SiteURL=a%2Bb%26c.test&Set=Set"),
            Page(SiteSettingsPage(site)));
  EXPECT_EQ(ReadWholeFile(path), SiteList(Site("a+b&c.test", 0, Mirror("m+1&.test", 1, 4, 1))));
  site.mirrors = {};
  // The note carries 3 because the add and the change before it were saved first. Its text uses
  // the HTML form of the names, its link the percent-encoded one.
  EXPECT_EQ(
      Post("Action=DoSiteSettings&MirrorURL=m%2B1%26.test", "SiteURL=a%2Bb%26c.test&Remove=Remove"),
      Page(SiteSettingsPage(site) + RemovalNote(3, "mirror m+1&amp;.test of a+b&amp;c.test removed",
                                                "SiteURL=a%2Bb%26c.test")));
  // The site form renames it through its own link.
  site = PlainSite("x.test", "x.test", "80", true);
  EXPECT_EQ(Post("Action=DoSiteSettings&SiteURL=a%2Bb%26c.test",
                 "SiteURL=x.test&Port=80&Disable=ON&MainSubmit=Submit"),
            Page(SiteSettingsPage(site)));
  EXPECT_EQ(ReadWholeFile(path), SiteList(Site("x.test", 1)));
}

// With no button named, no edit is applied, yet the save still runs and must leave the file's text
// as it was.
TEST_F(SiteSettings, SubmitWithoutAButtonSavesAndShowsThePage) {
  const std::string path = UseConfig(kTwoMirrorSites);
  EXPECT_EQ(Post("Action=DoSiteSettings", "SiteURL=b.test%7C8080"),
            Page(SiteSettingsPage(PlainSite("b.test|8080", "b.test", "8080"))));
  EXPECT_EQ(ReadWholeFile(path), kTwoMirrorSites);
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane

namespace corvane {
namespace testing_admin {
namespace {

using PortRule = AdminTest;

// Every form that takes a port takes a whole number from 1 to 65535, an
// empty field being 80; anything else is refused before the file changes.
TEST_F(PortRule, EveryFormTakesAPortFrom1To65535) {
  const struct {
    const char* form;
    const char* query;
    std::string body;     // "@" stands for the port typed
    std::string keyOf80;  // the key that the port 80 gives, "@" for the port
  } kForms[] = {
      {"new site", "Action=DoAddSite", "SiteURL=c.test&Port=@", "c.test|@"},
      {"site form", "Action=DoSiteSettings&SiteURL=b.test%7C8080",
       "SiteURL=c.test&Port=@&MainSubmit=Submit", "c.test|@"},
      {"new mirror", "Action=DoSiteSettings",
       "MirrorURL=m9.test&MirrorPort=@&Weight=1&SiteURL=a.test&Add=Add", "m9.test|@"},
      {"changed mirror", "Action=DoSiteSettings&MirrorURL=m1.test",
       "MirrorURL=m9.test&MirrorPort=@&Weight=1&SiteURL=a.test&Set=Set", "m9.test|@"},
  };
  // The values sit on both sides of each limit: 0 and 1, 65535 and 65536. "8o" ends in a letter,
  // so it is refused rather than read as 8.
  const struct {
    const char* typed;
    const char* stored;  // null: refused
  } kPorts[] = {{"eighty", nullptr}, {"0", nullptr}, {"65536", nullptr}, {"8o", nullptr},
                {"65535", "65535"},  {"1", "1"},     {"", "80"}};
  for (const auto& form : kForms) {
    for (const auto& port : kPorts) {
      const std::string what = std::string(form.form) + ", port '" + port.typed + "'";
      // The file is set up anew for every pair, since an accepted port adds or renames something
      // in it. The body is copied for the same reason: the form's own text must keep its "@" for
      // the next port.
      const std::string path = UseConfig(kTwoMirrorSites);
      std::string body = form.body;
      body.replace(body.find('@'), 1, port.typed);
      const std::string response = Post(form.query, body);
      const std::string after = ReadWholeFile(path);
      if (port.stored == nullptr) {
        EXPECT_EQ(response, Page("Integer number required in the Port field!")) << what;
        EXPECT_EQ(after, kTwoMirrorSites) << what;
        continue;
      }
      std::string key = form.keyOf80;
      key.replace(key.find('@'), 1, port.stored);
      // For the empty field "c.test|@" first becomes "c.test|80" and is then cut at the "|" to
      // "c.test", as port 80 is left out of keys.
      if (std::string(port.stored) == "80") key = key.substr(0, key.find('|'));
      // Leaving out the indentation lets one search serve sites and mirrors, which sit at
      // different depths. The ":" and line break close the name, so "c.test" cannot match
      // "c.test|1".
      EXPECT_NE(after.find("{ " + key + ":\n"), std::string::npos) << what << "\n" << after;
    }
  }
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
