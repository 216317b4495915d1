/*
 * Sets up the flag word that sections and value lists share, carries it into copies, and answers
 * the group's own interface id before leaving the rest to Node.
 */
#include "config/group.h"

#include <new>

namespace corvane {

Group::Group(int valueListFlag, int nullFlag)
    : flags_(((valueListFlag & 1) != 0 ? kValueListFlag : 0u) |
             ((nullFlag & 1) != 0 ? kNullFlag : 0u)) {}

Group::Group(const char* name, int valueListFlag)
    : Node(name), flags_((valueListFlag & 1) != 0 ? kValueListFlag : 0u) {}

Group::Group(const Group& source) : Node(source), flags_(source.flags_) {}

Group::~Group() = default;

InterfaceHandle* Group::GetInterface(int id) {
  if (id == IidGroup) return MakeHandle<GroupHandle>(this);
  return Node::GetInterface(id);
}

// Null when no memory is left for the new object.
Group* Group::Clone() const { return new (std::nothrow) Group(*this); }

}  // namespace corvane
