// WideText.h - UTF-8 text to and from the driver manager's wide characters.
//
// SQLWCHAR is a 4-byte wchar_t holding one Unicode code point per unit. The
// conversions never fail: bytes that are not UTF-8 and units that are not
// code points become U+FFFD, so a stray byte cannot hide the rest of a value.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <string>

namespace kyvo::query {

using WideString = std::basic_string<SQLWCHAR>;

WideString Utf8ToWide(const std::string& inText);
std::string WideToUtf8(const SQLWCHAR* inText, size_t inLength);
inline std::string WideToUtf8(const WideString& inText) { return WideToUtf8(inText.data(), inText.size()); }

// The number of code points in UTF-8 text (its width in a table column).
size_t DisplayWidth(const std::string& inText);

} // namespace kyvo::query
