/*
 * Compares two configuration trees and reports each difference as a Change to a sink, then words
 * such changes as a one-line summary. CompareTrees takes the general options first, then the
 * root's values and the other sections; CompareSections and CompareChildren call each other down
 * the tree, carrying a Place that says what the section at hand is. Changes pass through Emit,
 * which counts them and hands them on. SummarySink is one such sink: Take adds wording until its
 * buffer is full and then only counts, and Text gives the result.
 */
#include "history/tree_difference.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/placeholders.h"
#include "config/section.h"
#include "config/schema_names.h"
#include "config/value.h"
#include "config/value_list.h"
#include "base/text_functions.h"
#include "text/text_string.h"

namespace corvane {

namespace {

constexpr const char* kMain = kMainSection;
constexpr const char* kSiteList = kSiteListSection;

// Where in the tree a section stands, which decides what its values and
// subsections are.
enum class Level { kRoot, kGeneral, kSiteList, kSite, kMirror, kOther };

// The strings are borrowed. A path often points into a TextString local to the calling function,
// so a Place must not outlive that call.
struct Place {
  Level level;
  const char* site;  // kSite, kMirror
  const char* name;  // the section's own name
  const char* path;  // the section's path from the root ("" for the root)
};

struct Walk {
  ChangeSink* sink;
  long long count;
};

// Texts start as empty strings and not as null, so a sink can print fields that a kind of change
// leaves unset.
Change Blank(ChangeSubject subject, ChangeKind kind) {
  return Change{subject, kind, "", "", "", "", "", "", "", 0, ""};
}

ChangeSubject SubjectOf(Level level) {
  switch (level) {
    case Level::kGeneral: return ChangeSubject::kGeneral;
    case Level::kSite: return ChangeSubject::kSite;
    case Level::kMirror: return ChangeSubject::kMirror;
    default: return ChangeSubject::kOther;
  }
}

// The level of a child section of a section at `parent`.
Level ChildLevel(Level parent, const char* name) {
  // For example, a child of the site list is a site and a child of that site is a mirror, whatever
  // their names; names matter at the root only. Anything under a mirror or the general options is
  // kOther.
  switch (parent) {
    case Level::kRoot:
      if (NamesEqual(name, kMain)) return Level::kGeneral;
      if (NamesEqual(name, kSiteList)) return Level::kSiteList;
      return Level::kOther;
    case Level::kSiteList: return Level::kSite;
    case Level::kSite: return Level::kMirror;
    default: return Level::kOther;
  }
}

// Entries count from 1 and mix values with sections; GetSectionAt gives a null section for an
// entry that is not one, so GetCount alone would be too high.
int SectionChildren(const Section& section) {
  int count = 0;
  for (int i = 1; i <= section.GetCount(); ++i) {
    if (!section.GetSectionAt(i).IsNull()) ++count;
  }
  return count;
}

// The same section children by name (letter case aside), in any order.
bool SameChildNames(const Section& a, const Section& b) {
  // With equal counts, finding each name of `a` in `b` is enough, and no second pass from `b` is
  // needed as long as names don't repeat within a section.
  if (SectionChildren(a) != SectionChildren(b)) return false;
  for (int i = 1; i <= a.GetCount(); ++i) {
    const Section& child = a.GetSectionAt(i);
    if (!child.IsNull() && b.GetSection(child.GetName()).IsNull()) return false;
  }
  return true;
}

// `path` + "/" + `name` into `joined` (just `name` at the root).
const char* JoinPath(TextString* joined, const char* path, const char* name) {
  // `joined` must come in empty, since the text is appended. The result points into it and lasts
  // only as long as it does.
  joined->Append(path);
  if (path[0] != '\0') joined->Append("/");
  joined->Append(name);
  return joined->GetText() != nullptr ? joined->GetText() : "";
}

// Counts even without a sink, so a caller can ask just for the number of changes. The texts in
// `change` may be freed once Take returns; a sink must copy what it keeps.
void Emit(Walk* walk, const Change& change) {
  ++walk->count;
  if (walk->sink != nullptr) walk->sink->Take(change);
}

void CompareSections(const Section& before, const Section& after, const Place& place, Walk* walk);

// Two passes: the first over the old values finds those changed or removed, the second over the
// new ones finds those added. Lists are looked up by name, so a mere change of order is not
// reported. One Change is reused, which is why each pass sets the kind and both texts anew.
void CompareValues(const Section& before, const Section& after, const Place& place, Walk* walk) {
  Change change = Blank(SubjectOf(place.level), ChangeKind::kValueChanged);
  change.site = place.site;
  change.name = place.name;
  change.path = place.path;
  for (int i = 1; i <= before.GetCount(); ++i) {
    const ValueList& old = before.GetValueListAt(i);
    if (old.IsNull()) continue;
    const ValueList& now = after.GetValueList(old.GetName());
    char* oldText = ValueListText(old);
    char* newText = now.IsNull() ? nullptr : ValueListText(now);
    // The file keeps no empty text: an empty list and a missing one are
    // the same file.
    const bool same = now.IsNull() ? oldText != nullptr && oldText[0] == '\0'
                                   : CompareExact(oldText, newText) == 0;
    if (!same) {
      change.kind = now.IsNull() ? ChangeKind::kValueRemoved : ChangeKind::kValueChanged;
      change.value = old.GetName();
      change.oldText = oldText != nullptr ? oldText : "";
      change.newText = newText != nullptr ? newText : "";
      Emit(walk, change);
    }
    ReleaseText(oldText);
    ReleaseText(newText);
  }
  for (int i = 1; i <= after.GetCount(); ++i) {
    const ValueList& now = after.GetValueListAt(i);
    if (now.IsNull() || !before.GetValueList(now.GetName()).IsNull()) continue;
    char* newText = ValueListText(now);
    // The counterpart of the rule above: a list that appears with empty text is no change either.
    if (newText != nullptr && newText[0] == '\0') {
      ReleaseText(newText);
      continue;
    }
    change.kind = ChangeKind::kValueAdded;
    change.value = now.GetName();
    change.oldText = "";
    change.newText = newText != nullptr ? newText : "";
    Emit(walk, change);
    ReleaseText(newText);
  }
}

// One child section that is on one side only.
struct Unmatched {
  // Points into the compared tree; CompareChildren recognizes the entry by this address.
  const Section* section;
  int ordinal;  // place among the parent's section children
  bool paired;
};

// The section children of `side` that `other` lacks; a malloc array.
Unmatched* FindUnmatched(const Section& side, const Section& other, int* count) {
  *count = 0;
  Unmatched* found = nullptr;
  int capacity = 0;
  int ordinal = 0;
  for (int i = 1; i <= side.GetCount(); ++i) {
    const Section& child = side.GetSectionAt(i);
    if (child.IsNull()) continue;
    // Matched sections are counted too, so that places on both sides can be compared: from A, B, C
    // to A, X, C, both B and X get 2.
    ++ordinal;
    if (!other.GetSection(child.GetName()).IsNull()) continue;
    if (*count == capacity) {
      capacity = capacity == 0 ? 16 : capacity * 2;
      void* bigger = std::realloc(found, sizeof(Unmatched) * capacity);
      if (bigger == nullptr) break;
      found = static_cast<Unmatched*>(bigger);
    }
    found[(*count)++] = Unmatched{&child, ordinal, false};
  }
  return found;
}

// The site's name is set on entering a site and inherited below it, so a mirror's change can name
// its site.
Place ChildPlace(const Place& place, const Section& child, const char* path) {
  const Level level = ChildLevel(place.level, child.GetName());
  const char* site = level == Level::kSite ? child.GetName() : place.site;
  return Place{level, site, child.GetName(), path};
}

// "enabled" or "disabled", as a section's "Disable" value tells.
const char* StateOf(const Section& section) {
  // A value that is missing, empty or has no leading number reads as enabled.
  char* text = ValueListText(section.GetValueList("Disable"));
  const bool disabled = LeadingNumberIsSet(text);
  ReleaseText(text);
  return disabled ? "disabled" : "enabled";
}

// The port of a site or mirror key ("host|port/path"): the digits after
// "|", or 80 when the key names none.
void AppendPort(TextString* text, const char* key) {
  // "host|8080/x" has four digits after the bar and gives "port 8080"; "host|/x" and "host" give
  // "port 80".
  const char* bar = key != nullptr ? std::strchr(key, '|') : nullptr;
  std::size_t digits = 0;
  while (bar != nullptr && bar[1 + digits] >= '0' && bar[1 + digits] <= '9') ++digits;
  text->Append("port ");
  if (digits == 0) {
    text->Append("80");
    return;
  }
  char port[16];
  // At most 15 digits are copied, which with the terminating null fills the buffer.
  std::snprintf(port, sizeof port, "%.*s", static_cast<int>(digits < 15 ? digits : 15), bar + 1);
  text->Append(port);
}

// "port 8080, weight 5, enabled".
void AppendMirror(TextString* text, const Section& mirror) {
  AppendPort(text, mirror.GetName());
  text->Append(", weight ");
  char* weight = ValueListText(mirror.GetValueList("Weight"));
  text->Append(weight != nullptr && weight[0] != '\0' ? weight : "none");
  ReleaseText(weight);
  text->Append(", ");
  text->Append(StateOf(mirror));
}

// What a removed site or mirror held: a mirror as above; a site's own
// values ("enabled", any other "name value"), then each of its mirrors.
char* DescribeRemoved(const Section& section, Level level) {
  // The caller releases the result. It is null when memory ran out, and EmitWhole then sends the
  // change without contents.
  TextString text("");
  if (level == Level::kMirror) {
    AppendMirror(&text, section);
  } else {
    text.Append(StateOf(section));
    for (int i = 1; i <= section.GetCount(); ++i) {
      const ValueList& list = section.GetValueListAt(i);
      // The state was already written first, as "enabled" or "disabled".
      if (list.IsNull() || NamesEqual(list.GetName(), "Disable")) continue;
      char* value = ValueListText(list);
      text.Append(", ").Append(list.GetName()).Append(" ");
      text.Append(value != nullptr ? value : "");
      ReleaseText(value);
    }
    int mirrors = 0;
    for (int i = 1; i <= section.GetCount(); ++i) {
      const Section& mirror = section.GetSectionAt(i);
      if (mirror.IsNull()) continue;
      text.Append("; mirror ").Append(mirror.GetName()).Append(": ");
      AppendMirror(&text, mirror);
      ++mirrors;
    }
    if (mirrors == 0) text.Append("; no mirrors");
  }
  if (!text.IsOk()) return nullptr;
  return DuplicateText(text.GetText() != nullptr ? text.GetText() : "");
}

// A child section on one side only: added or removed whole.
void EmitWhole(const Place& place, const Section& child, ChangeKind kind, Walk* walk) {
  // Must stay alive until the change is emitted or the descent ends, as `inner` borrows its text.
  TextString path("");
  const Place inner = ChildPlace(place, child, JoinPath(&path, place.path, child.GetName()));
  // Comparing with an empty section makes each site and value a change of its own: a removed site
  // list with three sites gives three removed sites, not one removed section.
  if (inner.level == Level::kGeneral || inner.level == Level::kSiteList) {
    // The two sections of the file's layout: what they hold is the change.
    const Section& empty = EmptySection();
    CompareSections(kind == ChangeKind::kAdded ? empty : child,
                    kind == ChangeKind::kAdded ? child : empty, inner, walk);
    return;
  }
  Change change = Blank(SubjectOf(inner.level), kind);
  change.site = inner.site;
  change.name = child.GetName();
  change.path = inner.path;
  change.mirrors = inner.level == Level::kSite ? SectionChildren(child) : 0;
  char* contents = nullptr;
  // Only a removal carries contents, as the new tree no longer holds them.
  if (kind == ChangeKind::kRemoved &&
      (inner.level == Level::kSite || inner.level == Level::kMirror)) {
    contents = DescribeRemoved(child, inner.level);
  }
  if (contents != nullptr) change.contents = contents;
  Emit(walk, change);
  ReleaseText(contents);
}

// The rename is told first, and the descent then uses the new name and path, so changes further
// down are told under the new name.
void CompareRenamed(const Place& place, const Section& old, const Section& now, Walk* walk) {
  TextString path("");
  const Place inner = ChildPlace(place, now, JoinPath(&path, place.path, now.GetName()));
  Change change = Blank(SubjectOf(inner.level), ChangeKind::kRenamed);
  change.site = inner.site;
  change.name = now.GetName();
  change.oldName = old.GetName();
  change.path = inner.path;
  Emit(walk, change);
  CompareSections(old, now, inner, walk);
}

// Sections found on one side only are first paired up as renames. What stays unpaired is told as
// removed or added whole, and the rest is compared in depth. Removals come first, then everything
// else in the order of the new tree.
void CompareChildren(const Section& before, const Section& after, const Place& place, Walk* walk) {
  int removedCount = 0;
  int addedCount = 0;
  Unmatched* removed = FindUnmatched(before, after, &removedCount);
  Unmatched* added = FindUnmatched(after, before, &addedCount);
  // Pairs in the same place with the same children were renamed.
  for (int r = 0, a = 0; r < removedCount && a < addedCount;) {
    // Both lists rise by ordinal, so one pass suffices: the side that is behind moves on until the
    // places agree. If site B, second of the old tree, gives way to C, second of the new, and both
    // hold the same mirrors, they are paired as a rename.
    if (removed[r].ordinal < added[a].ordinal) {
      ++r;
    } else if (removed[r].ordinal > added[a].ordinal) {
      ++a;
    } else {
      // Sections of no known level are never paired; they are told as removed and added.
      if (ChildLevel(place.level, added[a].section->GetName()) != Level::kOther &&
          SameChildNames(*removed[r].section, *added[a].section)) {
        removed[r].paired = added[a].paired = true;
      }
      ++r;
      ++a;
    }
  }
  for (int r = 0; r < removedCount; ++r) {
    if (!removed[r].paired) EmitWhole(place, *removed[r].section, ChangeKind::kRemoved, walk);
  }
  int nextAdded = 0;
  int r = 0;
  for (int i = 1; i <= after.GetCount(); ++i) {
    const Section& now = after.GetSectionAt(i);
    if (now.IsNull()) continue;
    // `added` was filled in the order of `after`, so one cursor and a comparison of addresses find
    // the entry.
    if (nextAdded < addedCount && added[nextAdded].section == &now) {
      const Unmatched& entry = added[nextAdded++];
      if (!entry.paired) {
        EmitWhole(place, now, ChangeKind::kAdded, walk);
        continue;
      }
      while (r < removedCount && !(removed[r].paired && removed[r].ordinal == entry.ordinal)) ++r;
      // The partner has the same ordinal. As paired entries rise together on both sides, `r` never
      // has to go back.
      if (r < removedCount) CompareRenamed(place, *removed[r].section, now, walk);
      continue;
    }
    const Section& old = before.GetSection(now.GetName());
    // The lookup ignores letter case, so "Host|80" finds "host|80"; for a known level that
    // difference is told as a rename.
    if (CompareExact(old.GetName(), now.GetName()) != 0 &&
        ChildLevel(place.level, now.GetName()) != Level::kOther) {
      CompareRenamed(place, old, now, walk);
      continue;
    }
    // Fresh for each child, because JoinPath appends to what is there.
    TextString path("");
    CompareSections(old, now, ChildPlace(place, now, JoinPath(&path, place.path, now.GetName())),
                    walk);
  }
  std::free(removed);
  std::free(added);
}

void CompareSections(const Section& before, const Section& after, const Place& place, Walk* walk) {
  CompareValues(before, after, place, walk);
  CompareChildren(before, after, place, walk);
}

void AppendValueText(TextString* text, const Value& value) {
  // Holds the longest number written here: an Int64 takes up to 20 characters, and %.17g up to 24.
  char number[64];
  switch (value.GetKind()) {
    case ValueKind::Int: std::snprintf(number, sizeof number, "%d", value.GetInt()); break;
    case ValueKind::Int64:
      std::snprintf(number, sizeof number, "%" PRId64, value.GetInt64());
      break;
    case ValueKind::Float:
      // Nine significant digits tell any two floats apart, and the 17 used for a double do the
      // same, so a small change in a value still shows in its text.
      std::snprintf(number, sizeof number, "%.9g", static_cast<double>(value.GetFloat()));
      break;
    case ValueKind::Double: std::snprintf(number, sizeof number, "%.17g", value.GetDouble()); break;
    case ValueKind::String: text->Append(value.GetString()); return;
    case ValueKind::Bytes: {
      // Two bytes 0x0A and 0xFF become "0A FF". They go straight into `text`, as a long run would
      // not fit in `number`.
      const unsigned char* bytes = value.GetBytes();
      for (int i = 0; bytes != nullptr && i < value.GetBytesLength(); ++i) {
        std::snprintf(number, sizeof number, "%s%02X", i > 0 ? " " : "", bytes[i]);
        text->Append(number);
      }
      return;
    }
    default: return;
  }
  text->Append(number);
}

}  // namespace

long long CompareTrees(const Section& before, const Section& after, ChangeSink* sink) {
  Walk walk{sink, 0};
  const Place root{Level::kRoot, "", "", ""};
  // The general options first: they concern the whole filter.
  const Section& oldMain = before.GetSection(kMain);
  const Section& newMain = after.GetSection(kMain);
  const Place general{Level::kGeneral, "", kMain, kMain};
  CompareSections(oldMain, newMain, general, &walk);
  // Only the root's own values; its sections are handled by the loops below.
  CompareValues(before, after, root, &walk);
  // The rest, with "MAIN" left out: compared above.
  for (int i = 1; i <= before.GetCount(); ++i) {
    // This pass tells removals and changes inside sections found in both trees, so the next one
    // has only additions left. Root sections are not paired as renames.
    const Section& old = before.GetSectionAt(i);
    if (old.IsNull() || NamesEqual(old.GetName(), kMain)) continue;
    const Section& now = after.GetSection(old.GetName());
    if (now.IsNull()) {
      EmitWhole(root, old, ChangeKind::kRemoved, &walk);
    } else {
      // At the root the path is just the name, so no joined text has to be kept.
      CompareSections(old, now, ChildPlace(root, now, now.GetName()), &walk);
    }
  }
  for (int i = 1; i <= after.GetCount(); ++i) {
    const Section& now = after.GetSectionAt(i);
    if (now.IsNull() || NamesEqual(now.GetName(), kMain)) continue;
    if (before.GetSection(now.GetName()).IsNull()) EmitWhole(root, now, ChangeKind::kAdded, &walk);
  }
  return walk.count;
}

// Values are joined by commas, with a name in front where there is one: a value 5 named x and an
// unnamed 7 give "x=5, 7". The caller frees the result with ReleaseText; null means that memory
// ran out, while a list without values gives an empty text.
char* ValueListText(const ValueList& list) {
  TextString text("");
  for (int i = 1; i <= list.GetCount(); ++i) {
    const Value& value = list.GetValue(i);
    if (value.IsEmpty()) continue;
    // Looks at the text so far and not at the index, so skipped empty values leave no stray comma.
    if (text.GetText() != nullptr && text.GetText()[0] != '\0') text.Append(", ");
    if (value.GetName() != nullptr && value.GetName()[0] != '\0') {
      text.Append(value.GetName());
      text.Append("=");
    }
    AppendValueText(&text, value);
  }
  if (!text.IsOk()) return nullptr;
  return DuplicateText(text.GetText() != nullptr ? text.GetText() : "");
}

namespace {

// How the summary words a value: the filter's own switches and numbers in
// words, anything else by name.
void DescribeValue(const Change& change, char* out, std::size_t size) {
  // The order of the tests matters: the disable switch is handled before the kinds, so that
  // removing it reads "enabled" and not as a removed value.
  const char* value = change.value;
  if (NamesEqual(value, kDisableList)) {
    const bool on = change.kind != ChangeKind::kValueRemoved && LeadingNumberIsSet(change.newText);
    std::snprintf(out, size, "%s", on ? "disabled" : "enabled");
  } else if (change.subject == ChangeSubject::kGeneral && NamesEqual(value, kLogList)) {
    std::snprintf(out, size, "log file changed");
  } else if (change.subject == ChangeSubject::kGeneral && NamesEqual(value, kAllDisabledList)) {
    std::snprintf(out, size, "page for all mirrors disabled changed");
  } else if (change.kind == ChangeKind::kValueAdded) {
    std::snprintf(out, size, "%s %s added", NamesEqual(value, kWeightList) ? "weight" : value,
                  change.newText);
  } else if (change.kind == ChangeKind::kValueRemoved) {
    std::snprintf(out, size, "%s removed", value);
  } else {
    // A weight going from 5 to 3 gives "weight 5 to 3".
    const char* shown = NamesEqual(value, kWeightList)       ? "weight"
                        : NamesEqual(value, kRespondingList) ? "responding"
                                                             : value;
    std::snprintf(out, size, "%s %s to %s", shown, change.oldText, change.newText);
  }
}

bool IsOfValue(const Change& change) {
  return change.kind == ChangeKind::kValueAdded || change.kind == ChangeKind::kValueRemoved ||
         change.kind == ChangeKind::kValueChanged;
}

// What a change is about, in the file's terms: "general options",
// "site s", "mirror m of s", or the section's path.
void DescribeSubject(const Change& change, char* out, std::size_t size) {
  switch (change.subject) {
    case ChangeSubject::kGeneral: std::snprintf(out, size, "general options"); break;
    case ChangeSubject::kSite: std::snprintf(out, size, "site %s", change.name); break;
    case ChangeSubject::kMirror:
      std::snprintf(out, size, "mirror %s of %s", change.name, change.site);
      break;
    case ChangeSubject::kOther: std::snprintf(out, size, "%s", change.path); break;
  }
}

// A change of a whole entry (added, removed, renamed) of `subject`.
void DescribeEntryChange(const Change& change, const char* subject, char* out, std::size_t size) {
  // `subject` is not used for a rename, since it carries the new name only and the old one must
  // come first.
  if (change.kind == ChangeKind::kRenamed) {
    if (change.subject == ChangeSubject::kMirror) {
      std::snprintf(out, size, "mirror %s of %s renamed to %s", change.oldName, change.site,
                    change.name);
    } else {
      std::snprintf(out, size, "%s %s renamed to %s",
                    change.subject == ChangeSubject::kSite ? "site" : "section", change.oldName,
                    change.subject == ChangeSubject::kSite ? change.name : change.path);
    }
    return;
  }
  const bool added = change.kind == ChangeKind::kAdded;
  // Gives "site s added with 3 mirrors" or "site s removed with its 1 mirror".
  if (change.subject == ChangeSubject::kSite && change.mirrors > 0) {
    std::snprintf(out, size, "%s %s with %s%d mirror%s", subject, added ? "added" : "removed",
                  added ? "" : "its ", change.mirrors, change.mirrors == 1 ? "" : "s");
  } else {
    std::snprintf(out, size, "%s%s %s", change.subject == ChangeSubject::kOther ? "section " : "",
                  subject, added ? "added" : "removed");
  }
}

}  // namespace

bool LeadingNumberIsSet(const char* text) {
  // Only the number at the start counts: "1, 0" is set, while "0", an empty text and "yes" are
  // not.
  return text != nullptr && std::strtol(text, nullptr, 10) != 0;
}

// Does not check for room itself; Take must have compared the length with kCapacity before.
void SummarySink::Append(const char* text) {
  const std::size_t length = TextLength(text);
  std::memcpy(text_ + used_, text, length);
  used_ += length;
  text_[used_] = '\0';
}

void SummarySink::Take(const Change& change) {
  char item[kCapacity];
  // Has the size of `subject_`, so a long subject is cut at the same place in both and still
  // compares equal.
  char subject[sizeof subject_];
  subject[0] = '\0';
  const bool ofValue = IsOfValue(change);
  // Noted before the check for room, so a removal counts even when its wording no longer fits.
  if ((change.kind == ChangeKind::kRemoved) &&
      (change.subject == ChangeSubject::kSite || change.subject == ChangeSubject::kMirror)) {
    removedAny_ = true;
  }
  DescribeSubject(change, subject, sizeof subject);
  if (ofValue) {
    DescribeValue(change, item, sizeof item);
  } else {
    DescribeEntryChange(change, subject, item, sizeof item);
  }
  // Values of the same entry go together: "mirror m of s: weight 5 to 3, disabled".
  const bool sameSubject = ofValue && std::strcmp(subject, subject_) == 0;
  // Reserves for the separators: 2 for ", " or 4 for "; " and ": " together. This may be more than
  // is written, as the first item needs no "; " and a whole entry's item already contains its
  // subject.
  const std::size_t needed = TextLength(item) + (sameSubject ? 2 : TextLength(subject) + 4);
  // Once one change didn't fit, later ones are only counted, even short ones. The text thus stays
  // an unbroken run from the first change, and the number at the end covers all that follow.
  if (full_ || used_ + needed > kCapacity) {
    full_ = true;
    ++untold_;
    return;
  }
  if (sameSubject) {
    Append(", ");
  } else {
    if (items_ > 0) Append("; ");
    if (ofValue) {
      Append(subject);
      Append(": ");
    }
  }
  Append(item);
  ++items_;
  // Cleared after a whole entry's change, so a value told next names its subject again.
  std::snprintf(subject_, sizeof subject_, "%s", ofValue ? subject : "");
}

const char* SummarySink::Text() {
  if (items_ == 0 && untold_ == 0) return "no change";
  if (untold_ > 0) {
    // Written past `used_` without moving it, so a second call overwrites the same ending instead
    // of adding another.
    std::snprintf(text_ + used_, sizeof text_ - used_, "; and %lld more change%s", untold_,
                  untold_ == 1 ? "" : "s");
  }
  return text_;
}

}  // namespace corvane
