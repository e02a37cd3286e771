// BoundLengths_p.h - the values an application puts in the length and
// indicator buffers it binds (SQL_NULL_DATA, SQL_NTS, SQL_DATA_AT_EXEC...),
// as 64-bit lengths, and the test for a data-at-execution mark.
//
// This file is not part of the driver's interface; it exists purely as an
// implementation detail of the statement.
#pragma once

#include <cstdint>

namespace kyvo::bound {

constexpr int64_t kNullData = -1;              // SQL_NULL_DATA
constexpr int64_t kDataAtExec = -2;            // SQL_DATA_AT_EXEC
constexpr int64_t kNTS = -3;                   // SQL_NTS
constexpr int64_t kColumnIgnore = -6;          // SQL_COLUMN_IGNORE
constexpr int64_t kLenDataAtExecOffset = -100; // SQL_LEN_DATA_AT_EXEC_OFFSET

// True for SQL_DATA_AT_EXEC and for any SQL_LEN_DATA_AT_EXEC(length).
constexpr bool IsDataAtExec(int64_t inLength) { return inLength == kDataAtExec || inLength <= kLenDataAtExecOffset; }

} // namespace kyvo::bound
