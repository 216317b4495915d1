/*
 * Turns stored texts into a form that a UTF-8 page can show, and leads what the browser posts back
 * to the stored text or section. ShownText makes the escaped form; StandsForStored and ShownChild
 * make it again from the stored bytes and compare, so nothing is ever decoded from the posted
 * text.
 */
#include "edit/shown_text.h"

#include <cstring>

#include "base/escapes.h"
#include "base/text_functions.h"
#include "config/placeholders.h"
#include "config/section.h"
#include "edit/schema.h"
#include "request/output.h"

namespace corvane {

namespace {

// "\xHH" for one byte.
constexpr std::size_t kEscapeLength = 4;

}  // namespace

char* ShownText(const char* stored) {
  const char* text = stored != nullptr ? stored : "";
  if (IsUtf8(text)) return DuplicateText(text);
  // Room for the worst case, where each byte becomes four characters, and the terminator: four
  // bytes get 17.
  char* shown = AllocateText(std::strlen(text) * kEscapeLength + 1);
  if (shown == nullptr) return nullptr;
  char* out = shown;
  for (const char* p = text; *p != '\0';) {
    const std::size_t length = Utf8SequenceLength(p);
    if (length > 0) {
      std::memcpy(out, p, length);
      out += length;
      p += length;
      continue;
    }
    // The cast keeps bytes from 0x80 up from turning negative, which would index outside the digit
    // table.
    const unsigned char byte = static_cast<unsigned char>(*p++);
    *out++ = '\\';
    *out++ = 'x';
    *out++ = kHexDigits[byte >> 4];
    *out++ = kHexDigits[byte & 0xF];
  }
  *out = '\0';
  return shown;
}

void WriteShown(const char* stored) {
  if (IsUtf8(stored)) {
    WriteHtml(stored);
    return;
  }
  char* shown = ShownText(stored);
  WriteHtml(shown);
  ReleaseText(shown);
}

bool StandsForStored(const char* stored, const char* posted) {
  if (stored == nullptr || IsUtf8(stored)) return false;
  char* shown = ShownText(stored);
  const bool same = shown != nullptr && CompareExact(shown, posted) == 0;
  ReleaseText(shown);
  return same;
}

Section& ShownChild(const Section& parent, const char* posted) {
  Section& named = parent.GetSection(posted);
  if (!named.IsNull() || posted == nullptr) return named;
  // The filter reads both key forms as one entry.
  HeldText other(OtherKeyForm(posted));
  if (other.Get() != nullptr) {
    Section& twin = parent.GetSection(other.Get());
    if (!twin.IsNull()) return twin;
  }
  // Only a shown escape can stand for a name that is not UTF-8.
  if (std::strstr(posted, "\\x") == nullptr) return named;
  const int count = parent.GetCount();
  for (int i = 1; i <= count; ++i) {
    Section& child = parent.GetSectionAt(i);
    // A child with a UTF-8 name is shown unescaped, so the lookup by name above would have found
    // it.
    if (child.IsNull() || IsUtf8(child.GetName())) continue;
    char* shown = ShownText(child.GetName());
    // Letter case is ignored as in the lookup by name, so a posted "\xe9" also finds the byte
    // shown as "\xE9".
    const bool found = shown != nullptr && NamesEqual(shown, posted);
    ReleaseText(shown);
    if (found) return child;
  }
  return EmptySection();
}

}  // namespace corvane
