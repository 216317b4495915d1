// A subsection read from the configuration file may keep its lines, as
// their place in the file, until someone looks at what it holds: most
// requests touch one site of thousands, and a save writes untouched sites
// back as they were read.
// Only lines that the writer would write again byte for byte, and that the
// reader takes in whole, are kept, with the administrator's comment and
// blank lines among them (built, these go with the entries they belong
// to, config/entry_lines.h); anything else is read into objects as before,
// so that every problem is still reported with its line.
#ifndef CORVANE_CONFIG_KEPT_LINES_H_
#define CORVANE_CONFIG_KEPT_LINES_H_

#include <cstddef>
#include <cstdint>

namespace corvane {

class Section;
class TextArchive;

// The configuration file as it was read, mapped into memory read only:
// kept lines are places in it, so that a large file is neither copied nor
// held twice. Shared by the sections that keep lines from it, unmapped
// with the last. Should the file be cut short while it is mapped, reading
// the lost part would end the process; instead the mapping then reads as
// zeros from there on and KeptLinesWereLost() holds, so nothing built from
// it is ever saved.
class KeptSource {
 public:
  // The regular file open on `descriptor` (which stays the caller's),
  // held once; null when it is empty or cannot be mapped.
  static KeptSource* Map(int descriptor);
  KeptSource(const KeptSource&) = delete;
  KeptSource& operator=(const KeptSource&) = delete;

  void Hold() { ++holders_; }
  // Unmaps the file when this was its last holder.
  void Drop();
  const char* Bytes() const { return bytes_; }
  std::size_t Size() const { return size_; }
  // True while the file holds what it held when mapped, as far as its size
  // and modification time tell: an edit in place since then changes them.
  bool StillAsMapped() const;

 private:
  KeptSource() = default;
  ~KeptSource();
  friend struct KeptSources;
  friend bool KeptLinesStillHold(KeptSource* source);

  const char* bytes_ = nullptr;
  std::size_t size_ = 0;    // of the file when mapped
  std::size_t mapped_ = 0;  // whole pages
  int descriptor_ = -1;     // the file's own, for StillAsMapped
  long modifiedSeconds_ = 0;
  long modifiedNanoseconds_ = 0;
  long holders_ = 1;
  unsigned checkedIn_ = 0;      // the save that last asked StillAsMapped
  bool held_ = true;            // its answer
  KeptSource* next_ = nullptr;  // the live sources, for the bus error handler
  KeptSource* previous_ = nullptr;
};

class LineKeeper {
 public:
  LineKeeper() = default;
  ~LineKeeper();
  LineKeeper(const LineKeeper&) = delete;
  LineKeeper& operator=(const LineKeeper&) = delete;

  // The reader has just opened a node whose contents stand at `depth` open
  // nodes. Reads its lines up to its end line, which the archive closes,
  // and answers them (without the end line) as a place in the mapped file
  // (`*source`, held once more for the caller, who drops it when the lines
  // are no longer needed) and their `*length`, when every one is in the
  // writer's form: value lines of the kinds int, int64 and string (one a
  // list, numbers in their shortest decimal form, no key, no empty text)
  // ahead of the subsections of their level, subsections of names unique on
  // their level, each line indented as the writer indents it and ending in
  // a line feed; comment and blank lines anywhere among them. Otherwise answers null with the archive back just after
  // the node's begin line, so the lines can be read as ever. Null as well
  // when the file cannot be mapped.
  const char* Take(TextArchive* archive, int depth, KeptSource** source, std::size_t* length);

 private:
  // The name parts seen on the open levels, as places in the bytes the
  // lines are judged in.
  struct Name {
    std::size_t at;
    std::size_t length;
  };
  // An open level below the node: where its names start, the place of its
  // node's name (for its end line), and whether a subsection has begun on
  // it, after which no value line may follow.
  struct Level {
    int firstName;
    std::size_t nameAt;
    std::size_t nameLength;
    bool sections;
  };
  static constexpr int kNames = 256;
  static constexpr int kNamesALevel = 64;
  static constexpr int kMaxLevels = 101;  // Section::kMaxDepth + 1
  enum class Verdict { kKept, kNodeEnd, kRefused };

  // Forgets the lines judged so far.
  void Restart();
  // Judges the line at `base` + `at` of `length` bytes (its line feed not
  // counted) as the next line of the node: in the writer's form, the
  // node's own end line, or neither.
  Verdict Judge(const char* base, std::size_t at, std::size_t length, int depth);
  // Notes a name on the innermost level (which starts at names_[first]);
  // false when a name there equals it without regard to case, or no room
  // is left.
  bool NoteName(const char* base, int first, std::size_t at, std::size_t length);
  // The place of the `length` bytes of lines at `start` when the node's
  // end line, which the archive must take as one, follows them; else null,
  // the archive back at `start`.
  const char* Close(TextArchive* archive, std::int64_t start, int startLine, std::size_t length,
                    KeptSource** source, std::size_t* lengthOut);

  KeptSource* source_ = nullptr;  // the file read, once mapped; held by the keeper
  bool mapTried_ = false;
  Name names_[kNames];
  int nameCount_ = 0;
  Level levels_[kMaxLevels];
  int level_ = 0;
};

// Adds to `section` what the `length` bytes at `lines` hold: lines that
// LineKeeper::Take answered for contents at the same depth. False when
// memory ran out, or the lines were lost, before everything was added.
bool BuildFromKeptLines(Section* section, const char* lines, std::size_t length);

// A save writes kept lines as the mapped file holds them, so it first asks
// whether the file still holds what it held when read: an edit in place
// since then would otherwise mix old and new lines. Begin starts a save's
// check; StillHold answers for the lines of `source`, asking each file
// once a save (and true outside a save); Passed ends the check, false when
// any lines written since Begin came from a file changed since.
void BeginKeptLinesCheck();
bool KeptLinesStillHold(KeptSource* source);
bool KeptLinesCheckPassed();

// True once kept lines could not be built into objects in this process
// (memory ran out, or the file was cut short under its mapping): some tree
// then holds less than the file did, and no tree may be saved over the
// file (Section::Save fails) for the rest of the process.
bool KeptLinesWereLost();
void NoteKeptLinesLost();

}  // namespace corvane

#endif  // CORVANE_CONFIG_KEPT_LINES_H_
