/*
 * Keeps separate reference counts on objects and on their handles. A handle starts at 1 and holds
 * one reference on its target from construction to destruction. Its last Release therefore lowers
 * the target's count too, which may destroy the target.
 */
#include "object/ref_object.h"

#include <new>

#include "object/object_pool.h"

namespace corvane {

RefObject::RefObject(int deleteOnRelease) : refCount_(0), deleteOnRelease_(deleteOnRelease) {}

RefObject::RefObject(const RefObject& source)
    : refCount_(0), deleteOnRelease_(source.deleteOnRelease_) {}

RefObject::~RefObject() = default;

void* RefObject::operator new(std::size_t size) {
  void* object = object_pool::Allocate(size);
  if (object == nullptr) throw std::bad_alloc();
  return object;
}

void* RefObject::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return object_pool::Allocate(size);
}

// The virtual destructor makes `size` that of the most derived class, so the piece returns to the
// size class it was allocated from.
void RefObject::operator delete(void* object, std::size_t size) noexcept {
  object_pool::Release(object, size);
}

int RefObject::AddRef() { return refCount_++; }

int RefObject::Release() {
  // A Release without a matching AddRef goes from 0 to -1, misses the test for 0 and deletes
  // nothing.
  --refCount_;
  if (refCount_ == 0 && deleteOnRelease_ != 0) {
    delete this;
    return 0;
  }
  return refCount_;
}

InterfaceHandle* RefObject::GetInterface(int id) {
  if (id == IidBase) return MakeHandle<InterfaceHandle>(this);
  return nullptr;
}

InterfaceHandle::InterfaceHandle(RefObject* target) : target_(target), refCount_(1) {
  if (target_ != nullptr) target_->AddRef();
}

InterfaceHandle::~InterfaceHandle() {
  if (target_ != nullptr) target_->Release();
}

QueryStatus InterfaceHandle::Query(void** out) {
  *out = nullptr;
  return kNoInterface;
}

int InterfaceHandle::AddRef() { return refCount_++; }

int InterfaceHandle::Release() {
  if (--refCount_ == 0) {
    delete this;
    return 0;
  }
  return refCount_;
}

InterfaceHandle* InterfaceHandle::GetInterface(int id) {
  return target_ != nullptr ? target_->GetInterface(id) : nullptr;
}

}  // namespace corvane
