/*
 * Keeps copies of the parts of a configuration that edits touch, so that a summary can compare two
 * small trees instead of two whole configurations. Start comes first, then a note for each site
 * before its edit, since a note copies the site as it stands at that moment. Before builds its
 * tree from the copies, After reads the same slots from the configuration as it is now. The record
 * owns its copies, and both trees belong to the caller.
 */
#include "edit/change_record.h"

#include <new>

#include "config/schema_names.h"
#include "config/section.h"

namespace corvane {

namespace {

// Adds `child` to `parent`, or deletes it when it cannot be added.
void Adopt(Section* parent, Section* child) {
  if (child != nullptr && parent->Add(child) == 0) delete child;
}

}  // namespace

ChangeRecord::~ChangeRecord() {
  delete main_;
  for (int i = 0; i < count_; ++i) delete slots_[i].before;
  delete[] slots_;
}

void ChangeRecord::Start(const Section& config) {
  // Frees the copies of an earlier run but keeps the slot array and its capacity for reuse.
  delete main_;
  main_ = nullptr;
  for (int i = 0; i < count_; ++i) delete slots_[i].before;
  count_ = 0;
  started_ = true;
  const Section& main = config.GetSection(kMainSection);
  if (!main.IsNull()) main_ = main.Clone();
  hadList_ = !config.GetSection(kSiteListSection).IsNull();
}

void ChangeRecord::NoteSlot(const Section& config, int slot) {
  if (slot <= 0) return;
  for (int i = 0; i < count_; ++i) {
    // The first note wins: a later one would copy a site already edited.
    if (slots_[i].slot == slot) return;
  }
  const Section& site = config.GetSection(kSiteListSection).GetSectionAt(slot);
  Insert(slot, site.IsNull() ? nullptr : site.Clone());
}

void ChangeRecord::NoteAdded(int slot) {
  if (slot <= 0) return;
  for (int i = 0; i < count_; ++i) {
    if (slots_[i].slot == slot) return;
  }
  Insert(slot, nullptr);
}

void ChangeRecord::NoteSite(const Section& config, const char* key) {
  const Section& list = config.GetSection(kSiteListSection);
  if (list.IsNull() || key == nullptr || key[0] == '\0') return;
  if (list.GetSection(key).IsNull()) return;
  NoteSlot(config, list.IndexOf(key));
}

// Takes over `before`, and deletes it when the array cannot grow; the slot then stays unnoted.
void ChangeRecord::Insert(int slot, Section* before) {
  if (count_ == capacity_) {
    const int capacity = capacity_ > 0 ? capacity_ * 2 : 4;
    Slot* grown = new (std::nothrow) Slot[capacity];
    if (grown == nullptr) {
      delete before;
      return;
    }
    for (int i = 0; i < count_; ++i) grown[i] = slots_[i];
    delete[] slots_;
    slots_ = grown;
    capacity_ = capacity;
  }
  // Larger slots move up one place: with 2, 5, 9 noted, 4 shifts 9 and 5 and lands at index 1.
  int at = count_;
  while (at > 0 && slots_[at - 1].slot > slot) {
    slots_[at] = slots_[at - 1];
    --at;
  }
  slots_[at] = Slot{slot, before};
  ++count_;
}

const char* ChangeRecord::KeyBefore(int i) const {
  if (i < 0 || i >= count_ || slots_[i].before == nullptr) return nullptr;
  // The name belongs to the kept copy, so it is good only until the next Start or the record's
  // end.
  return slots_[i].before->GetName();
}

const char* ChangeRecord::KeyNow(const Section& config, int i) const {
  if (i < 0 || i >= count_) return nullptr;
  const Section& site = config.GetSection(kSiteListSection).GetSectionAt(slots_[i].slot);
  return site.IsNull() ? nullptr : site.GetName();
}

Section* ChangeRecord::Before() const {
  Section* copy = new (std::nothrow) Section("");
  if (copy == nullptr) return nullptr;
  if (main_ != nullptr) Adopt(copy, main_->Clone());
  // Tells a configuration without a site list from one whose list was there but had no noted site,
  // which gets an empty list.
  if (!hadList_) return copy;
  Section* sites = new (std::nothrow) Section(kSiteListSection);
  if (sites == nullptr) return copy;
  for (int i = 0; i < count_; ++i) {
    if (slots_[i].before != nullptr) Adopt(sites, slots_[i].before->Clone());
  }
  Adopt(copy, sites);
  return copy;
}

Section* ChangeRecord::After(const Section& config) const {
  Section* copy = new (std::nothrow) Section("");
  if (copy == nullptr) return nullptr;
  const Section& main = config.GetSection(kMainSection);
  if (!main.IsNull()) Adopt(copy, main.Clone());
  const Section& list = config.GetSection(kSiteListSection);
  if (list.IsNull()) return copy;
  Section* sites = new (std::nothrow) Section(kSiteListSection);
  if (sites == nullptr) return copy;
  for (int i = 0; i < count_; ++i) {
    const Section& site = list.GetSectionAt(slots_[i].slot);
    if (!site.IsNull()) Adopt(sites, site.Clone());
  }
  Adopt(copy, sites);
  return copy;
}

}  // namespace corvane
