// An inner node of the configuration tree: sections and value lists in
// ordered 1-based slots, names unique among them without regard to case.
// Lookups never answer null: a missing or wrong-kind child is answered by
// EmptySection() or EmptyValueList() (IsNull() non-zero). The root section
// is bound to its configuration file: its name is then the file's path and
// it can Load and Save itself.
#ifndef CORVANE_CONFIG_SECTION_H_
#define CORVANE_CONFIG_SECTION_H_

#include <cstddef>
#include <cstdint>

#include "config/entry_lines.h"
#include "config/group.h"
#include "config/value_list.h"

namespace corvane {

class Archive;
class Comparator;
class KeptSource;
class TextArchive;
struct SectionReadState;
enum class ReplaceProblem;

// Why a read passed over a line of the data.
enum class LineProblem {
  kNotUnderstood,  // neither blank, a comment nor a line of the format
  kBadName,        // a name or key the format cannot carry back
  kTooDeep,        // a section nested deeper than kMaxDepth
  kNameTaken,      // a section named like a value list beside it
  kNoEndLine,      // a section whose end line is missing (its begin line)
  kDuplicate,      // a value whose list already holds one of that key
  kBadNumber,      // a number that is not one, or does not fit its type
  kBrokenArray,    // a byte array cut short or holding other lines
  kZeroByte,       // a line holding a zero byte
  kLongLine,       // a line longer than the format's limit (kMaxLineLength)
  kNoMemory,       // memory ran out
};

// What a read passed over: how many lines in all, and where and why for
// the first few (line 0: the archive did not know the line's number).
struct ReadReport {
  static constexpr int kKept = 3;
  struct Entry {
    int line;
    LineProblem problem;
  };
  int count = 0;
  Entry first[kKept] = {};

  // Counts one line passed over, and keeps it while there is room.
  void Note(int line, LineProblem problem);
};

// Tag that selects the bound constructor, so that a path can never be taken
// for a plain section name: Section root(kBoundToFile, path, mode);
struct BoundToFile {
  explicit BoundToFile() = default;
};
inline constexpr BoundToFile kBoundToFile{};

class Section : public Group {
 public:
  // Deepest nesting of sections that is read or written, counted from the
  // root's children (1). Deeper nodes are skipped whole, so neither reading
  // nor writing nor destroying a tree can exhaust the stack.
  static constexpr int kMaxDepth = 100;

  // No name, no children, null flag set, not bound (a placeholder).
  Section();
  // That name, no children, not bound, mode 0.
  explicit Section(const char* name);
  // Bound to the file at `path` (kept as the name); `mode` is kept and
  // copied but not interpreted.
  Section(BoundToFile, const char* path, int mode);
  // Deep copy; bound and mode come along, so a copy saves to the same file.
  Section(const Section& source);

  // 258 gives a SectionHandle; other ids go to Group.
  InterfaceHandle* GetInterface(int id) override;
  ~Section() override;
  Section* Clone() const override;

  // Persistence through an archive or the bound file.
  // Reads lines up to this section's node end (or the end of the data),
  // adding what they hold; 0 for a null or closed archive, else 1.
  virtual int ReadFrom(Archive* archive);
  // Reads the bound file into the section (adding to what it holds); 1 when
  // the file was opened, 0 when not bound or not openable (anything but a
  // regular file, a link to one included, is not openable).
  virtual int Load();
  // Load, telling in `report` (when not null) what was passed over.
  int LoadReporting(ReadReport* report);
  // Writes the value lists, then the named subsections as nodes; 0 for a
  // null or closed archive, else 1.
  virtual int WriteTo(Archive* archive);
  // Replaces the bound file by the whole tree; 1 on success, 0 (old file
  // unchanged) when not bound or when anything fails.
  virtual int Save();
  // Save, telling in `problem` (when not null) why it failed, or kNone.
  int SaveReporting(ReplaceProblem* problem);

  // 1 when the last ReadFrom (or Load) took in everything its data held;
  // 0 when it passed over anything: a node too deep or whose section could
  // not be created, a missing end line or one naming another node, a line
  // that is neither blank, a comment, an empty string value nor understood,
  // a line holding a zero byte, an array cut short or holding other lines
  // than bytes, a value that could not be added. Saving such a tree would
  // lose what was passed over. 1 for a section that was never read.
  int IsReadWhole() const { return readWhole_; }

