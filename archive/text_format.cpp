/*
 * Checks names, keys and texts against the length limits and forbidden characters of the
 * configuration format. Names must be present and non-empty, while a null or empty key or text
 * passes. The array checks build on the list, node and key checks, so a rule changed there changes
 * them too.
 */
#include "archive/text_format.h"

#include <cstring>

#include "base/text_functions.h"

namespace corvane {

namespace {

// True iff `text` has none of the characters of `forbidden`.
bool HoldsNoneOf(const char* text, const char* forbidden) {
  // strcspn stops at the first forbidden character or at the final zero, so only a text without
  // any lands on the zero.
  return text[std::strcspn(text, forbidden)] == '\0';
}

bool FitsName(const char* text) {
  std::size_t length = TextLength(text);
  return length >= 1 && length <= static_cast<std::size_t>(kMaxNameLength);
}

}  // namespace

bool IsValidNodeName(const char* name) {
  return name && FitsName(name) && name[0] != ' ' && name[0] != '\t' && HoldsNoneOf(name, ":;\r\n");
}

bool IsValidListName(const char* name) {
  return name && FitsName(name) && HoldsNoneOf(name, "=[\r\n");
}

bool IsValidArrayName(const char* name) { return IsValidListName(name) && IsValidNodeName(name); }

bool IsValidKey(const char* key) {
  if (!key) return true;
  return TextLength(key) <= static_cast<std::size_t>(kMaxNameLength) && HoldsNoneOf(key, "]=\r\n");
}

bool IsValidArrayKey(const char* key) { return IsValidKey(key) && (!key || HoldsNoneOf(key, ":")); }

bool IsValidStringText(const char* text) {
  if (!text) return true;
  return TextLength(text) <= static_cast<std::size_t>(kMaxTextLength) && HoldsNoneOf(text, "\r\n");
}

int NamePartLength(const char* name, const char* key) {
  std::size_t length = TextLength(name);
  if (key && *key) length += TextLength(key) + 2;
  // Clamped first, because a length above the int range would not survive the cast.
  return length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length);
}

}  // namespace corvane
