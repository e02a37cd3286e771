// VBagXML.h - XML attribute text read back into typed values.
#pragma once

namespace qurn {

class VString;
class VValueSingle;

// The narrowest typed value the attribute text holds, white space (spaces)
// around it skipped: true and false a VBoolean; INF, -INF and NaN a VReal;
// an integer a VLong, or a VLong8 past 32 bits when written without leading
// zeros; other decimal numbers a VReal, converted whole in the C locale;
// 32 hexadecimal digits (dashes allowed, braces optional) a VUUID. Anything
// else, and numbers out of range, a copy of the untrimmed text. Never null;
// the caller owns the result.
VValueSingle* ParseXMLValue(const VString& inText);

} // namespace qurn
