// The difference of two versions of the configuration file as lines, in
// the unified form ("@@ -12,3 +12,4 @@", then the lines kept as context,
// removed and added): what a change did to the text the administrator
// reads, comments included, beside the difference in the filter's terms.
#ifndef CORVANE_HISTORY_LINE_DIFFERENCE_H_
#define CORVANE_HISTORY_LINE_DIFFERENCE_H_

#include <cstddef>

namespace corvane {

// Receives the difference line by line.
class LineDifferenceSink {
 public:
  virtual ~LineDifferenceSink() = default;
  // The start of a group of changed lines: `oldCount` lines from line
  // `oldFirst` (counted from 1) of the old text became `newCount` lines
  // from `newFirst` of the new.
  virtual void Hunk(long oldFirst, long oldCount, long newFirst, long newCount) = 0;
  // One line (without its line feed): `mark` is ' ' for a line kept, '-'
  // for one removed, '+' for one added.
  virtual void Line(char mark, const char* text, std::size_t length) = 0;
};

// Tells `sink` the difference from `before` to `after` (`beforeSize` and
// `afterSize` bytes) with `context` lines kept around each change. The
// lines that both share at their starts and ends are matched first; what
// lies between is matched line for line as closely as can be when it is
// small enough, else told as removed and added whole. Answers the number
// of lines removed and added; -1 when memory ran out (nothing told then).
long CompareLines(const char* before, std::size_t beforeSize, const char* after,
                  std::size_t afterSize, int context, LineDifferenceSink* sink);

}  // namespace corvane

#endif  // CORVANE_HISTORY_LINE_DIFFERENCE_H_
