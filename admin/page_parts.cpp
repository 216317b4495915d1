#include "admin/page_parts.h"

#include <cstdint>

#include "base/decimal.h"

#include "edit/host_names.h"
#include "edit/host_scripts.h"
#include "edit/messages.h"
#include "base/text_functions.h"
#include "request/output.h"

namespace corvane {

void WriteSectionTitle(const char* title) {
  WriteText("<p><b role=\"heading\" aria-level=\"2\">");
  WriteText(title);
  WriteText("</b></p>\n");
}

void WriteDisableCheckbox(bool ticked, const char* indent, const char* after) {
  if (ticked) {
    WriteText(indent);
    WriteText("<label><input type=\"checkbox\" name=\"Disable\" value=\"ON\" checked>\n");
  } else {
    WriteText("\n");
    WriteText(indent);
    WriteText("<label><input type=\"checkbox\" name=\"Disable\" value=\"ON\">\n");
  }
  WriteText(after);
}

void WriteUnicodeHost(const char* key, bool inSpan) {
  char* unicode = UnicodeHostUrl(key);
  if (unicode == nullptr) return;
  WriteText(inSpan ? "<span> (" : " (");
  WriteHtml(unicode);
  WriteText(inSpan ? ")</span>" : ")");
  // On the site's own page, a warning beside a look-alike name.
  if (inSpan && MixesScripts(unicode)) {
    WriteText(" <strong>");
    WriteHtml(kMsgMixedScripts);
    WriteText("</strong>");
  }
  ReleaseText(unicode);
}

bool IsTicked(const char* text) { return CompareNoCase(text, "ON") == 0; }

namespace {

// Past this a page or version number reads as none: no history is that
// long. The pages have always taken a digit more than 10^14, no more.
constexpr std::uint64_t kMostAskedNumber = 1000000000000009;

}  // namespace

long long ReadWholeNumber(const char* text) {
  if (text == nullptr || text[0] == '\0') return -1;
  const DecimalRun number = ReadDecimal(text, kMostAskedNumber);
  if (*number.end != '\0' || number.over) return -1;
  return static_cast<long long>(number.value);
}

}  // namespace corvane
