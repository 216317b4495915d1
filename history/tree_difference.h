// The difference of two configuration trees in the filter's own terms:
// sites and mirrors added, removed and renamed, each value changed from old
// to new, and any other entry of the file (sections and values the tool
// does not edit) compared the same way. A site or mirror is taken as
// renamed when one disappears and another appears in the same place with
// the same mirrors under it; a rename that changes only the letter case is
// one too.
#ifndef CORVANE_HISTORY_TREE_DIFFERENCE_H_
#define CORVANE_HISTORY_TREE_DIFFERENCE_H_

#include <cstddef>

namespace corvane {

class Section;
class ValueList;

// What a change is about.
enum class ChangeSubject {
  kGeneral,  // the general options (values of "MAIN")
  kSite,     // a site of "REDIRLIST"
  kMirror,   // a mirror of a site
  kOther,    // any other section or value; `path` names it
};

enum class ChangeKind {
  kAdded,
  kRemoved,
  kRenamed,       // `oldName` became `name`
  kValueAdded,    // `value` appeared with `newText`
  kValueRemoved,  // `value` with `oldText` went
  kValueChanged,  // `value` went from `oldText` to `newText`
};

// One change. Texts are borrowed for the call that receives it; those that
// do not apply are empty.
struct Change {
  ChangeSubject subject;
  ChangeKind kind;
  const char* site;     // the site's key (its new one when renamed)
  const char* name;     // the mirror's key, or the site's for a site
  const char* oldName;  // kRenamed: the key before
  const char* path;     // kOther: the section path, parts joined by "/"
  const char* value;    // the value list's name
  const char* oldText;
  const char* newText;
  int mirrors;  // kAdded, kRemoved of a site: how many mirrors it holds
  // kRemoved of a site or a mirror: what went, in the filter's terms
  // ("enabled; mirror m1|8080: port 8080, weight 5, enabled"), so that a
  // removal can be read without the version before it.
  const char* contents;
};

class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  virtual void Take(const Change& change) = 0;
};

// Tells `sink` every change from `before` to `after` (roots of whole
// configurations), the general options first, then the sites in the order
// of `after` (the removed ones first), mirrors likewise within each site.
// Answers the number of changes.
long long CompareTrees(const Section& before, const Section& after, ChangeSink* sink);

// The text of a value list as the difference shows it: its values joined
// by ", ", each "key=" first when it has a key; numbers in decimal, byte
// arrays as hex. A new heap text (ReleaseText), or null when memory runs
// out.
char* ValueListText(const ValueList& list);

// True when a value's text starts with a number other than 0 (a switch
// that is on).
bool LeadingNumberIsSet(const char* text);

// Builds the one-line summary of a change: "site shop.test added; mirror
// m1.shop.test|8080 of shop.test: weight 5 to 3, disabled; general options:
// log file changed". Cut with "and N more" when it would not fit.
class SummarySink : public ChangeSink {
 public:
  static constexpr std::size_t kCapacity = 1000;

  SummarySink() = default;
  void Take(const Change& change) override;

  // The summary ("no change" when nothing was taken).
  const char* Text();
  // A removal of a site or a mirror was taken.
  bool RemovedAny() const { return removedAny_; }

 private:
  void Append(const char* text);
  void StartItem(const Change& change);

  char text_[kCapacity + 64] = {};
  std::size_t used_ = 0;
  // The entity whose values are being listed ("mirror m1 of shop.test").
  char subject_[600] = {};
  long long items_ = 0;
  long long untold_ = 0;
  bool removedAny_ = false;
  bool full_ = false;
};

}  // namespace corvane

#endif  // CORVANE_HISTORY_TREE_DIFFERENCE_H_