  // The lines the configuration file held for this section besides its
  // meaning (config/entry_lines.h), or null. A copy takes them along.
  const EntryLines* Lines() const { return lines_; }
  // Adds a copy of the `length` bytes at `bytes` (whole lines) to the
  // part; false when memory ran out and they are lost.
  bool AddLines(EntryLines::Part part, const char* bytes, std::size_t length);

  int IsBound() const { return bound_; }
  int GetMode() const { return mode_; }

  // Lookups by kind: the child in that slot / of that name when it is of
  // the kind asked for, else the placeholder of that kind.
  ValueList& GetValueListAt(int index) const;
  ValueList& GetValueList(const char* name) const;
  Section& GetSectionAt(int index) const;
  Section& GetSection(const char* name) const;

  // A new unbound section of this name holding clones of the children that
  // `comparator` accepts (every child when it is null); null when memory is
  // exhausted. Owned by the caller.
  Section* CopyFiltered(Comparator* comparator) const;

  // The first child value list whose typed getter equals the argument (a
  // list without a value of the kind compares with the getter's default);
  // texts compare without regard to case. EmptyValueList() when none.
  ValueList& FindValueListByInt64(std::int64_t v) const;
  ValueList& FindValueListByDouble(double v) const;
  ValueList& FindValueListByFloat(float v) const;
  ValueList& FindValueListByInt(int v) const;
  ValueList& FindValueListByString(const char* text) const;

  // The child of that kind and name, created when absent; null when a child
  // of the other kind holds the name or memory is exhausted. A null or
  // empty name matches nothing, so each call adds an unnamed child.
  ValueList* FindOrCreateValueList(const char* name);
  Section* FindOrCreateSection(const char* name);
  // The same, answering the section itself for chaining.
  Section& AddSection(const char* name);
  Section& AddValueList(const char* name);

  // Add a value named `key` to the list `listName` (created when absent).
  // 0 when the list cannot be found or created, else 1 (a keyed value whose
  // key the list already holds is still dropped).
  int AddBytes(const char* listName, const unsigned char* data, int length, const char* key);
  int AddInt64(const char* listName, std::int64_t v, const char* key);
  int AddDouble(const char* listName, double v, const char* key);
  int AddString(const char* listName, const char* text, const char* key);
  int AddFloat(const char* listName, float v, const char* key);
  int AddInt(const char* listName, int v, const char* key);

  // The list's typed set (change the first value of the kind or add one);
  // 1, or 0 when the list cannot be found or created.
  int SetBytes(const char* listName, const unsigned char* data, int length);
  int SetInt64(const char* listName, std::int64_t v);
  int SetDouble(const char* listName, double v);
  int SetString(const char* listName, const char* text);
  int SetFloat(const char* listName, float v);
  int SetInt(const char* listName, int v);

  // RemoveByName(name) is the node's: destroys the child of that name and
  // leaves its slot empty; the index, or 0.

 protected:
  // A subsection read from a configuration file may keep its lines until
  // its contents are looked at (config/kept_lines.h); this adds them.
  void BuildDeferred() override;

 private:
  template <typename Child>
  Child* FindOrCreateChild(const char* name);
  int ReadNested(Archive* archive, int depth, SectionReadState* state);
  int ReadReportingFrom(Archive* archive, ReadReport* report);
  // `text` is `archive` when it is the configuration file, which alone
  // takes lines as the file held them.
  int WriteNested(Archive* archive, TextArchive* text, int depth);
  void WriteChild(Section& child, Archive* archive, TextArchive* text, int depth);
  // Reads the contents of this new, empty subsection, standing `depth`
  // nodes deep, the way ReadNested does, or keeps them as their lines.
  int ReadOrKeep(Archive* archive, int depth, SectionReadState* state);
  static bool KeepBeginLines(Section* child, Archive* archive, int depth, SectionReadState* state);
  static bool KeepEndLine(Section* child, Archive* archive, int depth);
  // True when a value list stands in a slot after a subsection.
  bool ListAfterSection() const;

