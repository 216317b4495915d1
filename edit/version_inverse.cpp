#include "edit/version_inverse.h"

#include <cstring>

#include "base/text_functions.h"
#include "config/schema_names.h"
#include "config/section.h"
#include "edit/schema.h"

namespace corvane {

namespace {

// Keys compare with ASCII letters folded, as the file's names do.
std::string Folded(const char* name) {
  std::string folded = name != nullptr ? name : "";
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// A site's key in the file's own form, folded: one text for either form.
std::string FileFormFolded(const std::string& key) {
  HeldText fileForm(FileKeyForm(key.c_str()));
  return Folded(fileForm.Get() != nullptr ? fileForm.Get() : key.c_str());
}

bool Holds(const std::set<std::string>& names, const char* name) {
  const std::string folded = Folded(name);
  for (const std::string& held : names) {
    if (Folded(held.c_str()) == folded) return true;
  }
  return false;
}

bool MeetIn(const std::set<std::string>& a, const std::set<std::string>& b) {
  for (const std::string& name : a) {
    if (Holds(b, name.c_str())) return true;
  }
  return false;
}

// The top-level entry a path ("SECTION/sub/...") lies in.
std::string TopOf(const char* path, const char* value) {
  if (path == nullptr || path[0] == '\0') return value != nullptr ? value : "";
  const char* slash = std::strchr(path, '/');
  return slash != nullptr ? std::string(path, static_cast<std::size_t>(slash - path))
                          : std::string(path);
}

// Moves the child in slot `from` to slot `to` (to <= from) of `node`,
// the children between moving one slot on.
void MoveBack(Section& node, int from, int to) {
  for (int i = from; i > to; --i) node.Swap(i - 1, i);
}

}  // namespace

void TouchedEntries::Take(const Change& change) {
  switch (change.subject) {
    case ChangeSubject::kGeneral: sections_.insert(kMainSection); break;
    case ChangeSubject::kOther: sections_.insert(TopOf(change.path, change.value)); break;
    case ChangeSubject::kSite:
      if (change.name != nullptr && change.name[0] != '\0') sites_.insert(change.name);
      if (change.oldName != nullptr && change.oldName[0] != '\0') sites_.insert(change.oldName);
      break;
    case ChangeSubject::kMirror:
      if (change.site != nullptr && change.site[0] != '\0') sites_.insert(change.site);
      break;
  }
}

bool TouchedEntries::Meets(const TouchedEntries& other) const {
  if (MeetIn(sections_, other.sections_)) return true;
  // A site re-added since under its other key form is the same site.
  std::set<std::string> theirs;
  for (const std::string& touched : other.sites_) theirs.insert(FileFormFolded(touched));
  for (const std::string& site : sites_) {
    if (theirs.count(FileFormFolded(site)) != 0) return true;
  }
  return false;
}

TouchedEntries TouchedBetween(const Section& before, const Section& after) {
  TouchedEntries touched;
  CompareTrees(before, after, &touched);
  return touched;
}

bool PutBackEntries(Section& current, const Section& before, const TouchedEntries& touched) {
  for (const std::string& name : touched.Sections()) {
    const int was = before.IndexOf(name.c_str());
    const int now = current.IndexOf(name.c_str());
    if (was == 0) {
      if (now != 0) current.RemoveAt(now);
      continue;
    }
    NamedObject* copy = before.GetAt(was)->Clone();
    if (copy == nullptr) return false;
    if (now != 0 ? current.ReplaceAt(now, copy) == 0 : current.Add(copy) == 0) {
      delete copy;
      return false;
    }
  }
  if (touched.Sites().empty()) return true;
  const Section& oldList = before.GetSection(kSiteListSection);
  Section* list = current.FindOrCreateSection(kSiteListSection);
  if (list == nullptr) return false;
  // The sites the change added go first, so that each site put back finds
  // its neighbour as it was.
  for (const std::string& key : touched.Sites()) {
    if (oldList.GetSection(key.c_str()).IsNull()) {
      const int now = list->IndexOf(key.c_str());
      if (now != 0) list->RemoveAt(now);
    }
  }
  const int count = oldList.GetCount();
  int previous = 0;  // the slot in `list` of the last site of `oldList` seen there
  for (int i = 1; i <= count; ++i) {
    const Section& site = oldList.GetSectionAt(i);
    if (site.IsNull()) continue;
    const int now = list->IndexOf(site.GetName());
    if (!Holds(touched.Sites(), site.GetName())) {
      if (now != 0) previous = now;
      continue;
    }
    Section* copy = site.Clone();
    if (copy == nullptr) return false;
    if (now != 0) {
      if (list->ReplaceAt(now, copy) == 0) {
        delete copy;
        return false;
      }
      previous = now;
      continue;
    }
    const int added = list->Add(copy);
    if (added == 0) {
      delete copy;
      return false;
    }
    MoveBack(*list, added, previous + 1);
    previous = previous + 1 <= added ? previous + 1 : added;
  }
  return true;
}

}  // namespace corvane
