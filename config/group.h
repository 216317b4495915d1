// The common base of the configuration tree's entries: a node with a flag
// word. The value-list flag tells a ValueList from a Section (it is fixed at
// construction); the null flag marks the shared placeholder objects that
// lookups answer instead of null.
#ifndef CORVANE_CONFIG_GROUP_H_
#define CORVANE_CONFIG_GROUP_H_

#include <cstdint>

#include "object/node.h"

namespace corvane {

class Group : public Node {
 public:
  static constexpr std::uint32_t kValueListFlag = 1u;  // bit 0
  static constexpr std::uint32_t kNullFlag = 2u;       // bit 1

  // No name, no children; each flag from bit 0 of its argument.
  Group(int valueListFlag, int nullFlag);
  // That name, no children; null flag clear.
  Group(const char* name, int valueListFlag);
  // Name, clones of the children and both flags of the source.
  Group(const Group& source);

  // 257 gives a GroupHandle; other ids go to Node.
  InterfaceHandle* GetInterface(int id) override;
  ~Group() override;
  Group* Clone() const override;

  // Non-zero when the null flag is set (a placeholder or default-built).
  int IsNull() const { return (flags_ & kNullFlag) != 0 ? 1 : 0; }
  // Sets the null flag; nothing clears it again.
  void MarkNull() { flags_ |= kNullFlag; }
  // Non-zero for a value list, 0 for a section.
  int IsValueList() const { return (flags_ & kValueListFlag) != 0 ? 1 : 0; }
  std::uint32_t Flags() const { return flags_; }

 private:
  std::uint32_t flags_;
};

// Handle of interface IidGroup; every operation forwards to the target.
class GroupHandle : public NodeHandle {
 public:
  explicit GroupHandle(Group* target) : NodeHandle(target) {}

  virtual int IsNull() { return G()->IsNull(); }
  virtual void MarkNull() { G()->MarkNull(); }

 protected:
  Group* G() const { return static_cast<Group*>(Target()); }
};

}  // namespace corvane

#endif  // CORVANE_CONFIG_GROUP_H_