  int bound_;
  int mode_;
  int readWhole_ = 1;
  // The kept lines while the section is deferred, the mapped file that
  // holds them, and the depth they were read at, which their indentation
  // is for.
  const char* keptLines_ = nullptr;
  std::size_t keptLength_ = 0;
  KeptSource* keptSource_ = nullptr;
  int keptDepth_ = 0;
  // The file's lines end in CRLF (the root's, from its load): a save
  // writes them so.
  bool crlfLines_ = false;
  // The file holds a value list after a subsection of this section: a save
  // writes the children in their order instead of the lists first.
  bool mixedOrder_ = false;
  EntryLines* lines_ = nullptr;
};

// Handle of interface IidSection; every operation forwards to the target.
// RemoveByName, last in this interface's table, is the node handle's own
// operation and is inherited unchanged.
class SectionHandle : public GroupHandle {
 public:
  explicit SectionHandle(Section* target) : GroupHandle(target) {}

  virtual ValueList& GetValueListAt(int index) { return S()->GetValueListAt(index); }
  virtual ValueList& GetValueList(const char* name) { return S()->GetValueList(name); }
  virtual Section& GetSectionAt(int index) { return S()->GetSectionAt(index); }
  virtual Section& GetSection(const char* name) { return S()->GetSection(name); }
  virtual Section* CopyFiltered(Comparator* comparator) { return S()->CopyFiltered(comparator); }
  virtual ValueList& FindValueListByInt64(std::int64_t v) { return S()->FindValueListByInt64(v); }
  virtual ValueList& FindValueListByDouble(double v) { return S()->FindValueListByDouble(v); }
  virtual ValueList& FindValueListByFloat(float v) { return S()->FindValueListByFloat(v); }
  virtual ValueList& FindValueListByInt(int v) { return S()->FindValueListByInt(v); }
  virtual ValueList& FindValueListByString(const char* text) {
    return S()->FindValueListByString(text);
  }
  virtual ValueList* FindOrCreateValueList(const char* name) {
    return S()->FindOrCreateValueList(name);
  }
  virtual Section* FindOrCreateSection(const char* name) { return S()->FindOrCreateSection(name); }
  virtual Section& AddSection(const char* name) { return S()->AddSection(name); }
  virtual Section& AddValueList(const char* name) { return S()->AddValueList(name); }
  virtual int ReadFrom(Archive* archive) { return S()->ReadFrom(archive); }
  virtual int Load() { return S()->Load(); }
  virtual int WriteTo(Archive* archive) { return S()->WriteTo(archive); }
  virtual int Save() { return S()->Save(); }
  virtual int AddBytes(const char* listName, const unsigned char* data, int length,
                       const char* key) {
    return S()->AddBytes(listName, data, length, key);
  }
  virtual int AddInt64(const char* listName, std::int64_t v, const char* key) {
    return S()->AddInt64(listName, v, key);
  }
  virtual int AddDouble(const char* listName, double v, const char* key) {
    return S()->AddDouble(listName, v, key);
  }
  virtual int AddString(const char* listName, const char* text, const char* key) {
    return S()->AddString(listName, text, key);
  }
  virtual int AddFloat(const char* listName, float v, const char* key) {
    return S()->AddFloat(listName, v, key);
  }
  virtual int AddInt(const char* listName, int v, const char* key) {
    return S()->AddInt(listName, v, key);
  }
  virtual int SetBytes(const char* listName, const unsigned char* data, int length) {
    return S()->SetBytes(listName, data, length);
  }
  virtual int SetInt64(const char* listName, std::int64_t v) { return S()->SetInt64(listName, v); }
  virtual int SetDouble(const char* listName, double v) { return S()->SetDouble(listName, v); }
  virtual int SetString(const char* listName, const char* text) {
    return S()->SetString(listName, text);
  }
  virtual int SetFloat(const char* listName, float v) { return S()->SetFloat(listName, v); }
  virtual int SetInt(const char* listName, int v) { return S()->SetInt(listName, v); }

 private:
  Section* S() const { return static_cast<Section*>(Target()); }
};

}  // namespace corvane

#endif  // CORVANE_CONFIG_SECTION_H_
