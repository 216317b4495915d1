#include "history/line_difference.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace corvane {

namespace {

// Where a text's lines start: `count` lines, line i spanning
// starts[i] to starts[i + 1] (its line feed included).
struct Lines {
  std::size_t* starts = nullptr;
  long count = 0;
  ~Lines() { std::free(starts); }

  bool Split(const char* text, std::size_t size) {
    long lines = 0;
    for (std::size_t i = 0; i < size; ++i) lines += text[i] == '\n' ? 1 : 0;
    if (size > 0 && text[size - 1] != '\n') ++lines;
    starts = static_cast<std::size_t*>(std::malloc(sizeof(std::size_t) * (lines + 1)));
    if (starts == nullptr) return false;
    long at = 0;
    starts[at++] = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (text[i] == '\n' && i + 1 < size) starts[at++] = i + 1;
    }
    starts[lines] = size;
    count = lines;
    return true;
  }
  std::size_t Length(long i) const { return starts[i + 1] - starts[i]; }
};

bool SameLine(const char* a, const Lines& la, long i, const char* b, const Lines& lb, long j) {
  const std::size_t length = la.Length(i);
  return length == lb.Length(j) && std::memcmp(a + la.starts[i], b + lb.starts[j], length) == 0;
}

// One line of the difference: the index of its line in the old text
// (kept, removed) and in the new (kept, added).
struct Step {
  char mark;
  long oldLine;
  long newLine;
};

// The middle that the shared start and end leave is matched line for line
// (longest common subsequence) while it has at most this many pairs.
constexpr long long kMostPairs = 4 * 1000 * 1000;

class Differ {
 public:
  Differ(const char* a, const Lines& la, const char* b, const Lines& lb)
      : a_(a), la_(la), b_(b), lb_(lb) {}
  ~Differ() { std::free(steps_); }

  bool Build() {
    long head = 0;
    while (head < la_.count && head < lb_.count && SameLine(a_, la_, head, b_, lb_, head)) ++head;
    long tail = 0;
    while (tail < la_.count - head && tail < lb_.count - head &&
           SameLine(a_, la_, la_.count - 1 - tail, b_, lb_, lb_.count - 1 - tail)) {
      ++tail;
    }
    const long oldMiddle = la_.count - head - tail;
    const long newMiddle = lb_.count - head - tail;
    steps_ = static_cast<Step*>(
        std::malloc(sizeof(Step) * static_cast<std::size_t>(la_.count + lb_.count + 1)));
    if (steps_ == nullptr) return false;
    for (long i = 0; i < head; ++i) Add(' ', i, i);
    if (!Middle(head, oldMiddle, newMiddle)) return false;
    for (long k = 0; k < tail; ++k) {
      Add(' ', la_.count - tail + k, lb_.count - tail + k);
    }
    return true;
  }

  const Step* Steps() const { return steps_; }
  long Count() const { return count_; }

 private:
  void Add(char mark, long oldLine, long newLine) {
    steps_[count_++] = Step{mark, oldLine, newLine};
  }

  // The lines from `head` on, `n` old and `m` new.
  bool Middle(long head, long n, long m) {
    if (n == 0 || m == 0 || static_cast<long long>(n) * m > kMostPairs) {
      for (long i = 0; i < n; ++i) Add('-', head + i, head);
      for (long j = 0; j < m; ++j) Add('+', head + n, head + j);
      return true;
    }
    // lengths[i * (m + 1) + j]: the longest common run of old lines from
    // i and new lines from j.
    const std::size_t width = static_cast<std::size_t>(m) + 1;
    std::uint32_t* lengths = static_cast<std::uint32_t*>(
        std::calloc((static_cast<std::size_t>(n) + 1) * width, sizeof(std::uint32_t)));
    if (lengths == nullptr) return false;
    for (long i = n - 1; i >= 0; --i) {
      for (long j = m - 1; j >= 0; --j) {
        std::uint32_t& here = lengths[i * width + j];
        if (SameLine(a_, la_, head + i, b_, lb_, head + j)) {
          here = lengths[(i + 1) * width + j + 1] + 1;
        } else {
          const std::uint32_t down = lengths[(i + 1) * width + j];
          const std::uint32_t right = lengths[i * width + j + 1];
          here = down >= right ? down : right;
        }
      }
    }
    long i = 0;
    long j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && SameLine(a_, la_, head + i, b_, lb_, head + j)) {
        Add(' ', head + i++, head + j++);
      } else if (j == m || (i < n && lengths[(i + 1) * width + j] >= lengths[i * width + j + 1])) {
        Add('-', head + i++, head + j);
      } else {
        Add('+', head + i, head + j++);
      }
    }
    std::free(lengths);
    return true;
  }

  const char* a_;
  const Lines& la_;
  const char* b_;
  const Lines& lb_;
  Step* steps_ = nullptr;
  long count_ = 0;
};

}  // namespace

long CompareLines(const char* before, std::size_t beforeSize, const char* after,
                  std::size_t afterSize, int context, LineDifferenceSink* sink) {
  Lines oldLines;
  Lines newLines;
  if (!oldLines.Split(before, beforeSize) || !newLines.Split(after, afterSize)) return -1;
  Differ differ(before, oldLines, after, newLines);
  if (!differ.Build()) return -1;
  const Step* steps = differ.Steps();
  const long count = differ.Count();
  if (context < 0) context = 0;
  long changed = 0;
  long at = 0;
  while (at < count) {
    // The next change, and the group of changes no more than twice the
    // context apart that it starts.
    while (at < count && steps[at].mark == ' ') ++at;
    if (at == count) break;
    const long first = at - context > 0 ? at - context : 0;
    long last = at;
    long kept = 0;
    for (long k = at; k < count; ++k) {
      if (steps[k].mark != ' ') {
        last = k;
        kept = 0;
      } else if (++kept > 2 * context) {
        break;
      }
    }
    const long end = last + context + 1 < count ? last + context + 1 : count;
    long oldCount = 0;
    long newCount = 0;
    for (long k = first; k < end; ++k) {
      oldCount += steps[k].mark != '+' ? 1 : 0;
      newCount += steps[k].mark != '-' ? 1 : 0;
    }
    // As unified differences number them: an empty side names the line
    // before it.
    const long oldFirst = steps[first].oldLine + (oldCount > 0 ? 1 : 0);
    const long newFirst = steps[first].newLine + (newCount > 0 ? 1 : 0);
    if (sink != nullptr) sink->Hunk(oldFirst, oldCount, newFirst, newCount);
    for (long k = first; k < end; ++k) {
      const Step& step = steps[k];
      const bool old = step.mark != '+';
      const Lines& lines = old ? oldLines : newLines;
      const char* text = old ? before : after;
      const long line = old ? step.oldLine : step.newLine;
      std::size_t length = lines.Length(line);
      const char* start = text + lines.starts[line];
      if (length > 0 && start[length - 1] == '\n') --length;
      if (sink != nullptr) sink->Line(step.mark, start, length);
      changed += step.mark != ' ' ? 1 : 0;
    }
    at = end;
  }
  return changed;
}

}  // namespace corvane
