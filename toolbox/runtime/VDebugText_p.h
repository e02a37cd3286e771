// VDebugText_p.h - UTF-8 bytes of a string, for the reports of the debug
// manager, the stack crawl and the logger.
#pragma once

#include "StStringConverter.h"
#include "VString.h"

#include <string>

namespace qurn::debug_p {

inline std::string UTF8Of(const VString& inText)
{
    if (inText.IsEmpty())
        return std::string();
    StStringConverter<char> bytes(inText, VTC_UTF_8);
    return bytes.IsOK() ? std::string(bytes.GetBytes(), bytes.GetSize()) : std::string();
}

} // namespace qurn::debug_p
