/*
 * Holds the outcome of an edit as a code, a field and a message with up to three texts, and writes
 * it out as plain text or HTML.
 */
#include "edit/edit_result.h"

#include <cstdio>

#include "base/text_functions.h"
#include "request/output.h"

namespace corvane {

const char* EditCodeName(EditCode code) {
  for (const EditCodeRow& row : kEditCodeRows) {
    if (row.code == code) return row.name;
  }
  return "";
}

// The three texts are copied, cut to their room, but the message is kept as a pointer and must
// outlive the result.
EditResult::EditResult(EditCode code, const char* field, const char* message, const char* first,
                       const char* second, const char* third)
    : code_(code), field_(field), message_(message != nullptr ? message : "") {
  const char* texts[3] = {first, second, third};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(texts_[i], sizeof texts_[i], "%s", texts[i] != nullptr ? texts[i] : "");
  }
}

// The message is the format itself, so it may use at most three %s, filled in order; unused texts
// are ignored.
void EditResult::Format(bool html, char* out, std::size_t size) const {
  if (size == 0) return;
  if (!html) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(out, size, message_, texts_[0], texts_[1], texts_[2]);
    return;
  }
  // Only the texts are escaped, so markup in the message itself stays. A failed escape prints as
  // empty.
  char* escaped[3] = {HtmlEscapedText(texts_[0]), HtmlEscapedText(texts_[1]),
                      HtmlEscapedText(texts_[2])};
  std::snprintf(out, size, message_, escaped[0] ? escaped[0] : "", escaped[1] ? escaped[1] : "",
                escaped[2] ? escaped[2] : "");
#pragma GCC diagnostic pop
  for (char* text : escaped) ReleaseText(text);
}

}  // namespace corvane
