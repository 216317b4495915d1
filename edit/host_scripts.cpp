#include "edit/host_scripts.h"

#include <cstddef>
#include <cstdint>

#include "base/text_functions.h"
#include "edit/host_names.h"

namespace corvane {

namespace {

enum Script : int {
  kCommon = 0,  // belongs to every script: digits, hyphens, marks
  kLatin,
  kGreek,
  kCyrillic,
  kArmenian,
  kHebrew,
  kArabic,
  kGeorgian,
  kThai,
  kEastAsian,  // Han, Hiragana, Katakana, Bopomofo, Hangul
  kFirstOther,
};

// One row a range of code points and its script; a code point in no row
// takes a script of its own block of 128.
constexpr struct {
  std::uint32_t first;
  std::uint32_t last;
  Script script;
} kScriptRanges[] = {
    {'0', '9', kCommon},          {'-', '-', kCommon},
    {'A', 'Z', kLatin},           {'a', 'z', kLatin},
    {0x00C0, 0x024F, kLatin},     {0x0300, 0x036F, kCommon},
    {0x0370, 0x03FF, kGreek},     {0x0400, 0x052F, kCyrillic},
    {0x0530, 0x058F, kArmenian},  {0x0590, 0x05FF, kHebrew},
    {0x0600, 0x06FF, kArabic},    {0x0750, 0x077F, kArabic},
    {0x08A0, 0x08FF, kArabic},    {0x0E00, 0x0E7F, kThai},
    {0x10A0, 0x10FF, kGeorgian},  {0x1100, 0x11FF, kEastAsian},
    {0x1AB0, 0x1AFF, kCommon},    {0x1C80, 0x1C8F, kCyrillic},
    {0x1DC0, 0x1DFF, kCommon},    {0x1E00, 0x1EFF, kLatin},
    {0x1F00, 0x1FFF, kGreek},     {0x2DE0, 0x2DFF, kCyrillic},
    {0x3040, 0x30FF, kEastAsian}, {0x3100, 0x312F, kEastAsian},
    {0x3130, 0x318F, kEastAsian}, {0x3400, 0x4DBF, kEastAsian},
    {0x4E00, 0x9FFF, kEastAsian}, {0xA640, 0xA69F, kCyrillic},
    {0xAC00, 0xD7AF, kEastAsian}, {0xF900, 0xFAFF, kEastAsian},
    {0xFE20, 0xFE2F, kCommon},    {0x20000, 0x3FFFF, kEastAsian},
};

int ScriptOf(std::uint32_t code) {
  for (const auto& range : kScriptRanges) {
    if (code >= range.first && code <= range.last) return range.script;
  }
  return kFirstOther + static_cast<int>(code >> 7);
}

// The code point at `*at`, which moves past it; a byte that begins no
// well-formed sequence is a script of its own (no valid name holds one).
std::uint32_t NextCodePoint(const unsigned char** at) {
  const unsigned char* p = *at;
  const unsigned char lead = p[0];
  int length = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
  std::uint32_t code = length == 1   ? lead
                       : length == 2 ? lead & 0x1Fu
                       : length == 3 ? lead & 0x0Fu
                                     : lead & 0x07u;
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      length = 0;
      break;
    }
    code = (code << 6) | (p[i] & 0x3Fu);
  }
  if (length == 0) {
    *at = p + 1;
    return 0xFFFFFFFFu;
  }
  *at = p + length;
  return code;
}

}  // namespace

bool MixesScripts(const char* url) {
  if (url == nullptr) return false;
  const unsigned char* at = reinterpret_cast<const unsigned char*>(url);
  // The host ends at the port or the path.
  bool latin = false, eastAsian = false;
  int other = -1;
  int kinds = 0;
  const auto endLabel = [&]() {
    kinds = (latin ? 1 : 0) + (eastAsian ? 1 : 0) + (other >= 0 ? 1 : 0);
    const bool mixed = kinds > 1 && !(kinds == 2 && latin && eastAsian);
    latin = eastAsian = false;
    other = -1;
    return mixed;
  };
  while (*at != '\0' && *at != '|' && *at != '/' && *at != ':') {
    if (*at == '.') {
      ++at;
      if (endLabel()) return true;
      continue;
    }
    const int script = ScriptOf(NextCodePoint(&at));
    if (script == kCommon) continue;
    if (script == kLatin) {
      latin = true;
    } else if (script == kEastAsian) {
      eastAsian = true;
    } else if (other < 0) {
      other = script;
    } else if (other != script) {
      return true;
    }
  }
  return endLabel();
}

bool KeyMixesScripts(const char* key) {
  char* unicode = UnicodeHostUrl(key);
  const bool mixed = unicode != nullptr && MixesScripts(unicode);
  ReleaseText(unicode);
  return mixed;
}

}  // namespace corvane
