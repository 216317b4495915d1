// A version as the file's text: the whole file as the version left it, and
// the change as lines of the file under the version page's table, with the
// way to the versions before and after.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "admin/admin_application.h"
#include "edit/messages.h"
#include "admin/page_parts.h"
#include "edit/shown_text.h"
#include "base/text_functions.h"
#include "history/line_difference.h"
#include "history/version_store.h"
#include "request/output.h"
#include "request/request_param.h"

namespace corvane {

namespace {

// Lines of context around each change, as a unified difference has them.
constexpr int kContextLines = 3;
// A page shows at most this many lines of the difference.
constexpr long kMostLinesShown = 2000;

// The difference as the lines of a <pre> block, each HTML-escaped.
class PreformattedLines : public LineDifferenceSink {
 public:
  ~PreformattedLines() override { std::free(line_); }

  void Hunk(long oldFirst, long oldCount, long newFirst, long newCount) override {
    if (Full()) return;
    WriteFormat("@@ -%ld,%ld +%ld,%ld @@\n", oldFirst, oldCount, newFirst, newCount);
  }
  void Line(char mark, const char* text, std::size_t length) override {
    if (Full()) return;
    if (length + 2 > room_) {
      char* grown = static_cast<char*>(std::realloc(line_, length + 2));
      if (grown == nullptr) return;
      line_ = grown;
      room_ = length + 2;
    }
    line_[0] = mark;
    CopyBytes(line_ + 1, text, length);
    line_[length + 1] = '\0';
    WriteShown(line_);
    WriteText("\n");
  }
  long Untold() const { return shown_ > kMostLinesShown ? shown_ - kMostLinesShown : 0; }

 private:
  bool Full() { return ++shown_ > kMostLinesShown; }

  char* line_ = nullptr;
  std::size_t room_ = 0;
  long shown_ = 0;
};

}  // namespace

void AdminApplication::ShowHistoryFile(RequestParamList& query) {
  const char* asked = query.GetParam("Version").GetText();
  const long long number = ReadWholeNumber(asked);
  VersionContent content;
  if (session_.History() == nullptr || !session_.History()->IsOn()) {
    WriteFormat("%s\n", kMsgHistoryOff);
    return;
  }
  if (number < 0 || !session_.History()->ReadContent(number, &content)) {
    // Plain text: the number is shown as it was asked. A damaged version
    // is never served.
    WriteFormat(session_.History()->IsDamaged(number) ? kMsgVersionDamaged : kMsgNoSuchVersion,
                asked);
    WriteText("\n");
    return;
  }
  WriteBytes(content.Data(), content.Size());
}

void AdminApplication::WriteVersionLines(long long number) {
  const long long before = session_.History()->Before(number);
  WriteSectionTitle("Changes as lines of the file:");
  VersionContent oldContent;
  VersionContent newContent;
  if ((before >= 0 && !session_.History()->ReadContent(before, &oldContent)) ||
      !session_.History()->ReadContent(number, &newContent)) {
    WriteText("<p>This version could not be read.</p>\n");
  } else {
    WriteText("<pre>\n");
    if (before >= 0) {
      WriteFormat("--- version %lld\n", before);
    } else {
      WriteText("--- (no file)\n");
    }
    WriteFormat("+++ version %lld\n", number);
    PreformattedLines lines;
    const long changed = CompareLines(
        reinterpret_cast<const char*>(oldContent.Data()), oldContent.Size(),
        reinterpret_cast<const char*>(newContent.Data()), newContent.Size(), kContextLines, &lines);
    WriteText("</pre>\n");
    if (changed == 0) WriteText("<p>No line of the file changed.</p>\n");
    if (changed < 0) WriteText("<p>The lines could not be compared.</p>\n");
    if (lines.Untold() > 0) {
      WriteFormat("<p>%ld more lines of the difference are not shown.</p>\n", lines.Untold());
    }
  }
  // The versions before and after this one.
  const long long after = session_.History()->After(number);
  if (before < 0 && after < 0) return;
  WriteText("<p>");
  if (before >= 0) {
    WriteText("<a href=\"");
    WriteActionLinkWith("HistoryVersion", "Version=%lld", before);
    WriteFormat("\">Previous version (%lld)</a>", before);
  }
  if (after >= 0) {
    if (before >= 0) WriteText(" | ");
    WriteText("<a href=\"");
    WriteActionLinkWith("HistoryVersion", "Version=%lld", after);
    WriteFormat("\">Next version (%lld)</a>", after);
  }
  WriteText("</p>\n");
}

}  // namespace corvane
