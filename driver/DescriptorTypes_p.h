// DescriptorTypes_p.h - the type facts that descriptor records need: the
// canonical form of an ODBC SQL or C type code, the byte size of fixed-size
// types, the server type name written into SQL_DESC_TYPE_NAME, and which C
// types are unsigned.
//
// This file is not part of the driver's interface; it exists purely as an
// implementation detail of the descriptors and the statement.
#pragma once

#include <cstdint>

namespace kyvo::desc {

constexpr int16_t kSQL_DATETIME = 9;
constexpr int16_t kSQL_INTERVAL = 10;

// The canonical type of any ODBC SQL or C type code, 0 when unsupported:
// 1 for every character type, -8 for every wide one, -2 for every binary one,
// 110 for every interval, 99 for SQL_C_DEFAULT.
inline int32_t CanonicalType(int32_t inType, int32_t inVersion)
{
    if (inVersion == 2) {
        if (inType >= -92 && inType <= -80)
            return 110;
        if (inType >= -97 && inType <= -95)
            return -8;
        if (inType == 10)
            return 92;
    }
    switch (inType) {
    case 0: return 99;
    case 1:
    case 12:
    case -1: return 1;
    case 2:
    case 3: return 2;
    case 4:
    case -16:
    case -18: return 4;
    case 5:
    case -15:
    case -17: return 5;
    case 7: return 7;
    case 6: // SQL_FLOAT is double precision
    case 8: return 8;
    case 9:
    case 91: return 91;
    case 10:
    case 92: return 92;
    case 11:
    case 93: return 93;
    case 99: return 99;
    case -28:
    case -26:
    case -6: return -6;
    case -27:
    case -25:
    case -5: return -5;
    case -11: return -11;
    case -7: return -7;
    case -10:
    case -9:
    case -8: return -8;
    case -4:
    case -3:
    case -2: return -2;
    default: break;
    }
    if (inType >= 101 && inType <= 113)
        return 110;
    return 0;
}

// The C types whose values are unsigned.
inline bool IsUnsignedCType(int32_t inType)
{
    switch (inType) {
    case -18: // SQL_C_ULONG
    case -17: // SQL_C_USHORT
    case -28: // SQL_C_UTINYINT
    case -27: // SQL_C_UBIGINT
        return true;
    default:
        return false;
    }
}

// The byte size of a canonical fixed-size type as the server sends it, or 0
// for types whose length is the buffer's (text, binary, default).
inline int64_t FixedSize(int32_t inCanonical)
{
    switch (inCanonical) {
    case -7:
    case -6: return 1;
    case 5: return 2;
    case 4:
    case 7: return 4;
    case 2: // numerics travel as doubles
    case 8:
    case -5: return 8;
    case 91:
    case 92: return 6;
    case 93:
    case -11: return 16;
    case 110: return 28;
    default: return 0;
    }
}

// The server type name of a canonical type, "" when none.
inline const char* RequestTypeName(int32_t inCanonical)
{
    switch (inCanonical) {
    case -7: return "BOOLEAN";
    case 1:
    case -8: return "CLOB";
    case -6: return "INT8";
    case 5: return "INT16";
    case 4: return "INT32";
    case -5: return "INT64";
    case -11: return "UUID";
    case 7: return "REAL";
    case 2:
    case 8: return "DOUBLE PRECISION";
    case -2: return "BLOB";
    case 91:
    case 93: return "TIMESTAMP";
    case 92:
    case 110: return "INTERVAL";
    default: return "";
    }
}

} // namespace kyvo::desc
