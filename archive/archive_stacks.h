// The two stacks a text archive keeps of its open nodes: their names, packed
// into one growing buffer, and the file positions just after their begin
// lines. Both are kept at the same length by their owner.
#ifndef CORVANE_ARCHIVE_ARCHIVE_STACKS_H_
#define CORVANE_ARCHIVE_ARCHIVE_STACKS_H_

#include <cstddef>
#include <cstdint>

namespace corvane {

// A stack of names kept one after another in one heap buffer, each followed
// by a zero byte, with one more zero byte after the last.
class NameStack {
 public:
  static constexpr int kInitialCapacity = 260;

  NameStack();
  ~NameStack();
  NameStack(const NameStack&) = delete;
  NameStack& operator=(const NameStack&) = delete;

  // Pushes a copy of `name` (null counts as empty); grows the buffer when the
  // name and its two zero bytes do not fit. 1, or 0 with nothing changed when
  // memory is exhausted.
  int Push(const char* name);
  // Removes the last name, copying it (cut to `outSize` - 1 characters) to
  // `out` when given. 1, or 0 when the stack is empty.
  int Pop(char* out, std::size_t outSize);
  // The name at 0-based position `k` (borrowed), or null.
  const char* At(int k) const;
  // The last name (borrowed), or null when empty.
  const char* Top() const;
  // Empties the stack into a fresh buffer of the initial capacity.
  void Reset();

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }

 private:
  char* buffer_;
  int capacity_;
  int count_;
  int end_;  // offset of the zero byte that ends the list
  int top_;  // offset of the last name, 0 when empty
};

// A linked stack of file positions.
class PositionStack {
 public:
  PositionStack() = default;
  ~PositionStack() { delete[] positions_; }
  PositionStack(const PositionStack&) = delete;
  PositionStack& operator=(const PositionStack&) = delete;

  // 1, or 0 with nothing changed when memory is exhausted.
  int Push(std::int64_t position);
  // Removes the top entry and answers its position; 0 when empty.
  std::int64_t Pop();
  // The top position; 0 when empty.
  std::int64_t Top() const { return count_ > 0 ? positions_[count_ - 1] : 0; }
  int Count() const { return count_; }
  void Clear() { count_ = 0; }

 private:
  // One array that doubles when full: a node begin line pushes and its end
  // line pops, so a file of many nodes reuses the same few entries.
  std::int64_t* positions_ = nullptr;
  int capacity_ = 0;
  int count_ = 0;
};

}  // namespace corvane

#endif  // CORVANE_ARCHIVE_ARCHIVE_STACKS_H_
