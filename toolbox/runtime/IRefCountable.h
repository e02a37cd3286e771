// IRefCountable.h - intrusive reference counting for shared toolbox objects.
//
// A new object holds one reference (count 1) for its creator. Retain and
// Release change the count atomically, from any thread; the Release that takes
// the count to 0 calls DoOnRefCountZero, which deletes the object. Shared
// objects must therefore be allocated with new. Functions whose names begin
// with Retain hand their caller one reference, which the caller releases.
#pragma once

#include <cstdint>

namespace qurn {

class IRefCountable {
public:
    IRefCountable() = default;
    // A copy is a new object: it starts with its own single reference.
    IRefCountable(const IRefCountable&) : fRefCount(1) {}
    IRefCountable& operator=(const IRefCountable&) { return *this; }
    virtual ~IRefCountable() = default;

    // Adds one reference; returns the new count. The text is a debugging tag and is not used.
    virtual int32_t Retain(const char* inDebugInfo = nullptr) const;
    // Drops one reference; at 0 calls DoOnRefCountZero. Returns the new count;
    // after a result of 0 the object must not be touched.
    virtual int32_t Release(const char* inDebugInfo = nullptr) const;

    // Hook for subclasses that hold references to other objects and must drop
    // them to break a cycle; does nothing here.
    virtual void ReleaseDependencies() {}

    // The current count (a snapshot; other threads may change it at once).
    int32_t GetRefCount() const;

    // Adds one reference only while the count is above 0, in one atomic step;
    // false for an object whose last reference is already gone (being
    // destroyed). For registries that hold objects without a reference.
    bool RetainIfAlive() const;

protected:
    // Called when the count reaches 0; deletes the object.
    virtual void DoOnRefCountZero();

private:
    mutable int32_t fRefCount = 1;
};

// A reference count without virtual operations, for plain records that need
// sharing. The count starts at 1. The Release that reaches 0 frees the
// object's storage without running any destructor, so a subclass must be
// trivially destructible and allocated with plain new of its own type.
class INonVirtualRefCountable {
public:
    INonVirtualRefCountable() = default;
    INonVirtualRefCountable(const INonVirtualRefCountable&) : fRefCount(1) {}
    INonVirtualRefCountable& operator=(const INonVirtualRefCountable&) { return *this; }
    ~INonVirtualRefCountable() = default;

    int32_t Retain() const;
    int32_t Release() const;
    int32_t GetRefCount() const;

private:
    mutable int32_t fRefCount = 1;
};

} // namespace qurn
