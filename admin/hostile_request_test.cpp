// Hostile requests against the real program and the demo configuration:
// whatever the length announced, the size of the body, the number of
// parameters or the bytes in names and values, and whichever fields an
// action lacks or which keys name nothing, the tool exits normally with a
// whole page holding a message or the page it gives, and a submit that
// must not change the configuration file leaves it byte for byte.
#include <string>
#include <vector>

#include "admin/testing/admin_test_pages.h"
#include "edit/testing/admin_test_files.h"
#include "admin/testing/hostile_test_support.h"
#include "request/request_body.h"
#include "request/testing/cgi_process.h"

namespace corvane {
namespace testing_admin {
namespace {

// The demo file holds shop.test, so a submit of kAddExisting that gets this answer proves more
// than a refusal: port and URL both came through the odd length, the junk around them or the
// thousands of cookies. The file stays the same all the while, which lets these cases check
// parsing without a write.
constexpr char kExists[] = "Site with such URL and port already exists for redirection!";
// The counterpart of kExists: this answer shows that the site URL did not come through. An
// announced length of 7 keeps just "Port=80" of the form. The lengths "-25", "abc" and the empty
// string yield no URL either, and "0x19" must not be taken as hexadecimal, where it would be 25
// and let the whole form in.
constexpr char kEmptyUrl[] = "Empty site URL is not accepted!";
// Add and Set with no other field get this message although the site is missing too, so the mirror
// URL is checked before the site is looked up. Remove without fields gets kNoSuchSite instead.
constexpr char kEmptyMirror[] = "Empty URL for mirror site is not accepted!";
// Also the answer for mirror submits whose SiteURL names no site. When a site is changed, the key
// looked up is the one in the query: with nosuch.test there and new.test in the body, this message
// comes back and no site new.test appears in the file.
constexpr char kNoSuchSite[] = "Site with such URL and port does not exist for redirection!";
// A mirror called "Disable" must end here as well. Mirrors and settings share the names within a
// site's part of the file, so a removal that went by the name alone could take out a setting.
constexpr char kNoSuchMirror[] =
    "Redirection mirror with that URL and port does not exist for that site!";
// The limit holds for the key, which is the URL, then "|" and the port unless the port is 80. 256
// letters with port 80 are one too many, and 250 letters with port 65535 are too: 250 + 1 + 5 =
// 256. Adding and renaming are both held to it, for sites and for mirrors.
constexpr char kTooLong[] = "URL and port together may be at most 255 characters long!";
// Expected for a carriage return in a site URL. Other control characters there have a message of
// their own, and a line feed in the port is reported as kBadPort.
constexpr char kLineBreak[] = "Line breaks are not accepted in the URL field!";
// One bad byte anywhere in a submit is enough: the cases put it in a value, in the name of a field
// that no action uses, and in the query while the body is plain. Names with control bytes but
// valid UTF-8, such as %01%1B%7F%C3%A9, do not stop the submit.
constexpr char kNotUtf8[] =
    "The form holds text that is not UTF-8 - nothing was changed. Send it from these pages.";
// DoGeneral answers this even with no fields at all, and the file does change then: for this form
// an absent field is accepted, not refused.
constexpr char kSaved[] = "CFG file saved!";
// The port is judged as a whole, so a line feed between 8 and 0 does not leave port 8, and a
// number beyond any int is refused, not wrapped. A mirror's weight is treated otherwise:
// 99999999999999999999 is accepted and the mirror is saved.
constexpr char kBadPort[] = "Integer number required in the Port field!";
constexpr char kCrossSite[] =
    "This change was sent from another web site and is refused - make it from these pages.";

// What a request may do to the configuration file.
enum class FileAfter {
  // Holds for accepted requests too, such as pages that are merely read, and for DoConfig without
  // fields, which stores another path but must not touch the file used before.
  Unchanged,  // byte for byte as before
  // The cases do not say what the new file holds. The test asks that it differs from the demo file
  // and passes ReadsWhole, so a case whose exact result matters needs a test of its own.
  Changed,    // written anew, and it still reads whole
};

// One row of the table in Cases(). The rows are filled by position, so changing the order of these
// fields means changing every row.
struct Case {
  // Goes into the failure messages, where it is what tells one row from another, as a single test
  // runs them all.
  const char* what;
  RawRequest request;
  std::string content;  // the content cell, or a part of it when !exact
  // When false, content needs to occur somewhere in the cell. That suits pages whose full text
  // depends on the demo file, for instance the edit page with shop.test preselected.
  bool exact;
  FileAfter file;
};

// `count` items "<prefix><n>=<n>" joined by `separator`.
std::string ManyItems(const std::string& prefix, int count, const std::string& separator) {
  // ManyItems("p", 3, "&") gives "p0=0&p1=1&p2=2". With the prefix "SiteURL=x" the items are
  // "SiteURL=x0=0", "SiteURL=x1=1" and so on: the name ends at the first "=", so they are many
  // values of one field, x0=0 being the first.
  std::string items;
  for (int i = 0; i < count; ++i) {
    // The separator goes before each item but the first, so none is left at the end to add an
    // empty item, and a count of 0 gives an empty string.
    if (i > 0) items += separator;
    items += prefix + std::to_string(i) + "=" + std::to_string(i);
  }
  return items;
}

// A submit (or page) of `action` with a form body.
RawRequest Submit(const std::string& action, const std::string& body,
                  const char* contentLength = nullptr) {
  RawRequest request;
  // The action travels in the query and the fields in the body. It is joined on as it is, without
  // encoding, so rows that need escapes in the action or further query fields build their
  // RawRequest directly.
  request.query = "Action=" + action;
  request.body = body;
  // Null and "" are not the same: with null the form is taken whole, while "" announces an empty
  // length and the URL is then found missing.
  request.contentLength = contentLength;
  return request;
}

// The entries are environment variables in CGI form, HTTP_ORIGIN for the Origin header. They
// replace the headers the request had, so one call must hand over every header that a case needs.
RawRequest WithHeaders(RawRequest request, std::vector<std::string> headers) {
  request.headers = std::move(headers);
  return request;
}

// Megabytes, and the fields around them, within the longest body kept.
const std::string kMegabytes(3 << 20, 'x');
// Several numbers rest on these 25 bytes and on the order of the fields: the lengths "7", "-25",
// "0x19" and " +25 bytes" in the table, and the body one byte over the limit in the 413 test. A
// change here means working them out again.
const std::string kAddExisting = "Port=80&SiteURL=shop.test";  // 25 bytes

// The table is built anew on each call, while the test runs, so the page helpers it uses are not
// called during static initialization. The megabyte strings are copied into the rows, which makes
// a call costly; the test below calls it once.
std::vector<Case> Cases() {
  // Where a row fills both query and body, the query names the entry as it is now and the body
  // carries its new values. A mirror is found by MirrorURL in the query and SiteURL in the body.
  // Of 5000 parameters the late ones are dropped: the site is recognized when its fields come
  // first and its URL counts as empty when they come last. Among repeated fields the first value
  // counts. A zero byte is refused before any of this, with "nothing is shown" for pages and
  // "nothing was changed" for submits.
  return {
      // The announced length.
      {"length beyond the body", Submit("DoAddSite", kAddExisting, "100000"),
       "The form arrived cut short (shorter than its announced length) - nothing was changed. "
       "Send it again.",
       true, FileAfter::Unchanged},
      {"length short of the body", Submit("DoAddSite", kAddExisting, "7"), kEmptyUrl, true,
       FileAfter::Unchanged},
      {"negative length", Submit("DoAddSite", kAddExisting, "-25"), kEmptyUrl, true,
       FileAfter::Unchanged},
      {"most negative length", Submit("DoAddSite", kAddExisting, "-99999999999999999999"),
       kEmptyUrl, true, FileAfter::Unchanged},
      {"length that is no number", Submit("DoAddSite", kAddExisting, "abc"), kEmptyUrl, true,
       FileAfter::Unchanged},
      {"length in hexadecimal", Submit("DoAddSite", kAddExisting, "0x19"), kEmptyUrl, true,
       FileAfter::Unchanged},
      {"empty length", Submit("DoAddSite", kAddExisting, ""), kEmptyUrl, true,
       FileAfter::Unchanged},
      {"length with a sign, blanks and more", Submit("DoAddSite", kAddExisting, " +25 bytes"),
       kExists, true, FileAfter::Unchanged},

      // Bodies of megabytes.
      {"megabytes after the fields", Submit("DoAddSite", kAddExisting + "&junk=" + kMegabytes),
       kExists, true, FileAfter::Unchanged},
      {"a name of megabytes", Submit("DoAddSite", kAddExisting + "&" + kMegabytes + "=1"), kExists,
       true, FileAfter::Unchanged},
      {"a million empty items", Submit("DoAddSite", kAddExisting + std::string(1 << 20, '&')),
       kExists, true, FileAfter::Unchanged},
      {"a site URL of megabytes", Submit("DoAddSite", "Port=80&SiteURL=" + kMegabytes), kTooLong,
       true, FileAfter::Unchanged},
      {"a log file of megabytes", Submit("DoGeneral", "LogFile=" + kMegabytes),
       "Log file location may be at most 511 characters long!", true, FileAfter::Unchanged},
      {"a mirror URL of megabytes",
       Submit("DoSiteSettings", "SiteURL=shop.test&Add=Add&MirrorURL=" + kMegabytes), kTooLong,
       true, FileAfter::Unchanged},

      // Thousands of parameters.
      {"fields after thousands of parameters",
       Submit("DoAddSite", ManyItems("p", 5000, "&") + "&" + kAddExisting), kEmptyUrl, true,
       FileAfter::Unchanged},
      {"fields before thousands of parameters",
       Submit("DoAddSite", kAddExisting + "&" + ManyItems("p", 5000, "&")), kExists, true,
       FileAfter::Unchanged},
      {"thousands of values of one field",
       Submit("DoAddSite", kAddExisting + "&" + ManyItems("SiteURL=x", 5000, "&")), kExists, true,
       FileAfter::Unchanged},
      {"thousands of query parameters",
       RawRequest{"Action=DoAddSite&" + ManyItems("q", 5000, "&"), kAddExisting, nullptr, {}},
       kExists, true, FileAfter::Unchanged},
      {"thousands of cookies",
       WithHeaders(Submit("DoAddSite", kAddExisting),
                   {"HTTP_COOKIE=" + ManyItems("c", 5000, "; ")}),
       kExists, true, FileAfter::Unchanged},

      // Zero bytes, control bytes and bytes above 127.
      {"a raw zero byte in a value is refused, naming the field",
       Submit("DoAddSite", kAddExisting + std::string("\0.evil", 6)),
       "The field SiteURL holds a zero byte, which no text may hold - nothing was changed.", true,
       FileAfter::Unchanged},
      {"an encoded zero byte in a value is refused, naming the field",
       Submit("DoAddSite", "Port=80&SiteURL=nul%00.test"),
       "The field SiteURL holds a zero byte, which no text may hold - nothing was changed.", true,
       FileAfter::Unchanged},
      {"an encoded zero byte in a name is refused, naming the field up to it",
       Submit("DoAddSite", "Port=80&Site%00URL=new.test"),
       "The field Site holds a zero byte, which no text may hold - nothing was changed.", true,
       FileAfter::Unchanged},
      {"an encoded zero byte in the query of a submit is refused",
       RawRequest{"Action=DoSiteSettings&SiteURL=shop.test%00junk",
                  "SiteURL=shop.test&Port=81&MainSubmit=Submit",
                  nullptr,
                  {}},
       "The field SiteURL holds a zero byte, which no text may hold - nothing was changed.", true,
       FileAfter::Unchanged},
      // A read as well: "Version=1%00" would be read as version 1.
      {"an encoded zero byte in the query of a page is refused",
       RawRequest{
           "Action=SiteSettings&SiteURL=shop.test%00junk", "", nullptr, {"REQUEST_METHOD=GET"}},
       "The field SiteURL holds a zero byte, which no text may hold - nothing is shown.", true,
       FileAfter::Unchanged},
      {"an encoded zero byte in a version's number is refused",
       RawRequest{"Action=HistoryVersion&Version=0%00", "", nullptr, {"REQUEST_METHOD=GET"}},
       "The field Version holds a zero byte, which no text may hold - nothing is shown.", true,
       FileAfter::Unchanged},
      {"a zero byte in the action", RawRequest{"Action=DoAdd%00Site", kAddExisting, nullptr, {}},
       "The field Action holds a zero byte, which no text may hold - nothing is shown.", true,
       FileAfter::Unchanged},
      {"bytes above 127 in the action",
       RawRequest{"Action=Do%FFAddSite", kAddExisting, nullptr, {}},
       "<input type=\"text\" name=\"Config\"", false, FileAfter::Unchanged},
      {"control bytes and bytes above 127 in names",
       Submit("DoAddSite", "%01%1B%7F%C3%A9=1&\x01\xc3\xa9=2&" + kAddExisting), kExists, true,
       FileAfter::Unchanged},
      {"names that are not UTF-8",
       Submit("DoAddSite", "%01%1B%7F%FF%80=1&\x01\xfe=2&" + kAddExisting), kNotUtf8, true,
       FileAfter::Unchanged},
      {"a carriage return in a site URL", Submit("DoAddSite", "Port=80&SiteURL=new%0D.test"),
       kLineBreak, true, FileAfter::Unchanged},
      {"a line feed in a port", Submit("DoAddSite", "Port=8%0A0&SiteURL=new.test"), kBadPort, true,
       FileAfter::Unchanged},
      {"a line feed in the log file", Submit("DoGeneral", "LogFile=a%0Ab"),
       "Line breaks are not accepted in the Log file field!", true, FileAfter::Unchanged},
      {"control bytes and UTF-8 in a site URL path",
       Submit("DoAddSite", "Port=80&SiteURL=n.test/%01%1B%7F%C3%A9"),
       "Control characters and blanks are not accepted in the URL field!", true,
       FileAfter::Unchanged},
      {"UTF-8 in a site URL path", Submit("DoAddSite", "Port=80&SiteURL=n.test/%C3%A9"),
       "<p><b>Redirection settings:", false, FileAfter::Changed},
      {"a site URL that is not UTF-8", Submit("DoAddSite", "Port=80&SiteURL=n%C3%A9%FF.test"),
       kNotUtf8, true, FileAfter::Unchanged},
      {"control bytes and UTF-8 in the log file",
       Submit("DoGeneral", "LogFile=%01%09%1A%7F%C3%A9&E_AllDisabled_File=%E6%9D%B1%0B"),
       "Control characters are not accepted in the Log file field!", true, FileAfter::Unchanged},
      {"a control byte in the page for all mirrors disabled",
       Submit("DoGeneral", "LogFile=%C3%A9&E_AllDisabled_File=%E6%9D%B1%0B"),
       "Control characters are not accepted in the HTML file location field!", true,
       FileAfter::Unchanged},
      {"UTF-8 in the log file", Submit("DoGeneral", "LogFile=%C3%A9&E_AllDisabled_File=%E6%9D%B1"),
       kSaved, true, FileAfter::Changed},
      {"a log file that is not UTF-8",
       Submit("DoGeneral", "LogFile=%01%09%1A%7F%FF%80&E_AllDisabled_File=%FE%0B"), kNotUtf8, true,
       FileAfter::Unchanged},
      {"a query that is not UTF-8",
       RawRequest{"Action=DoSiteSettings&SiteURL=shop.test%FF",
                  "SiteURL=shop.test&Port=81&MainSubmit=Submit",
                  nullptr,
                  {}},
       kNotUtf8, true, FileAfter::Unchanged},

      {"a weight beyond any int in a new mirror",
       Submit("DoSiteSettings",
              "MirrorURL=m.test&MirrorPort=8080&Weight=99999999999999999999"
              "&SiteURL=shop.test&Add=Add"),
       "\t\t\tvalue=\"m.test\">", false, FileAfter::Changed},
      {"a port beyond any int in a new mirror",
       Submit(
           "DoSiteSettings",
           "MirrorURL=m.test&MirrorPort=-99999999999999999999&Weight=1&SiteURL=shop.test&Add=Add"),
       kBadPort, true, FileAfter::Unchanged},

      {"every button of the site settings page at once",
       RawRequest{"Action=DoSiteSettings&SiteURL=shop.test&MirrorURL=m2.shop.test",
                  "SiteURL=shop2.test&Port=80&MainSubmit=Submit&MirrorURL=m9.test&MirrorPort=80"
                  "&Weight=3&Add=Add&Set=Set&Remove=Remove",
                  nullptr,
                  {}},
       "Redirection mirror with that URL already exists for that site!", true,
       FileAfter::Unchanged},

      // Every action without its fields.
      {"DoConfig without fields", Submit("DoConfig", ""),
       "The path is stored, but the CFG file \"\" can neither be read nor created - check that "
       "its directory exists and that this program may write there.",
       true, FileAfter::Unchanged},
      {"DoGeneral without fields", Submit("DoGeneral", ""), kSaved, true, FileAfter::Changed},
      {"DoAddSite without fields", Submit("DoAddSite", ""), kEmptyUrl, true, FileAfter::Unchanged},
      {"DoRemoveSite without fields", Submit("DoRemoveSite", ""), kNoSuchSite, true,
       FileAfter::Unchanged},
      {"DoSiteSettings without fields", Submit("DoSiteSettings", ""),
       SiteSettingsPage(PlainSite("", "", "80")), true, FileAfter::Unchanged},
      {"the site form without fields", Submit("DoSiteSettings", "MainSubmit=Submit"), kEmptyUrl,
       true, FileAfter::Unchanged},
      {"the new mirror form without fields", Submit("DoSiteSettings", "Add=Add"), kEmptyMirror,
       true, FileAfter::Unchanged},
      {"a mirror form's Set without fields", Submit("DoSiteSettings", "Set=Set"), kEmptyMirror,
       true, FileAfter::Unchanged},
      {"a mirror form's Remove without fields", Submit("DoSiteSettings", "Remove=Remove"),
       kNoSuchSite, true, FileAfter::Unchanged},
      {"the site settings page without a site", Submit("SiteSettings", ""),
       SiteSettingsPage(PlainSite("", "", "80")), true, FileAfter::Unchanged},

      // Keys that name nothing.
      {"removing a site that is not there", Submit("DoRemoveSite", "SiteURL=nosuch.test"),
       kNoSuchSite, true, FileAfter::Unchanged},
      {"changing a site that is not there",
       RawRequest{"Action=DoSiteSettings&SiteURL=nosuch.test",
                  "SiteURL=new.test&Port=80&MainSubmit=Submit",
                  nullptr,
                  {}},
       kNoSuchSite, true, FileAfter::Unchanged},
      {"adding a mirror to a site that is not there",
       Submit("DoSiteSettings", "MirrorURL=m.test&MirrorPort=80&SiteURL=nosuch.test&Add=Add"),
       kNoSuchSite, true, FileAfter::Unchanged},
      {"changing a mirror that is not there",
       RawRequest{"Action=DoSiteSettings&MirrorURL=nosuch.test",
                  "MirrorURL=m.test&MirrorPort=80&SiteURL=shop.test&Set=Set",
                  nullptr,
                  {}},
       kNoSuchMirror, true, FileAfter::Unchanged},
      {"removing a mirror that is not there",
       RawRequest{"Action=DoSiteSettings&MirrorURL=nosuch.test",
                  "SiteURL=shop.test&Remove=Remove",
                  nullptr,
                  {}},
       kNoSuchMirror, true, FileAfter::Unchanged},
      {"removing a mirror named like a setting",
       RawRequest{"Action=DoSiteSettings&MirrorURL=Disable",
                  "SiteURL=shop.test&Remove=Remove",
                  nullptr,
                  {}},
       kNoSuchMirror, true, FileAfter::Unchanged},
      {"adding a mirror named like a setting",
       Submit("DoSiteSettings", "MirrorURL=disable&MirrorPort=80&SiteURL=shop.test&Add=Add"),
       "That URL is the name of a setting in the CFG file - choose another one!", true,
       FileAfter::Unchanged},
      {"the settings page of a site that is not there",
       Submit("SiteSettings", "SiteURL=nosuch.test"),
       SiteSettingsPage(PlainSite("nosuch.test", "nosuch.test", "80")), true, FileAfter::Unchanged},

      // Overlong keys.
      {"a site URL one too long", Submit("DoAddSite", "Port=80&SiteURL=" + std::string(256, 'a')),
       kTooLong, true, FileAfter::Unchanged},
      {"a port that makes the key too long",
       Submit("DoAddSite", "Port=65535&SiteURL=" + std::string(250, 'a')), kTooLong, true,
       FileAfter::Unchanged},
      {"a site renamed too long",
       RawRequest{"Action=DoSiteSettings&SiteURL=shop.test",
                  "SiteURL=" + std::string(300, 'a') + "&Port=80&MainSubmit=Submit",
                  nullptr,
                  {}},
       kTooLong, true, FileAfter::Unchanged},
      {"a mirror renamed too long",
       RawRequest{"Action=DoSiteSettings&MirrorURL=m2.shop.test",
                  "MirrorURL=" + std::string(300, 'm') + "&MirrorPort=80&SiteURL=shop.test&Set=Set",
                  nullptr,
                  {}},
       kTooLong, true, FileAfter::Unchanged},
      {"the settings page of a key of megabytes", Submit("SiteSettings", "SiteURL=" + kMegabytes),
       "<p><b>Redirection settings:</b></p>", false, FileAfter::Unchanged},
      {"a current key of a hundred kilobytes",
       RawRequest{"Action=DoSiteSettings&SiteURL=" + std::string(100000, 's'),
                  "SiteURL=x.test&MainSubmit=Submit",
                  nullptr,
                  {}},
       kNoSuchSite, true, FileAfter::Unchanged},

      // Changes that a browser marks as sent from another site.
      {"a change from another site's page",
       WithHeaders(Submit("DoGeneral", "LogFile=x"),
                   {"HTTP_ORIGIN=http://evil.test", "HTTP_HOST=admin.test"}),
       kCrossSite, true, FileAfter::Unchanged},
      {"a removal fetched cross-site",
       WithHeaders(Submit("DoRemoveSite", "SiteURL=shop.test"),
                   {"HTTP_SEC_FETCH_SITE=cross-site", "HTTP_HOST=admin.test"}),
       kCrossSite, true, FileAfter::Unchanged},
      {"a new site referred by another site",
       WithHeaders(Submit("DoAddSite", "SiteURL=new.test&Port=80"),
                   {"HTTP_REFERER=http://evil.test/form.html", "HTTP_HOST=admin.test"}),
       kCrossSite, true, FileAfter::Unchanged},
      {"a change from our own page",
       WithHeaders(Submit("DoGeneral", "LogFile=x"),
                   {"HTTP_ORIGIN=http://admin.test", "HTTP_HOST=admin.test:80",
                    "HTTP_SEC_FETCH_SITE=same-origin"}),
       kSaved, true, FileAfter::Changed},
      {"a page read from another site",
       WithHeaders(Submit("EditSites", ""), {"HTTP_ORIGIN=null", "HTTP_HOST=admin.test"}),
       "<option value=\"shop.test\" selected>", false, FileAfter::Unchanged},
  };
}

// Adds nothing to HostileTest, which supplies UseConfig, Content and the paths of program and
// registry; it gives these tests their suite name.
class HostileRequests : public HostileTest {};

// A body announced longer than the longest kept is read to its end and
// answered with one line, 413; nothing is changed.
TEST_F(HostileRequests, BodiesOverTheLimitAreAnswered413) {
  const std::string demo = ReadWholeFile(CORVANE_DEMO_CONFIG);
  const std::string path = UseConfig(demo);
  // The first two rows announce far more than the 25 bytes they send, the last two really send too
  // much. One byte over is reckoned so: 25 for the fields, 6 for "&junk=" and kMostRequestBody -
  // 30 for the filler make kMostRequestBody + 1.
  const struct {
    const char* what;
    std::string body;
    const char* contentLength;  // null: the body's length
  } cases[] = {
      {"largest int length", kAddExisting, "2147483647"},
      {"length beyond any int", kAddExisting, "99999999999999999999999"},
      {"one byte over", kAddExisting + "&junk=" + std::string(kMostRequestBody - 30, 'x'), nullptr},
      {"megabytes over", kAddExisting + "&junk=" + kMegabytes + kMegabytes, nullptr},
  };
  for (const auto& c : cases) {
    const std::string length =
        c.contentLength != nullptr ? c.contentLength : std::to_string(c.body.size());
    // The program is run directly here, not through Content(), because the test looks at the exit
    // code, the bytes taken and the header lines, not just at the content cell.
    const CgiResult r = RunCgi(program_,
                               {"CORVANE_REGISTRY=" + registry_, "QUERY_STRING=Action=DoAddSite",
                                "CONTENT_LENGTH=" + length, "REQUEST_METHOD=POST"},
                               c.body);
    EXPECT_EQ(r.exitCode, 0) << c.what;
    // The whole body must have been taken although it is refused. A program that answered and quit
    // early would leave the sender with an unfinished write.
    EXPECT_EQ(r.bodySent, c.body.size()) << c.what;
    // The line breaks on both sides make sure that this is a complete header line and not part of
    // a longer one.
    EXPECT_NE(r.response.find("\nStatus: 413 Content Too Large\n"), std::string::npos)
        << c.what << ": " << r.response.substr(0, 500);
    // The empty line ends the headers, so the page has to begin right after it. Together with the
    // next check on the last 8 characters, "</html>" and its line break, this shows a page that is
    // whole.
    EXPECT_NE(r.response.find("\n\n<!DOCTYPE html>"), std::string::npos) << c.what;
    EXPECT_EQ(r.response.substr(r.response.size() - 8), "</html>\n") << c.what;
    // Compared inside EXPECT_TRUE so that a failure prints one line and not both files in full.
    EXPECT_TRUE(ReadWholeFile(path) == demo) << c.what << ": the file changed";
  }
}

// A form shorter than its announced length may name another entry than the
// one sent: "docs.test|8080/manual" cut to "docs.test". Nothing of it is
// taken.
TEST_F(HostileRequests, AFormShorterThanItsLengthChangesNothing) {
  // Both keys must exist. Were the cut form accepted, it would name a real site and remove the
  // wrong one, where a missing docs.test would merely be answered as unknown.
  const std::string file = WithSites({"docs.test", "docs.test|8080/manual"});
  const std::string path = UseConfig(file);
  // Decoded, this is docs.test|8080/manual. It is 33 bytes long and that length is announced, but
  // only the first 17, "SiteURL=docs.test", are sent.
  const std::string sent = "SiteURL=docs.test%7C8080%2Fmanual";
  const CgiResult r =
      RunCgi(program_,
             {"CORVANE_REGISTRY=" + registry_, "QUERY_STRING=Action=DoRemoveSite",
              "CONTENT_LENGTH=" + std::to_string(sent.size()), "REQUEST_METHOD=POST"},
             "SiteURL=docs.test");
  EXPECT_NE(r.response.find("The form arrived cut short (shorter than its announced length) - "
                            "nothing was changed. Send it again."),
            std::string::npos)
      << r.response;
  EXPECT_EQ(ReadWholeFile(path), file);
}

TEST_F(HostileRequests, EachGetsAPageAndLeavesTheFileAsItShould) {
  const std::string demo = ReadWholeFile(CORVANE_DEMO_CONFIG);
  // An empty string here would make the comparisons below meaningless, so the test stops at once.
  ASSERT_FALSE(demo.empty());
  for (const Case& c : Cases()) {
    // Set up again for every row, because some rows rewrite the file and DoConfig without fields
    // stores another path. Without this, later rows would start from what an earlier one left
    // behind.
    const std::string path = UseConfig(demo);
    std::string expected = c.content;
    // The registry page shows the path of this test's file.
    if (c.content == RegistryPage("")) expected = RegistryPage(path);
    const std::string content = Content(c.request, c.what);
    if (c.exact) {
      EXPECT_EQ(content, expected) << c.what;
    } else {
      // Shows the first 2000 characters of the content when the part is missing, enough to
      // recognize the page that came instead.
      EXPECT_NE(content.find(expected), std::string::npos) << c.what << ":\n"
                                                           << content.substr(0, 2000);
    }
    const std::string after = ReadWholeFile(path);
    // The file is checked whatever the answer said, so a refusal that wrote something all the same
    // is caught.
    if (c.file == FileAfter::Unchanged) {
      EXPECT_TRUE(after == demo) << c.what << ": the file changed";
    } else {
      EXPECT_NE(after, demo) << c.what;
      EXPECT_TRUE(ReadsWhole(path)) << c.what << ": the file written does not read whole";
    }
  }
}

// A refused DoConfig leaves the registry as it was, too.
TEST_F(HostileRequests, DoConfigFromAnotherSiteLeavesTheRegistry) {
  const std::string path = UseConfig(ReadWholeFile(CORVANE_DEMO_CONFIG));
  const std::string before = RegistryValue();
  // The path differs from the one in use, so a refusal that came after storing it would show in
  // the registry value.
  RawRequest request = Submit("DoConfig", "Config=/tmp/elsewhere.cfg");
  request.headers = {"HTTP_ORIGIN=https://evil.test", "HTTP_HOST=admin.test"};
  EXPECT_EQ(Content(request, "DoConfig"), kCrossSite);
  EXPECT_EQ(RegistryValue(), before);
  // Not loaded, the refusal is still said, after the error fragment.
  SetRegistryPath(PathOf("missing.cfg"));
  // Error 2 stands for a registered file that is missing. The fragment comes first and the refusal
  // follows it, so the sender learns of both.
  EXPECT_EQ(Content(request, "DoConfig unloaded"), ErrorFragment(2) + kCrossSite);
  // The stored value includes its closing zero byte. It is built with std::string(1, '\0') because
  // appending the literal "\0" would add nothing.
  EXPECT_EQ(RegistryValue(), PathOf("missing.cfg") + std::string(1, '\0'));
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
