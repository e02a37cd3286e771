// VRefPtr.h - a pointer holding one reference on a reference-counted object.
//
// Copying retains, assignment and destruction release. T needs Retain() and
// Release() (IRefCountable or INonVirtualRefCountable). To take over a
// reference that a Retain... function handed out, use Adopt (no extra retain).
#pragma once

#include <cstddef>
#include <utility>

namespace qurn {

template <class T>
class VRefPtr {
public:
    VRefPtr() = default;
    VRefPtr(std::nullptr_t) {}
    // Shares inObject: takes a reference of its own.
    explicit VRefPtr(T* inObject) : fObject(inObject) { DoRetain(); }
    // Takes over the caller's reference when inRetain is false.
    VRefPtr(T* inObject, bool inRetain) : fObject(inObject)
    {
        if (inRetain)
            DoRetain();
    }
    VRefPtr(const VRefPtr& inOther) : fObject(inOther.fObject) { DoRetain(); }
    VRefPtr(VRefPtr&& inOther) noexcept : fObject(inOther.fObject) { inOther.fObject = nullptr; }
    template <class U>
    VRefPtr(const VRefPtr<U>& inOther) : fObject(inOther.Get())
    {
        DoRetain();
    }
    ~VRefPtr() { Clear(); }

    VRefPtr& operator=(const VRefPtr& inOther)
    {
        Set(inOther.fObject);
        return *this;
    }
    VRefPtr& operator=(VRefPtr&& inOther) noexcept
    {
        if (this != &inOther) {
            T* old = fObject;
            fObject = inOther.fObject;
            inOther.fObject = nullptr;
            if (old != nullptr)
                old->Release();
        }
        return *this;
    }
    VRefPtr& operator=(std::nullptr_t)
    {
        Clear();
        return *this;
    }

    // Makes a pointer that takes over one reference the caller already holds.
    static VRefPtr Adopt(T* inObject) { return VRefPtr(inObject, false); }

    // Shares inObject (retained), releasing the previous object.
    void Set(T* inObject)
    {
        if (inObject != nullptr)
            inObject->Retain();
        T* old = fObject;
        fObject = inObject;
        if (old != nullptr)
            old->Release();
    }
    // Takes over one reference the caller holds on inObject, releasing the previous object.
    void Adopted(T* inObject)
    {
        T* old = fObject;
        fObject = inObject;
        if (old != nullptr)
            old->Release();
    }
    void Clear()
    {
        T* old = fObject;
        fObject = nullptr;
        if (old != nullptr)
            old->Release();
    }
    // Gives up the pointer without releasing; the caller now owns that reference.
    T* Forget()
    {
        T* object = fObject;
        fObject = nullptr;
        return object;
    }
    // Hands the caller a reference of its own (null stays null).
    T* Retain() const
    {
        DoRetain();
        return fObject;
    }

    T* Get() const { return fObject; }
    T* operator->() const { return fObject; }
    T& operator*() const { return *fObject; }
    explicit operator bool() const { return fObject != nullptr; }

    friend bool operator==(const VRefPtr& inA, const VRefPtr& inB) { return inA.fObject == inB.fObject; }
    friend bool operator==(const VRefPtr& inA, const T* inB) { return inA.fObject == inB; }
    friend bool operator==(const VRefPtr& inA, std::nullptr_t) { return inA.fObject == nullptr; }

private:
    void DoRetain() const
    {
        if (fObject != nullptr)
            fObject->Retain();
    }

    T* fObject = nullptr;
};

} // namespace qurn
