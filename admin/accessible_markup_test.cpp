// The markup that the pages carry for assistive technology and phones, on
// every kind of page as the tool writes it: the document names its kind and
// language and declares the viewport, a style block in the head lays it
// out for narrow screens, the frame's four regions are
// landmarks, the logo has a text, every text field and checkbox sits in a
// label of its own, the list box has a name, and every bold title is a
// heading. (The other tests compare the pages with this markup taken out;
// the browser suite runs axe-core over the same kinds of page.)
#include <string>
#include <vector>

#include "edit/testing/admin_test_harness.h"
#include "config/testing/config_files.h"

namespace corvane {
namespace testing_admin {
namespace {

using AccessibleMarkup = AdminTest;

const std::string kConfig = testing_files::General(testing_files::IntLine(1, "Disable", 1)) +
                            testing_files::SiteList(testing_files::Site(
                                "a.test", 0,
                                testing_files::MirrorWithoutResponding("m1.test|8080", 0, 5) +
                                    testing_files::MirrorWithoutResponding("m2.test", 1, 2)));

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

// The faults of one page's markup, one line each; empty when there are none.
std::string MarkupFaults(const std::string& response) {
  std::string faults;
  const auto fault = [&faults](const std::string& text) { faults += text + "\n"; };
  const std::size_t body = response.find("\n\n");
  const std::string page = body == std::string::npos ? response : response.substr(body + 2);

  if (!StartsWith(page, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n")) {
    fault("the page does not begin with the doctype");
  }
  for (const char* piece :
       {"<html lang=\"en\">\n",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n", "<style>\n",
        "</style>\n", "<img alt=\"Corvane\" src=", " role=\"banner\" ", " role=\"navigation\" ",
        " role=\"main\" ", " role=\"contentinfo\" "}) {
    if (Count(page, piece) != 1) fault(std::string("not once: ") + piece);
  }
  // The encoding first in the head, where a saved page keeps it.
  if (Count(page, "<head>\n<meta charset=\"utf-8\">\n") != 1) {
    fault("the charset is not the head's first line");
  }
  // The style for narrow screens, in the head.
  if (!(page.find("<head>\n") < page.find("<style>\n") &&
        page.find("</style>\n") < page.find("</head>\n"))) {
    fault("the style block is not in the head");
  }
  if (Count(page, "<TABLE role=\"presentation\" ") != Count(page, "<TABLE")) {
    fault("a layout table without role=\"presentation\"");
  }
  if (Count(page, "<select aria-label=\"") != Count(page, "<select")) {
    fault("a list box without aria-label");
  }
  // A bold title ends in a colon; each opens as a heading.
  if (Count(page, ":</b>") != Count(page, "<p><b role=\"heading\" aria-level=\"")) {
    fault("a bold title that is not a heading");
  }

  // Each text field and checkbox in a label of its own; labels not nested.
  bool inLabel = false;
  int controls = 0;
  for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    const std::string tag = page.substr(at, page.find('>', at) - at + 1);
    if (tag == "<label>") {
      if (inLabel) fault("a label inside a label");
      inLabel = true;
      controls = 0;
    } else if (tag == "</label>") {
      if (!inLabel) fault("a label closed that was not open");
      if (controls != 1) fault("a label around " + std::to_string(controls) + " controls");
      inLabel = false;
    } else if (StartsWith(tag, "<input type=\"text\" ") ||
               StartsWith(tag, "<input type=\"checkbox\" ")) {
      if (!inLabel) fault("no label: " + tag);
      ++controls;
    }
  }
  if (inLabel) fault("a label left open");
  return faults;
}

TEST_F(AccessibleMarkup, EveryKindOfPageCarriesIt) {
  UseConfig(kConfig);
  const struct {
    const char* what;
    const char* query;
    const char* body;
  } pages[] = {
      {"start page", "", ""},
      {"general options", "Action=General", ""},
      {"add site", "Action=AddSite", ""},
      {"edit sites", "Action=EditSites", ""},
      {"remove site", "Action=RemoveSite", ""},
      {"site settings, two mirrors", "Action=SiteSettings", "SiteURL=a.test"},
      {"site settings, no mirrors", "Action=SiteSettings", "SiteURL=none.test"},
      {"status message", "Action=DoAddSite", "SiteURL=&Port=80"},
  };
  // A request with a body is a POST.
  const auto written = [this](const char* query, const char* body) {
    Request request;
    request.query = query;
    request.body = body;
    return RunAsWritten(request);
  };
  for (const auto& page : pages) {
    EXPECT_EQ(MarkupFaults(written(page.query, page.body)), "") << page.what;
  }
  SetRegistryPath(PathOf("missing.cfg"));
  EXPECT_EQ(MarkupFaults(written("Action=General", "")), "") << "error fragment";
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
