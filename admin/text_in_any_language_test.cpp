// Text in any language through the real program: the pages declare UTF-8
// and store what the forms send as those bytes; host names in other scripts
// are stored in the ASCII form the filter sees and shown in Unicode beside
// it; text that is not UTF-8 is refused before anything changes; and a file
// written before in an 8-bit encoding keeps its bytes while its sites can
// still be opened, renamed and removed by requests built from the pages.
#include <string>

#include "edit/testing/admin_test_harness.h"
#include "config/testing/config_files.h"
#include "admin/testing/admin_test_pages.h"
#include "edit/messages.h"

namespace corvane {
namespace testing_admin {
namespace {

using TextInAnyLanguage = AdminTest;

const std::string kEmpty = testing_files::General() + testing_files::SiteList();

// `text` as a browser puts it into a form body: everything but letters,
// digits and "-._~" percent-encoded, byte by byte.
std::string FormEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

// The text between `before` and the next `after` in `page`, from `from` on.
std::string Between(const std::string& page, const std::string& before, const std::string& after,
                    std::size_t from = 0) {
  const std::size_t start = page.find(before, from);
  if (start == std::string::npos) return "<" + before + " not found>";
  const std::size_t end = page.find(after, start + before.size());
  return page.substr(start + before.size(), end - start - before.size());
}

// An HTML attribute value as the browser reads it (the few entities the
// pages write).
std::string Unescaped(std::string text) {
  const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& entity : kEntities) {
    for (std::size_t at = text.find(entity.first); at != std::string::npos;
         at = text.find(entity.first, at + 1)) {
      text.replace(at, std::string(entity.first).size(), entity.second);
    }
  }
  return text;
}

TEST_F(TextInAnyLanguage, PathsInUtf8AreStoredAsTheirBytes) {
  const std::string path = UseConfig(kEmpty);
  const std::string log = "/var/log/m\xC3\xBCnchen.log";
  const std::string down = "/srv/\xE6\x9D\xB1\xE4\xBA\xAC/down.html";
  EXPECT_EQ(Post("Action=DoGeneral",
                 "LogFile=" + FormEncoded(log) + "&E_AllDisabled_File=" + FormEncoded(down)),
            Page("CFG file saved!"));
  EXPECT_NE(ReadWholeFile(path).find("(string)Log=" + log + "\n"), std::string::npos);
  EXPECT_NE(ReadWholeFile(path).find("(string)E_AllDisabled=" + down + "\n"), std::string::npos);
  EXPECT_EQ(Get("Action=General"), Page(GeneralPage(false, log, down)));
}

TEST_F(TextInAnyLanguage, HostsInOtherScriptsAreStoredInTheirAsciiForm) {
  const std::string path = UseConfig(kEmpty);
  const std::string munich = "m\xC3\xBCnchen.example";
  const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC.example";
  // A site with a path that stays as typed, and a mirror on another port.
  const std::string site = Post("Action=DoAddSite", "SiteURL=" +
                                                        FormEncoded(munich + "/b\xC3\xBC"
                                                                             "cher") +
                                                        "&Port=80");
  EXPECT_NE(site.find("value=\"xn--mnchen-3ya.example/b\xC3\xBC"
                      "cher\">"
                      "<span> (" +
                      munich +
                      "/b\xC3\xBC"
                      "cher)</span>&nbsp;&nbsp;\n"),
            std::string::npos)
      << site;
  const std::string key =
      "xn--mnchen-3ya.example/b\xC3\xBC"
      "cher";
  const std::string mirror =
      Post("Action=DoSiteSettings", "MirrorURL=" + FormEncoded(tokyo) +
                                        "&MirrorPort=8080&Weight=1&SiteURL=" + FormEncoded(key) +
                                        "&Add=Add");
  EXPECT_NE(mirror.find("value=\"xn--1lqs71d.example\"><span> (" + tokyo +
                        ")</span>&nbsp;&nbsp;&nbsp;\n"),
            std::string::npos)
      << mirror;
  const std::string file = ReadWholeFile(path);
  EXPECT_NE(file.find("    { " + key + ":\n"), std::string::npos) << file;
  EXPECT_NE(file.find("        { xn--1lqs71d.example|8080:\n"), std::string::npos) << file;
  // The list shows the Unicode form beside the key that the option carries.
  EXPECT_NE(Get("Action=EditSites")
                .find("\t\t<option value=\"" + key + "\" selected>\n\t\t\t" + key + " (" + munich +
                      "/b\xC3\xBC"
                      "cher) </option>\n"),
            std::string::npos);
}

// A name that mixes scripts is kept, and its page warns beside it; a name
// in one script, or in Latin with Han, is shown without a warning.
TEST_F(TextInAnyLanguage, ALookAlikeNameIsKeptWithAWarningOnItsPage) {
  const std::string path = UseConfig(kEmpty);
  const std::string warning =
      " <strong>Mixes letters of different scripts, as look-alike names do: check that it is the "
      "name meant.</strong>";
  const struct {
    std::string typed;
    std::string key;
    bool warned;
  } kCases[] = {
      {"p\xD0\xB0ypal.com", "xn--pypal-4ve.com", true},
      {"m\xC3\xBCnchen.test", "xn--mnchen-3ya.test", false},
      {"\xE6\x97\xA5\xE6\x9C\xAC"
       "example.jp",
       "xn--example-bs3o55g.jp", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    const std::string added =
        Post("Action=DoAddSite", "SiteURL=" + FormEncoded(c.typed) + "&Port=80");
    EXPECT_NE(ReadWholeFile(path).find("{ " + c.key + ":\n"), std::string::npos);
    const std::string shown = "value=\"" + c.key + "\"><span> (" + c.typed + ")</span>" +
                              (c.warned ? warning : "") + "&nbsp;&nbsp;\n";
    EXPECT_NE(added.find(shown), std::string::npos) << added;
    EXPECT_NE(Post("Action=SiteSettings", "SiteURL=" + c.key).find(shown), std::string::npos);
  }
}

TEST_F(TextInAnyLanguage, HostsThatIdnaRefusesAreNamedAndNothingChanges) {
  const std::string path = UseConfig(kEmpty);
  const struct {
    std::string url;
    std::string message;
  } kCases[] = {
      {"\xE2\x98\x83.example",
       "The host name \"\xE2\x98\x83.example\" is not a valid international domain name: string "
       "contains a disallowed character!"},
      {"-\xC3\xA4.example/x",
       "The host name \"-\xC3\xA4.example\" is not a valid international domain name: string "
       "start/ends with forbidden hyphen!"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=" + FormEncoded(c.url) + "&Port=80"),
              Page(c.message));
  }
  EXPECT_EQ(ReadWholeFile(path), kEmpty);
}

TEST_F(TextInAnyLanguage, TextThatIsNotUtf8IsRefusedBeforeAnythingChanges) {
  const std::string path = UseConfig(kEmpty);
  const std::string refusal =
      "The form holds text that is not UTF-8 - nothing was changed. Send it from these pages.";
  // What a browser sends in windows-1252 for a page it took for that.
  EXPECT_EQ(Post("Action=DoGeneral", "LogFile=%2Fvar%2Flog%2Fm%FCnchen.log"), Page(refusal));
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=m%FCnchen.example&Port=80"), Page(refusal));
  EXPECT_EQ(ReadWholeFile(path), kEmpty);
}

// A file written before, by hand in Latin-1: a site whose key holds the
// byte E9, and a log path holding FC.
const std::string kLatin1General =
    testing_files::GeneralWith(0, "/var/log/m\xFCnchen.log", "/srv/d\xE9j\xE0.html");
const std::string kLatin1File =
    kLatin1General +
    testing_files::SiteList(
        testing_files::Site("caf\xE9.test", 0, testing_files::Mirror("m\xE9.test", 0, 3, 1)) +
        testing_files::Site("plain.test"));

TEST_F(TextInAnyLanguage, AnOlderEightBitFileKeepsItsBytesAndStaysEditable) {
  const std::string path = UseConfig(kLatin1File);
  // Shown legibly, and the page is UTF-8 all the same.
  const std::string list = Get("Action=EditSites");
  const std::string option = Unescaped(Between(list, "<option value=\"", "\""));
  EXPECT_EQ(option, "caf\\xE9.test");
  EXPECT_NE(Get("Action=General").find("value=\"/var/log/m\\xFCnchen.log\""), std::string::npos);

  // A save of something else, and a save of the general page as shown,
  // leave every byte of it.
  EXPECT_EQ(
      Post("Action=DoGeneral", "LogFile=" + FormEncoded("/var/log/m\\xFCnchen.log") +
                                   "&E_AllDisabled_File=" + FormEncoded("/srv/d\\xE9j\\xE0.html")),
      Page("CFG file saved!"));
  EXPECT_EQ(ReadWholeFile(path), kLatin1File);

  // The site opened from the list, as the browser posts the option back.
  const std::string settings =
      Post("Action=SiteSettings", "SiteURL=" + FormEncoded(option) + "&B1=Edit");
  const std::string action =
      Unescaped(Between(settings, "<form method=\"POST\" action=\"/scripts/admin.exe?", "\""));
  const std::string url =
      Unescaped(Between(settings, "name=\"SiteURL\" size=\"25\"\tvalue=\"", "\""));
  EXPECT_EQ(url, "caf\\xE9.test");
  // Its port changed through the site form, the URL field as shown.
  EXPECT_NE(Post(action, "SiteURL=" + FormEncoded(url) + "&Port=8080&MainSubmit=Submit")
                .find("value=\"caf\\xE9.test\""),
            std::string::npos);
  std::string renamed = kLatin1File;
  for (std::size_t at = renamed.find("caf\xE9.test"); at != std::string::npos;
       at = renamed.find("caf\xE9.test", at + 1)) {
    renamed.replace(at, 9, "caf\xE9.test|8080");
    at += 5;
  }
  EXPECT_EQ(ReadWholeFile(path), renamed);

  // Its mirror changed through its own form, as the page builds it.
  const std::string again =
      Post("Action=SiteSettings", "SiteURL=" + FormEncoded("caf\\xE9.test|8080"));
  const std::size_t mirrorForm = again.find("MirrorURL=");
  const std::string mirrorAction =
      Unescaped(Between(again, "action=\"/scripts/admin.exe?", "\"", mirrorForm - 60));
  const std::string hidden =
      Unescaped(Between(again, "name=\"SiteURL\" value=\"", "\"", mirrorForm));
  EXPECT_EQ(mirrorAction, "Action=DoSiteSettings&MirrorURL=m\\xE9.test");
  Post(mirrorAction, "MirrorURL=" + FormEncoded("m\\xE9.test") +
                         "&MirrorPort=80&Weight=7&SiteURL=" + FormEncoded(hidden) + "&Set=Set");
  std::string weighted = renamed;
  weighted.replace(weighted.find("(int)Weight=3"), 13, "(int)Weight=7");
  EXPECT_EQ(ReadWholeFile(path), weighted);

  // Typed again as the pages show them, the site and its mirror are the
  // ones there: neither is added a second time.
  EXPECT_EQ(Post("Action=DoAddSite", "SiteURL=" + FormEncoded("caf\\xE9.test") + "&Port=8080"),
            Page(kMsgSiteExists));
  EXPECT_NE(Post("Action=DoSiteSettings",
                 "MirrorURL=" + FormEncoded("m\\xE9.test") +
                     "&MirrorPort=80&Weight=1&SiteURL=" + FormEncoded(hidden) + "&Add=Add")
                .find(kMsgMirrorExists),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(path), weighted);

  // And removed from the list, as the browser posts the option back.
  const std::string removal =
      Unescaped(Between(Get("Action=RemoveSite"), "<option value=\"", "\""));
  // The note names the site as the pages show it.
  EXPECT_EQ(Post("Action=DoRemoveSite", "SiteURL=" + FormEncoded(removal) + "&B1=Remove"),
            Page("CFG file saved!" +
                 RemovalNote(4, "site caf\\xE9.test|8080 removed with its 1 mirror", 3)));
  EXPECT_EQ(ReadWholeFile(path),
            kLatin1General + testing_files::SiteList(testing_files::Site("plain.test")));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
