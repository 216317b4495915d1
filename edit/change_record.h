// What a change touched, for its summary: the general options and each site
// it names, kept as they were before the first edit touched them, and where
// those sites stand now. Sites keep their slot in the list across renames,
// and a removed site leaves its slot empty, so a slot names a site before
// and after.
#ifndef CORVANE_EDIT_CHANGE_RECORD_H_
#define CORVANE_EDIT_CHANGE_RECORD_H_

namespace corvane {

class Section;

class ChangeRecord {
 public:
  ChangeRecord() = default;
  ChangeRecord(const ChangeRecord&) = delete;
  ChangeRecord& operator=(const ChangeRecord&) = delete;
  ~ChangeRecord();

  // Starts over for `config`: keeps a copy of its general options.
  void Start(const Section& config);
  // Notes the site in `slot` of the site list (0: none), keeping a copy of
  // it as it is now when the slot is new to the record.
  void NoteSlot(const Section& config, int slot);
  // Notes `slot` as one where no site stood before the change (a site was
  // added there), unless it is noted already.
  void NoteAdded(int slot);
  // Notes the site named `key` exactly (the slot it stands in), if any.
  void NoteSite(const Section& config, const char* key);
  bool Started() const { return started_; }
  // The noted slots, in order: how many, the key the site of the `i`th
  // bore before the change (null: none stood there) and the one it bears
  // in `config` now (null: none stands there).
  int SlotCount() const { return count_; }
  const char* KeyBefore(int i) const;
  const char* KeyNow(const Section& config, int i) const;

  // New trees (null when memory runs out) of the general options and the
  // noted sites in slot order: as they were, and as `config` holds them now.
  Section* Before() const;
  Section* After(const Section& config) const;

 private:
  struct Slot {
    int slot;
    Section* before;  // null: no site stood there
  };
  // The slots in ascending order.
  void Insert(int slot, Section* before);

  bool started_ = false;
  // The configuration had a site list when the record started.
  bool hadList_ = false;
  Section* main_ = nullptr;
  Slot* slots_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
};

}  // namespace corvane

#endif  // CORVANE_EDIT_CHANGE_RECORD_H_
