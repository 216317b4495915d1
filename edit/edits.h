// The typed changes of the configuration: each is a plain value that names
// what it changes and holds what was typed for it, and ApplyEdit checks it
// and makes it in the tree, or refuses it and changes nothing. The pages,
// the JSON API and corvanectl each fill these from their own input.
#ifndef CORVANE_EDIT_EDITS_H_
#define CORVANE_EDIT_EDITS_H_

#include <cstddef>

#include "edit/edit_result.h"

namespace corvane {

class ChangeRecord;
class Section;

enum class EditKind {
  kSetGeneral,
  kAddSite,
  kChangeSite,
  kRemoveSite,
  kAddMirror,
  kChangeMirror,
  kRemoveMirror,
  kRestore,
  kUndo,
};

// The action name under which an edit of `kind` is recorded in the
// history and the audit line when it is made alone: the name of the
// pages' submit that makes it.
const char* RecordedActionOf(EditKind kind);

// The general options as given; a path that stands for the stored one in
// its shown form (shown_text.h) keeps the stored bytes.
struct GeneralSpec {
  bool disabled = false;
  const char* logFile = "";
  const char* allDisabledPage = "";
};

// A site or mirror as typed: its URL (a host in another script becomes its
// ASCII form), its port (1 to 65535; anything else, 0 included, is refused)
// and its boxes. A mirror's weight is raised to 1 or lowered to 10.
struct EntrySpec {
  const char* url = "";
  int port = 80;
  bool disabled = false;
  int weight = 1;
};

// The most bytes of a key that an edit reports back.
constexpr int kEditKeyCapacity = 1024;

struct Edit {
  EditKind kind = EditKind::kSetGeneral;
  // The site that a change, a removal or any mirror edit is about, and the
  // mirror that a mirror's change or removal is about: keys as shown.
  const char* site = "";
  const char* mirror = "";
  GeneralSpec general;
  EntrySpec entry;
  // The version a restore brings back.
  long long version = -1;
  // Set by ApplyEdit when done: the key that the site, or the mirror, bears
  // now (added, renamed or kept).
  char key[kEditKeyCapacity] = {};
};

// The key of an added site carries its port at the very end
// ("host/path|port"), as the new-site form always has; a changed site and
// every mirror carry it in front of the path ("host|port/path").
// Checks `edit` against `config` and makes it there, noting in `record`
// the sites it touches before it touches them; a refusal changes nothing.
// A restore is not made here (EditSession makes it from the history).
EditResult ApplyEdit(Section& config, Edit& edit, ChangeRecord& record);

// The summary of `count` edits of the kinds `kinds` made as one version,
// into `out`: their number and how many of each kind, in the order of the
// kinds.
void CountedSummary(const EditKind* kinds, int count, char* out, std::size_t size);

}  // namespace corvane

#endif  // CORVANE_EDIT_EDITS_H_
