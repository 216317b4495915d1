// Reference-counted base object and the interface handles it hands out.
// An object's lifetime follows ownership, not its count: the count only
// records how many handles are alive on it, unless the object was built
// with deleteOnRelease set.
#ifndef CORVANE_OBJECT_REF_OBJECT_H_
#define CORVANE_OBJECT_REF_OBJECT_H_

#include <cstddef>
#include <cstdint>
#include <new>

namespace corvane {

// The numbered interfaces an object can answer in GetInterface.
enum InterfaceId : int {
  IidBase = 0,
  IidNamed = 17,
  IidNode = 18,
  IidComparator = 20,
  IidGroup = 257,
  IidSection = 258,
  IidValueList = 259,
  IidValue = 260,
};

// Result of InterfaceHandle::Query, which never succeeds.
using QueryStatus = std::uint32_t;
constexpr QueryStatus kNoInterface = 0x80004002u;

class InterfaceHandle;

class RefObject {
 public:
  explicit RefObject(int deleteOnRelease = 0);
  // A copy starts without references and carries the source's flag.
  RefObject(const RefObject& source);
  RefObject& operator=(const RefObject&) = delete;

  // Adds a reference; returns the count before the increment.
  virtual int AddRef();
  // Drops a reference; at 0 with deleteOnRelease set the object destroys
  // itself and 0 is returned, else the new count is returned.
  virtual int Release();
  // A new handle for `id` (count 1, holding one reference on this object),
  // or null when the id is not answered or memory is exhausted.
  virtual InterfaceHandle* GetInterface(int id);
  virtual ~RefObject();

  int RefCount() const { return refCount_; }
  int DeleteOnRelease() const { return deleteOnRelease_; }

  // Objects of the library live in the object pool (object_pool.h): a
  // configuration tree is made of very many small ones.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* object, std::size_t size) noexcept;

 private:
  int refCount_;
  int deleteOnRelease_;
};

// Proxy for one interface of a target object; holds one reference on it.
// Handles live on the heap and are destroyed by their final Release.
class InterfaceHandle {
 public:
  explicit InterfaceHandle(RefObject* target);
  InterfaceHandle(const InterfaceHandle&) = delete;
  InterfaceHandle& operator=(const InterfaceHandle&) = delete;

  // Always stores null through `out` and answers kNoInterface; interfaces
  // are changed through GetInterface.
  virtual QueryStatus Query(void** out);
  // Adds a reference to the handle; returns the count before the increment.
  virtual int AddRef();
  // Drops a reference; at 0 the handle frees itself (releasing its target)
  // and 0 is returned, else the new count.
  virtual int Release();
  // The target's GetInterface(id): a new, independent handle; null when the
  // handle has no target.
  virtual InterfaceHandle* GetInterface(int id);

  RefObject* Target() const { return target_; }
  int RefCount() const { return refCount_; }

 protected:
  // Only Release destroys a handle.
  virtual ~InterfaceHandle();

 private:
  RefObject* target_;
  int refCount_;
};

// Releases the held handle (if any) when it goes out of scope.
class HandleHolder {
 public:
  explicit HandleHolder(InterfaceHandle* handle = nullptr) : handle_(handle) {}
  ~HandleHolder() {
    if (handle_ != nullptr) handle_->Release();
  }
  HandleHolder(const HandleHolder&) = delete;
  HandleHolder& operator=(const HandleHolder&) = delete;
  InterfaceHandle* get() const { return handle_; }

 private:
  InterfaceHandle* handle_;
};

// Destroys the held object (if any) when it goes out of scope.
template <typename T>
class ObjectOwner {
 public:
  explicit ObjectOwner(T* object = nullptr) : object_(object) {}
  ~ObjectOwner() { delete object_; }
  ObjectOwner(const ObjectOwner&) = delete;
  ObjectOwner& operator=(const ObjectOwner&) = delete;
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  // Gives up ownership without destroying the object.
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T* object_;
};

// Allocates a handle of kind H on `target` without throwing; null on failure.
template <typename H, typename T>
InterfaceHandle* MakeHandle(T* target) {
  return new (std::nothrow) H(target);
}

}  // namespace corvane

#endif  // CORVANE_OBJECT_REF_OBJECT_H_
