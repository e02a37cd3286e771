// PathTestSupport_p.h - texts in and out of VString for the path, URL, file
// and folder tests, and a holder of their references.
#pragma once

#include <string>

#include "VString.h"

namespace qurn {

// UTF-8 of the text (U+0000 included), for comparisons and messages.
inline std::string U8(const VString& inText)
{
    std::string result(static_cast<size_t>(inText.GetLength()) * 3 + 1, '\0');
    const uint32_t size = inText.ToBlock(result.data(), static_cast<uint32_t>(result.size()), VTC_UTF_8, false, false);
    result.resize(size);
    return result;
}

// A string from UTF-8 bytes that may hold U+0000.
inline VString Text(const std::string& inUTF8)
{
    return VString(inUTF8.data(), static_cast<uint32_t>(inUTF8.size()), VTC_UTF_8);
}

// Releases a reference at the end of a scope.
template <class T>
struct Held {
    explicit Held(T* inObject) : fObject(inObject) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (fObject != nullptr)
            fObject->Release();
    }
    T* operator->() const { return fObject; }
    T* get() const { return fObject; }
    T* fObject;
};

} // namespace qurn
