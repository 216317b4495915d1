// The sites a list page shows. A short site list is shown whole; a long one
// (more than kListedSitesLimit sites) is searched: only the first
// kListedSitesLimit sites whose key holds the searched text (KeyHolds), letter case
// aside, are listed, in slot order, and the rest are counted, so that a page
// of tens of thousands of sites stays small enough for a browser.
#ifndef CORVANE_EDIT_SITE_FINDER_H_
#define CORVANE_EDIT_SITE_FINDER_H_

namespace corvane {

class Section;

constexpr int kListedSitesLimit = 200;

// True when `text` holds `part`, ASCII letters compared without regard to
// case; an empty or null `part` is in every text, and nothing is in a null
// text but the empty part.
bool ContainsNoCase(const char* text, const char* part);

// True when the site `key` holds `find` as ContainsNoCase tells, in its
// stored form or, for a host with labels in the ASCII form, in the
// Unicode form that the pages show: what the list shows can be found.
bool KeyHolds(const char* key, const char* find);

class SiteFinder {
 public:
  // Walks the slots of `list` once, taking the sites (sections) whose key
  // holds `find` (null for every site).
  SiteFinder(Section& list, const char* find);
  SiteFinder(const SiteFinder&) = delete;
  SiteFinder& operator=(const SiteFinder&) = delete;

  // True when the list holds more than kListedSitesLimit sites: the page
  // then offers the search and lists only what Listed() holds.
  bool IsSearched() const { return sites_ > kListedSitesLimit; }
  // How many sites are listed, and the slot index of the n-th (0-based).
  int ListedCount() const { return listed_; }
  int ListedSlot(int n) const { return slots_[n]; }
  // Sites that match but are not listed.
  int MoreMatches() const { return matches_ - listed_; }

 private:
  int sites_ = 0;
  int matches_ = 0;
  int listed_ = 0;
  int slots_[kListedSitesLimit] = {};
};

}  // namespace corvane

#endif  // CORVANE_EDIT_SITE_FINDER_H_
