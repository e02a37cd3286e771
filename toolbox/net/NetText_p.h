// NetText_p.h - UTF-8 forms of toolbox strings for the system calls of the
// network layer, which take and give zero-terminated UTF-8 text.
#pragma once

#include "VString.h"

#include <string>

namespace qurn::nettext {

// The UTF-8 bytes of the text (an unpaired surrogate becomes U+FFFD).
std::string ToUTF8(const VString& inText);

inline VString ToVString(const std::string& inText) { return VString(inText.c_str()); }

} // namespace qurn::nettext
