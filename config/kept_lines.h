// A subsection read from the configuration file may keep its lines as text
// until someone looks at what it holds: most requests touch one site of
// thousands, and a save writes untouched sites back as they were read.
// Only lines that the writer would write again byte for byte, and that the
// reader takes in whole, are kept; anything else is read into objects as
// before, so that every problem is still reported with its line.
#ifndef CORVANE_CONFIG_KEPT_LINES_H_
#define CORVANE_CONFIG_KEPT_LINES_H_

#include <cstddef>
#include <cstdint>

namespace corvane {

class Section;
class TextArchive;

// A block of kept lines: the texts of many subsections one after another,
// each ending in a zero, in memory the system can back with large pages;
// shared by the sections whose texts it holds, released with the last.
class KeptBlock {
 public:
  // A block with room for at least `room` bytes, held once; null when
  // memory is exhausted.
  static KeptBlock* Create(std::size_t room);
  KeptBlock(const KeptBlock&) = delete;
  KeptBlock& operator=(const KeptBlock&) = delete;

  void Hold() { ++holders_; }
  // Releases the block when this was its last holder.
  void Drop();
  char* Bytes() { return reinterpret_cast<char*>(this + 1); }
  std::size_t Room() const { return size_ - sizeof(KeptBlock); }

 private:
  explicit KeptBlock(std::size_t size) : size_(size) {}
  ~KeptBlock() = default;

  std::size_t size_;  // of the whole block, this header included
  long holders_ = 1;
};

class LineKeeper {
 public:
  LineKeeper() = default;
  ~LineKeeper();
  LineKeeper(const LineKeeper&) = delete;
  LineKeeper& operator=(const LineKeeper&) = delete;

  // The reader has just opened a node whose contents stand at `depth` open
  // nodes. Reads its lines up to its end line, which the archive closes,
  // and answers them (without the end line) as a zero-terminated text in a
  // block (`*block`, held once more for the caller, who drops it when the
  // text is no longer needed), when every one is in the writer's form:
  // value lines of the kinds int, int64 and string (one a list, numbers in
  // their shortest decimal form, no key, no empty text) ahead of the
  // subsections of their level, subsections of names unique on their
  // level, each line indented as the writer indents it and ending in a
  // line feed. Otherwise answers null with the archive back just after the
  // node's begin line, so the lines can be read as ever. Null as well when
  // memory runs out.
  char* Take(TextArchive* archive, int depth, KeptBlock** block);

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
  bool Append(const char* line, std::size_t length);
  // Reads the node's end line (unless `endLineRead`), which the archive
  // must take as one, and answers the text of the lines appended; else
  // null, the archive back at `start`.
  char* Close(TextArchive* archive, bool endLineRead, std::int64_t start, int startLine,
              KeptBlock** block);

  KeptBlock* block_ = nullptr;  // being filled; held by the keeper
  char* text_ = nullptr;        // the lines of the node being read, in it
  std::size_t length_ = 0;      // their length so far
  std::size_t room_ = 0;        // from text_ to the block's end
  Name names_[kNames];
  int nameCount_ = 0;
  Level levels_[kMaxLevels];
  int level_ = 0;
};

// Adds to `section` what `text` holds: lines that LineKeeper::Take answered
// for contents at the same depth. The text is changed in the process.
// False when memory ran out before everything was added.
bool BuildFromKeptLines(Section* section, char* text);

// True once building kept lines into objects ran out of memory in this
// process: some tree then holds less than the file does, and no tree may be
// saved over the file (Section::Save fails) for the rest of the process.
bool KeptLinesWereLost();
void NoteKeptLinesLost();

}  // namespace corvane

#endif  // CORVANE_CONFIG_KEPT_LINES_H_
