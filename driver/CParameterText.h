// CParameterText.h - the typed value of a parameter that the application
// hands over as text while the server expects another type: numbers and
// booleans read from the text, hexadecimal text for binary data, and the ODBC
// escape literals {d 'yyyy-mm-dd'}, {t 'hh:mm:ss'} and
// {ts 'yyyy-mm-dd hh:mm:ss.fff'} for dates, times and intervals.
#pragma once

#include "VString.h"

#include <cstdint>

namespace qurn {
class VBlobWithPtr;
class VValueSingle;
} // namespace qurn

class CParameterText {
public:
    CParameterText() = delete;

    enum EResult {
        kOK,
        kInvalid,   // the text holds no value of the type (22018)
        kOutOfRange // the number does not fit the type (22003)
    };

    // A new value of the canonical SQL type read from the text; null, with
    // the reason in outResult, when the text holds no such value. Text types
    // (1, -8) give the text itself; a type the driver does not know gives the
    // text as well.
    static qurn::VValueSingle* CreateValue(const qurn::VString& inText, int32_t inSQLType, EResult& outResult);

    // The value of an escape literal: its first apostrophe must stand at the
    // third character or later. "ts" before it reads year, month, day, hour,
    // minute, second and fraction (cut to milliseconds) into a time; "d" a
    // date at midnight; otherwise hour, minute and second, as a duration for
    // the types 92 and 110 and as a time of day on the zero date for the
    // others. Null when the text is no escape literal.
    static qurn::VValueSingle* CreateFromEscape(const qurn::VString& inText, int32_t inSQLType);

    // The bytes of hexadecimal text (two digits a byte, the first the high
    // half, either case; blanks at either end ignored; an odd last digit is
    // dropped). Null when a character is not a hexadecimal digit.
    static qurn::VBlobWithPtr* CreateFromHex(const qurn::VString& inText);
};
