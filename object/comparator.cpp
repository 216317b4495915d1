/*
 * Derives the remaining relations of an ordering from GreaterOrEqual and Equal, supplies the
 * ordering by name, and sorts a node's slots with it. Because the derived methods call virtual
 * ones, a subclass that redefines a primitive changes them, and Node::Sort with them.
 */
#include "object/comparator.h"

#include "base/text_functions.h"
#include "object/named_object.h"
#include "object/node.h"

namespace corvane {

InterfaceHandle* Comparator::GetInterface(int id) {
  if (id == IidComparator) return MakeHandle<ComparatorHandle>(this);
  if (id == IidBase) return MakeHandle<InterfaceHandle>(this);
  return nullptr;
}

int Comparator::LessOrEqual(RefObject* a, RefObject* b) {
  if (GreaterOrEqual(a, b) == 0) return 1;
  return Equal(a, b) != 0 ? 1 : 0;
}

int Comparator::Less(RefObject* a, RefObject* b) { return GreaterOrEqual(a, b) == 0 ? 1 : 0; }

int Comparator::Greater(RefObject* a, RefObject* b) { return LessOrEqual(a, b) == 0 ? 1 : 0; }

RefObject* Comparator::Max(RefObject* a, RefObject* b) { return GreaterOrEqual(a, b) ? a : b; }

RefObject* Comparator::Min(RefObject* a, RefObject* b) { return LessOrEqual(a, b) ? a : b; }

int Comparator::Accepts(RefObject*) { return 1; }

namespace {

// The named interface of `object`, or null when it has none.
NamedHandle* NamedOf(RefObject* object) {
  if (object == nullptr) return nullptr;
  return static_cast<NamedHandle*>(object->GetInterface(IidNamed));
}

}  // namespace

int NameComparator::GreaterOrEqual(RefObject* a, RefObject* b) {
  NamedHandle* na = NamedOf(a);
  HandleHolder holdA(na);
  NamedHandle* nb = NamedOf(b);
  HandleHolder holdB(nb);
  // The left side is tested first: a left object without the interface gives 0 whatever stands on
  // the right. Below, a nameless left object gives 1, which ranks it above names.
  if (na == nullptr) return 0;
  if (nb == nullptr) return 1;
  if (na->GetName() == nullptr) return 1;
  if (nb->GetName() == nullptr) return 0;
  return CompareNoCase(na->GetName(), nb->GetName()) >= 0 ? 1 : 0;
}

int NameComparator::Equal(RefObject* a, RefObject* b) {
  NamedHandle* na = NamedOf(a);
  HandleHolder holdA(na);
  NamedHandle* nb = NamedOf(b);
  HandleHolder holdB(nb);
  if (na == nullptr || nb == nullptr) return (na == nullptr && nb == nullptr) ? 1 : 0;
  return NamesEqual(na->GetName(), nb->GetName()) ? 1 : 0;
}

void Node::Sort(Comparator* comparator, int descending) {
  NameComparator fallback;
  Comparator* order = comparator != nullptr ? comparator : &fallback;
  for (int i = 1; i <= GetCount() - 1; ++i) {
    for (int j = i; j <= GetCount(); ++j) {
      NamedObject* a = GetAt(j);
      NamedObject* b = GetAt(i);
      // Equal children swap too, so their order is not kept. Ascending, b,C,a becomes a,C,b once i
      // = 1 is done, then a,b,C; an empty slot arrives as null and is ordered like a child.
      const int swap = descending == 0 ? order->LessOrEqual(a, b) : order->GreaterOrEqual(a, b);
      if (swap != 0) Swap(i, j);
    }
  }
}

}  // namespace corvane
