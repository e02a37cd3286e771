// DescriptorTypes_p.h - the type facts that descriptor records need, taken
// from ODBCParsing's tables: the canonical form of an ODBC SQL or C type code,
// the length a bound record of a fixed-size type gets, the server type name
// written into SQL_DESC_TYPE_NAME, and which C types are unsigned.
//
// This file is not part of the driver's interface; it exists purely as an
// implementation detail of the descriptors and the statement.
#pragma once

#include "ODBCParsing.h"

#include <cstdint>
#include <memory>

namespace kyvo::desc {

constexpr int16_t kSQL_DATETIME = 9;
constexpr int16_t kSQL_INTERVAL = 10;

// The canonical type of any ODBC SQL or C type code, 0 when unsupported.
inline int32_t CanonicalType(int32_t inType, int32_t inVersion)
{
    if (inType < INT16_MIN || inType > INT16_MAX)
        return eType_None;
    return ODBCParsing::ODBC3Datatype(static_cast<int16_t>(inType), inVersion);
}

inline bool IsUnsignedCType(int32_t inType)
{
    return inType >= INT16_MIN && inType <= INT16_MAX && ODBCParsing::IsUnsignedCType(static_cast<int16_t>(inType));
}

// The length of a bound record of a canonical type: the default size of the
// server type that carries it when that type has a fixed size; 0 for text,
// binary and types the server has no name for (their length is the buffer's).
inline int64_t FixedSize(int32_t inCanonical, bool inOpenQuery)
{
    qurn::VString name;
    if (!ODBCParsing::GetTypeName(inCanonical, name))
        return 0;
    Eodbc3Type type = inCanonical;
    int32_t size = 0;
    if (!ODBCParsing::GetType(name, type, size, inOpenQuery))
        return 0;
    if (size == -3)
        return 512;
    if (size > 0 && type != eType_CHAR && type != eType_WCHAR && type != eType_BINARY)
        return size;
    return 0;
}

// The server type name of a canonical type, empty when none.
inline qurn::VString RequestTypeName(int32_t inCanonical)
{
    std::unique_ptr<qurn::VString> name(ODBCParsing::CreateTypeNameForRequest(static_cast<const Eodbc3Type&>(inCanonical)));
    return name != nullptr ? *name : qurn::VString();
}

} // namespace kyvo::desc
