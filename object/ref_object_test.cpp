/*
 * Checks the count on an object and the separate count on each handle, and what is destroyed when
 * either reaches zero. Probe reports its destruction through a counter that the test owns, so a
 * deletion can be seen without touching the deleted object. The handle tests follow a reference
 * from handle to target, and the last tests check that the scope guards clean up when a scope
 * ends, by an exception as well.
 */
#include "object/ref_object.h"

#include <gtest/gtest.h>

#include "object/comparator.h"
#include "object/named_object.h"
#include "object/node.h"

namespace corvane {
namespace {

// A RefObject that counts its destructions.
class Probe : public RefObject {
 public:
  Probe(int deleteOnRelease, int* destroyed) : RefObject(deleteOnRelease), destroyed_(destroyed) {}
  ~Probe() override { ++*destroyed_; }

 private:
  // Not owned. The counter must outlive the probe, whose destructor writes through this pointer.
  int* destroyed_;
};

TEST(RefObject, AddRefAnswersTheCountBeforeTheIncrement) {
  RefObject object;
  EXPECT_EQ(object.RefCount(), 0);
  EXPECT_EQ(object.DeleteOnRelease(), 0);
  EXPECT_EQ(object.AddRef(), 0);
  EXPECT_EQ(object.RefCount(), 1);
  EXPECT_EQ(object.AddRef(), 1);
  EXPECT_EQ(object.RefCount(), 2);
  // Release answers the count after the decrement, unlike AddRef: here 2 drops to 1 and 1 is
  // returned.
  EXPECT_EQ(object.Release(), 1);
  EXPECT_EQ(object.Release(), 0);
  EXPECT_EQ(object.RefCount(), 0);
}

TEST(RefObject, ReleaseToZeroKeepsAnOrdinaryObject) {
  int destroyed = 0;
  {
    // The flag must be 0 for an object on the stack, since with it set the Release below would
    // call delete on it.
    Probe probe(0, &destroyed);
    probe.AddRef();
    EXPECT_EQ(probe.Release(), 0);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefObject, ReleaseBelowZeroOnlyCounts) {
  int destroyed = 0;
  Probe* probe = new Probe(1, &destroyed);
  // The count goes from 0 to -1 without landing on 0, so even with the flag set the probe survives
  // and the test has to delete it.
  EXPECT_EQ(probe->Release(), -1);
  EXPECT_EQ(probe->RefCount(), -1);
  EXPECT_EQ(destroyed, 0);
  delete probe;
  EXPECT_EQ(destroyed, 1);
}

TEST(RefObject, DeleteOnReleaseDestroysAtTheLastRelease) {
  int destroyed = 0;
  Probe* probe = new Probe(1, &destroyed);
  probe->AddRef();
  probe->AddRef();
  EXPECT_EQ(probe->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  // The probe is gone after this call, so only the counter may be read.
  EXPECT_EQ(probe->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(RefObject, CopyStartsWithoutReferencesAndKeepsTheFlag) {
  for (int flag : {0, 1}) {
    RefObject source(flag);
    // Three references on the source make a copied count visible: the copy must show 0, not 3.
    for (int i = 0; i < 3; ++i) source.AddRef();
    RefObject copy(source);
    EXPECT_EQ(copy.RefCount(), 0) << flag;
    EXPECT_EQ(copy.DeleteOnRelease(), flag);
    EXPECT_EQ(source.RefCount(), 3);
  }
}

TEST(InterfaceHandle, HandleStartsAtOneAndHoldsOneReferenceOnItsTarget) {
  RefObject object;
  InterfaceHandle* handle = object.GetInterface(IidBase);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->Target(), &object);
  EXPECT_EQ(handle->RefCount(), 1);
  EXPECT_EQ(object.RefCount(), 1);

  EXPECT_EQ(handle->AddRef(), 1);
  EXPECT_EQ(handle->RefCount(), 2);
  EXPECT_EQ(object.RefCount(), 1);  // handle references stay on the handle
  EXPECT_EQ(handle->Release(), 1);
  EXPECT_EQ(object.RefCount(), 1);
  EXPECT_EQ(handle->Release(), 0);  // frees the handle (the leak checker agrees)
  EXPECT_EQ(object.RefCount(), 0);
}

TEST(InterfaceHandle, FinalReleaseDestroysADeleteOnReleaseTarget) {
  int destroyed = 0;
  Probe* probe = new Probe(1, &destroyed);
  InterfaceHandle* handle = probe->GetInterface(IidBase);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(probe->RefCount(), 1);
  // The handle's count drops from 1 to 0 and it deletes itself. Its destructor then releases the
  // probe, whose count also drops from 1 to 0, and the flag makes the probe delete itself too.
  EXPECT_EQ(handle->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(InterfaceHandle, DoesNotKeepAnOrdinaryTargetAlive) {
  int destroyed = 0;
  Probe* probe = new Probe(0, &destroyed);
  InterfaceHandle* first = probe->GetInterface(IidBase);
  // Each call makes a new handle with its own reference, so the probe's count reaches 2.
  InterfaceHandle* second = probe->GetInterface(IidBase);
  EXPECT_EQ(probe->RefCount(), 2);
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(second->Release(), 0);
  EXPECT_EQ(probe->RefCount(), 0);
  EXPECT_EQ(destroyed, 0);
  // With the flag at 0 the probe outlives both handles, and the test still owns it.
  delete probe;
}

TEST(InterfaceHandle, QueryClearsTheOutPointerOnEveryHandleKind) {
  RefObject plain;
  NamedObject named("n");
  Node node("node");
  NameComparator comparator;
  struct Case {
    RefObject* object;
    int id;
  } cases[] = {
      {&plain, IidBase}, {&named, IidNamed}, {&node, IidNode}, {&comparator, IidComparator}};
  for (const Case& c : cases) {
    InterfaceHandle* handle = c.object->GetInterface(c.id);
    ASSERT_NE(handle, nullptr) << c.id;
    // Starting `out` at a real address shows that the null found afterwards was written by Query.
    int dummy = 0;
    void* out = &dummy;
    EXPECT_EQ(handle->Query(&out), 0x80004002u) << c.id;
    EXPECT_EQ(out, nullptr) << c.id;
    // The handle has to go while its target is still alive, because its destructor calls Release
    // on the target.
    handle->Release();
  }
}

TEST(InterfaceHandle, GetInterfaceGivesAnIndependentHandleOnTheSameTarget) {
  Node node("root");
  InterfaceHandle* nodeHandle = node.GetInterface(IidNode);
  ASSERT_NE(nodeHandle, nullptr);
  // The request is passed on to the node, which answers this id as well, with a handle of the
  // NamedHandle kind that is not a NodeHandle.
  InterfaceHandle* named = nodeHandle->GetInterface(IidNamed);
  ASSERT_NE(named, nullptr);
  EXPECT_NE(named, nodeHandle);
  EXPECT_EQ(named->Target(), &node);
  EXPECT_NE(dynamic_cast<NamedHandle*>(named), nullptr);
  EXPECT_EQ(dynamic_cast<NodeHandle*>(named), nullptr);
  EXPECT_EQ(node.RefCount(), 2);
  EXPECT_EQ(named->RefCount(), 1);
  EXPECT_EQ(nodeHandle->RefCount(), 1);

  EXPECT_EQ(named->Release(), 0);
  EXPECT_EQ(node.RefCount(), 1);
  EXPECT_STREQ(static_cast<NodeHandle*>(nodeHandle)->GetName(), "root");
  // A node does not answer this id, and the failed request must leave no reference behind.
  EXPECT_EQ(nodeHandle->GetInterface(IidComparator), nullptr);
  EXPECT_EQ(node.RefCount(), 1);
  nodeHandle->Release();
  EXPECT_EQ(node.RefCount(), 0);
}

TEST(InterfaceHandle, WithoutTargetAnswersNoInterface) {
  // With a null target, construction and destruction skip the target's count. The handle's own
  // count still starts at 1, so a single Release frees it.
  InterfaceHandle* handle = new InterfaceHandle(nullptr);
  EXPECT_EQ(handle->GetInterface(IidBase), nullptr);
  EXPECT_EQ(handle->Release(), 0);
}

TEST(HandleHolder, ReleasesItsHandleOnEveryWayOut) {
  RefObject object;
  {
    HandleHolder holder(object.GetInterface(IidBase));
    EXPECT_EQ(object.RefCount(), 1);
  }
  EXPECT_EQ(object.RefCount(), 0);
  try {
    HandleHolder holder(object.GetInterface(IidBase));
    // Unwinding runs the holder's destructor before the catch block is entered, which returns the
    // count to 0.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(object.RefCount(), 0);
  HandleHolder empty;  // holding null is allowed
  EXPECT_EQ(empty.get(), nullptr);
}

TEST(ObjectOwner, DestroysItsObjectUnlessReleased) {
  int destroyed = 0;
  { ObjectOwner<RefObject> owner(new Probe(0, &destroyed)); }
  EXPECT_EQ(destroyed, 1);
  Probe* kept = nullptr;
  {
    ObjectOwner<Probe> owner(new Probe(0, &destroyed));
    // The owner now holds null, so the end of the scope destroys nothing and the test must delete
    // the probe.
    kept = owner.release();
  }
  EXPECT_EQ(destroyed, 1);
  delete kept;
  EXPECT_EQ(destroyed, 2);
  ObjectOwner<RefObject> empty;  // holding null is allowed
}

}  // namespace
}  // namespace corvane
