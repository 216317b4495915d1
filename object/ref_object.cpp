#include "object/ref_object.h"

namespace corvane {

RefObject::RefObject(int deleteOnRelease)
    : refCount_(0), deleteOnRelease_(deleteOnRelease) {}

RefObject::RefObject(const RefObject& source)
    : refCount_(0), deleteOnRelease_(source.deleteOnRelease_) {}

RefObject::~RefObject() = default;

int RefObject::AddRef() { return refCount_++; }

int RefObject::Release() {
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
