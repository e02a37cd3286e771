// ODBCParsing.h - the reader of list-valued reply headers. A class of static
// functions: no instances.
#pragma once

#include "VString.h"

#include <cstdint>
#include <vector>

class ODBCParsing {
public:
    ODBCParsing() = delete;

    // --- Reply headers

    // A new list of the tokens of the named header of a reply, or null when
    // the header is absent or its value is empty. The caller deletes it.
    static std::vector<qurn::VString>* CreateStringVector(const wchar_t* inName, const qurn::VString& inReplyHeader);
    // The first token of the named header read as an integer; 0 when the
    // name is null or the header is absent or empty.
    static int32_t GetLong(const wchar_t* inName, const qurn::VString& inReplyHeader);
    // The value of the named header (the text after its colon, up to the end
    // of its line), also when the reply gives it in its "-Base64" form, which
    // is then decoded. Header names match without regard to case. False (and
    // outValue empty) when the header is absent or its value is empty.
    static bool GetHeaderValue(const wchar_t* inName, const qurn::VString& inReplyHeader, qurn::VString& outValue);
};
