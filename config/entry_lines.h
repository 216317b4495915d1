// The configuration file is the administrator's: the lines in it that hold
// no setting (comments and blank lines), and the forms of its lines that
// the writer would have written otherwise, stay with the entry they belong
// to, so that a save writes back what the file held, changed only where
// the tool changed something.
//
// A comment line (its first character other than spaces and tabs is ";")
// or a blank line belongs to the entry that follows it on its level, a
// value line or a section; when none follows before the section ends, to
// the end of that section (for the root, the end of the file). An entry
// that moves or is renamed takes its lines along; an entry removed takes
// them with it.
//
// An entry's own line (a section's begin and end lines) is kept only when
// it is not what the writer would write there, and is written back only
// while it still reads as the entry: a value whose kind, datum, list name
// or key changed, or a section whose name changed, is written in the
// writer's form.
#ifndef CORVANE_CONFIG_ENTRY_LINES_H_
#define CORVANE_CONFIG_ENTRY_LINES_H_

#include <cstddef>
#include <cstdint>
#include <new>

namespace corvane {

class EntryLines {
 public:
  enum Part {
    kLead,  // comment and blank lines before the entry
    kOwn,   // the entry's line (a section's begin line) as the file held it
    kEnd,   // a section's end line as the file held it
    kTail,  // a section's comment and blank lines after its last entry
    kParts,
  };

  EntryLines() = default;
  ~EntryLines();
  EntryLines(const EntryLines&) = delete;
  EntryLines& operator=(const EntryLines&) = delete;
  // A file with a note before each of tens of thousands of sites has as
  // many of these, and nearly as many short texts: both come from the
  // object pool.
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* piece) noexcept;

  // A copy of `source`; null for a null source or when memory runs out.
  static EntryLines* CopyOf(const EntryLines* source);

  // The part's text (whole lines, each ending in a line feed but perhaps
  // the file's last), or null.
  const char* Get(Part part) const { return text_[part]; }
  // Adds a copy of the `length` bytes at `bytes` to the part (after what
  // it holds); false (the part unchanged) when memory runs out.
  bool Add(Part part, const char* bytes, std::size_t length);
  bool IsEmpty() const;

  // A value's kind and datum (its 64 bits) when its line was read: its own
  // line stands for it only as long as both are unchanged.
  int readKind = 0;
  std::int64_t readBits = 0;

 private:
  char* text_[kParts] = {};
};

// The lines of a level gathered while it is read, until the entry they
// belong to is known.
class LineGatherer {
 public:
  LineGatherer() = default;
  ~LineGatherer();
  LineGatherer(const LineGatherer&) = delete;
  LineGatherer& operator=(const LineGatherer&) = delete;

  // Adds `line`, ended by its line feed; one that came without it (cut by
  // a zero byte) is ended before the next. False when memory ran out (the
  // line is then lost, and the caller says the file was not read whole).
  bool Append(const char* line, std::size_t length);
  bool IsEmpty() const { return used_ == 0; }
  const char* Bytes() const { return bytes_; }
  std::size_t Length() const { return used_; }
  void Clear() { used_ = 0; }

 private:
  char* bytes_ = nullptr;
  std::size_t used_ = 0;
  std::size_t room_ = 0;
};

// True when `line`, a value line as read, carries the list name `list`
// (letter case aside, as the reader finds the list) and the key `key`
// (null for none) exactly, as the reader splits its name part.
bool ValueLineNames(const char* line, const char* list, const char* key);
// True when the value text of `line`, a string value line as read, is
// `text` exactly.
bool ValueLineTextIs(const char* line, const char* text);
// True when `line`, a begin line as read, names `name` exactly.
bool BeginLineNames(const char* line, const char* name);
// True when `line`, an end line as read, names `name` without regard to
// case, as the reader closes a node.
bool EndLineNames(const char* line, const char* name);

// What the writer writes `depth` nodes deep, compared with the `length`
// bytes of `line`: a value line of type `tag` (its name part `name` with
// `key`, its value text `text`), a begin line and an end line of `name`.
bool IsWritersValueLine(const char* line, std::size_t length, int depth, const char* tag,
                        const char* name, const char* key, const char* text);
bool IsWritersNodeLine(const char* line, std::size_t length, int depth, bool begin,
                       const char* name);

}  // namespace corvane

#endif  // CORVANE_CONFIG_ENTRY_LINES_H_
