// Taking back one recorded change without the ones made after it: the
// entries it touched (the general options, any other section of the file
// by its name, each site by its key with its mirrors) go back to what they
// were before it, and everything else stays as it is now. Two changes
// meet when they touch an entry in common; such an undo is refused, since
// it would take back the later change too.
#ifndef CORVANE_EDIT_VERSION_INVERSE_H_
#define CORVANE_EDIT_VERSION_INVERSE_H_

#include <set>
#include <string>

#include "history/tree_difference.h"

namespace corvane {

class Section;

// The entries a difference touches, taken from CompareTrees.
class TouchedEntries : public ChangeSink {
 public:
  void Take(const Change& change) override;
  // True when both touch an entry in common.
  bool Meets(const TouchedEntries& other) const;
  bool Empty() const { return sections_.empty() && sites_.empty(); }

  // The top-level sections (and values) by name, and the sites by key, as
  // stored (letter case aside when looked up).
  const std::set<std::string>& Sections() const { return sections_; }
  const std::set<std::string>& Sites() const { return sites_; }

 private:
  std::set<std::string> sections_;
  std::set<std::string> sites_;
};

// The entries the change from `before` to `after` touches.
TouchedEntries TouchedBetween(const Section& before, const Section& after);

// Puts each entry `touched` names into `current` as `before` holds it:
// replaced in place, removed when `before` lacks it, or put back after the
// entry that came before it in `before`. False when memory runs out (then
// `current` may be changed in part and must not be saved).
bool PutBackEntries(Section& current, const Section& before, const TouchedEntries& touched);

}  // namespace corvane

#endif  // CORVANE_EDIT_VERSION_INVERSE_H_
