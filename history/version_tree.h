// A stored version read back into a configuration tree, for comparing it
// with another.
#ifndef CORVANE_HISTORY_VERSION_TREE_H_
#define CORVANE_HISTORY_VERSION_TREE_H_

#include <cstddef>

namespace corvane {

class Section;

// The tree that the `size` bytes at `data` hold, read as the file itself
// would be (what cannot be read is passed over). Owned by the caller; null
// when memory or a file descriptor cannot be had.
Section* ReadVersionTree(const unsigned char* data, std::size_t size);

}  // namespace corvane

#endif  // CORVANE_HISTORY_VERSION_TREE_H_
