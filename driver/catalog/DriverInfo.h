// DriverInfo.h - the answers of SQLGetInfoW: what the driver and the data
// source support, mostly constants, a few taken from the connection (data
// source name, server address and port, user name, text character set) and
// from the environment's ODBC version.
#pragma once

#include "VString.h"

#include <cstdint>

class CHConnection;

// How an information type is answered.
enum EInfoKind : int16_t {
    eInfo_None = 0, // not answered: HY096
    eInfo_Text,     // wide text, cut to the buffer with 01004
    eInfo_Word,     // 16-bit number
    eInfo_Long      // 32-bit number
};

// One answer: its kind and its value (fText for text, fNumber otherwise).
struct InfoAnswer {
    EInfoKind fKind = eInfo_None;
    uint32_t fNumber = 0;
    qurn::VString fText;
};

// The answer of an information type on a connection; eInfo_None for a type
// that is not answered.
InfoAnswer GetInfoAnswer(CHConnection* inConnection, uint16_t inInfoType);

// SQLGetInfoW and SQLGetInfo below the frame. A number is written whole (2
// or 4 bytes, whatever the buffer length says: numeric types ignore it). A
// text goes into inBufferLength bytes of 4-byte wide characters with a
// terminator (CSQLHandle::PutWideAnswer), or with inNarrow of narrow text in
// the connection's set (PutNarrowAnswer): what fits, 01004 when cut, and its
// whole length; a negative buffer length is HY090. A null value asks for the
// length alone. A type that is not answered gives HY096 and writes nothing.
// outLength (when given and the state is clear) receives the length in
// bytes, without the terminator. Answers the connection's state.
int16_t internalSQLGetInfo(CHConnection* inConnection, uint16_t inInfoType, void* outValue, int16_t inBufferLength,
                           int16_t* outLength, bool inNarrow = false);
