/*
 * Searches a list of sections for names holding a given text and keeps their positions, which
 * count from 1. A key with an "xn--" label is also tried in its Unicode form, so a search finds
 * the host under either spelling.
 */
#include "edit/site_finder.h"

#include "base/text_functions.h"
#include "config/section.h"
#include "edit/host_names.h"

namespace corvane {

namespace {

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ContainsNoCase(const char* text, const char* part) {
  if (part == nullptr || part[0] == '\0') return true;
  if (text == nullptr) return false;
  for (; *text != '\0'; ++text) {
    int i = 0;
    while (part[i] != '\0' && FoldCase(text[i]) == FoldCase(part[i])) ++i;
    if (part[i] == '\0') return true;
  }
  return false;
}

bool KeyHolds(const char* key, const char* find) {
  if (ContainsNoCase(key, find)) return true;
  if (!ContainsNoCase(key, "xn--")) return false;
  char* shown = UnicodeHostUrl(key);
  const bool holds = shown != nullptr && ContainsNoCase(shown, find);
  ReleaseText(shown);
  return holds;
}

SiteFinder::SiteFinder(Section& list, const char* find) {
  const int count = list.GetCount();
  for (int i = 1; i <= count; ++i) {
    Section& site = list.GetSectionAt(i);
    if (site.IsNull()) continue;
    ++sites_;
    if (!KeyHolds(site.GetName(), find)) continue;
    // Positions stop at the limit but matches_ counts on, so the two differ when matches were left
    // out.
    if (listed_ < kListedSitesLimit) slots_[listed_++] = i;
    ++matches_;
  }
}

}  // namespace corvane
