#include "admin/page_parts.h"

#include "edit/host_names.h"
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
  ReleaseText(unicode);
}

bool IsTicked(const char* text) { return CompareNoCase(text, "ON") == 0; }

long long ReadWholeNumber(const char* text) {
  if (text == nullptr || text[0] == '\0') return -1;
  long long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || value > 100000000000000LL) return -1;
    value = value * 10 + (*p - '0');
  }
  return value;
}

}  // namespace corvane
