// The configuration tree's shared placeholders: the empty section, value
// list and value that failed lookups answer instead of null. Each is built
// on the heap the first time it is asked for and never destroyed, so no
// order of static construction or destruction between files can reach a
// placeholder that is not there. main() calls BuildConfigPlaceholders()
// before anything else to build all three, in this order, up front.
#ifndef CORVANE_CONFIG_PLACEHOLDERS_H_
#define CORVANE_CONFIG_PLACEHOLDERS_H_

namespace corvane {

class Section;
class ValueList;
class Value;

// Default-built section: no name, no children, null flag set, not bound.
Section& EmptySection();
// Default-built value list: no name, no values, null flag set.
ValueList& EmptyValueList();
// A value of kind None without a name.
Value& EmptyValue();

// Builds EmptySection, EmptyValueList and EmptyValue, in that order.
void BuildConfigPlaceholders();

}  // namespace corvane

#endif  // CORVANE_CONFIG_PLACEHOLDERS_H_
