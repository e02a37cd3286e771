// VStringTestSupport_p.h - helpers of the string tests: the storage state a
// string keeps to itself, and its text as UTF-16 for comparisons.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "VString.h"

namespace qurn {

// Reads the storage state that the tests check.
class VStringTestAccess {
public:
    static bool IsInline(const VString& s) { return s.IsInline(); }
    static int32_t Count(const VString& s)
    {
        if (s.IsInline() || (s.fFlags & VString::kFlagNotShareable) != 0)
            return 0;
        const int32_t* count =
            reinterpret_cast<const int32_t*>(s.fString + ((static_cast<int64_t>(s.fCapacity) + 2) & ~int64_t{1}));
        return std::atomic_ref<const int32_t>(*count).load();
    }
    static uint8_t Flags(const VString& s) { return s.fFlags; }
};

namespace vstringtest {

using Access = VStringTestAccess;

inline std::u16string Units(const VString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.GetCPointer()), s.GetLength()); }

inline std::u16string U(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

inline VString Heap(int32_t inLength, uint16_t inUnit = 'x')
{
    VString s;
    for (int32_t i = 0; i < inLength; ++i)
        s.AppendUniChar(inUnit);
    return s;
}

} // namespace vstringtest
} // namespace qurn
