/*
 * Stores and removes entries in two growing stacks, one of zero-terminated names packed into a
 * single buffer, one of 64-bit positions. A pushed name is written over the final zero at end_,
 * and a pop moves end_ back and scans the buffer for the name below. Growth fills a larger block
 * before the old one is freed, so name pointers handed out earlier die with it.
 */
#include "archive/archive_stacks.h"

#include <cstring>
#include <new>

#include "base/text_functions.h"

namespace corvane {

NameStack::NameStack()
    : buffer_(AllocateText(kInitialCapacity)),
      capacity_(buffer_ ? kInitialCapacity : 0),
      count_(0),
      end_(0),
      top_(0) {
  if (buffer_) buffer_[0] = '\0';
}

NameStack::~NameStack() { ReleaseText(buffer_); }

// Pushing "MAIN" then "site" puts the names at offsets 0 and 5, leaving top_ at 5 and end_ at 10.
int NameStack::Push(const char* name) {
  std::size_t length = TextLength(name);
  if (length > 0x3fffffff) return 0;
  int offset = count_ == 0 ? 0 : end_;
  int needed = offset + static_cast<int>(length) + 2;
  // A missing buffer is also allocated here, so the next push retries after a failed allocation in
  // the constructor or Reset.
  if (!buffer_ || needed > capacity_) {
    // Grows at least to what is needed; doubling keeps deep nesting linear.
    int size = needed;
    if (capacity_ > 0 && capacity_ <= 0x3fffffff && capacity_ * 2 > size) size = capacity_ * 2;
    char* grown = AllocateText(static_cast<std::size_t>(size));
    if (!grown) return 0;
    if (buffer_) std::memcpy(grown, buffer_, static_cast<std::size_t>(offset));
    ReleaseText(buffer_);
    buffer_ = grown;
    capacity_ = size;
  }
  if (length) std::memcpy(buffer_ + offset, name, length);
  buffer_[offset + length] = '\0';
  buffer_[offset + length + 1] = '\0';
  top_ = offset;
  end_ = offset + static_cast<int>(length) + 1;
  ++count_;
  return 1;
}

int NameStack::Pop(char* out, std::size_t outSize) {
  if (count_ == 0) return 0;
  const char* top = buffer_ + top_;
  if (out && outSize) {
    std::size_t length = std::strlen(top);
    if (length >= outSize) length = outSize - 1;
    std::memcpy(out, top, length);
    out[length] = '\0';
  }
  buffer_[top_] = '\0';
  end_ = top_;
  --count_;
  // The name below ends at the zero just before the popped one.
  int start = top_;
  if (count_ > 0) {
    // Starts on the terminator of the name below; an empty name stops the scan at once, as its own
    // zero directly follows another.
    start = top_ - 1;
    while (start > 0 && buffer_[start - 1] != '\0') --start;
  } else {
    start = 0;
    end_ = 0;
  }
  top_ = start;
  return 1;
}

const char* NameStack::At(int k) const {
  if (k < 0 || k >= count_) return nullptr;
  if (k == count_ - 1) return buffer_ + top_;
  const char* p = buffer_;
  // Each step skips one name and its zero, so reaching a lower name costs a walk from the front.
  for (int i = 0; i < k; ++i) p += std::strlen(p) + 1;
  return p;
}

const char* NameStack::Top() const { return count_ ? buffer_ + top_ : nullptr; }

void NameStack::Reset() {
  ReleaseText(buffer_);
  buffer_ = AllocateText(kInitialCapacity);
  capacity_ = buffer_ ? kInitialCapacity : 0;
  if (buffer_) buffer_[0] = '\0';
  count_ = 0;
  end_ = 0;
  top_ = 0;
}

int PositionStack::Push(std::int64_t position) {
  if (count_ == capacity_) {
    // Refuses to grow where the doubled capacity would no longer fit an int.
    if (capacity_ > 0x3fffffff) return 0;
    const int grown = capacity_ > 0 ? capacity_ * 2 : 16;
    std::int64_t* larger = new (std::nothrow) std::int64_t[grown];
    if (!larger) return 0;
    for (int i = 0; i < count_; ++i) larger[i] = positions_[i];
    delete[] positions_;
    positions_ = larger;
    capacity_ = grown;
  }
  positions_[count_++] = position;
  return 1;
}

std::int64_t PositionStack::Pop() {
  if (count_ == 0) return 0;
  return positions_[--count_];
}

}  // namespace corvane
