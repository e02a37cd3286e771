// CHStatementCache.cpp - the row cache of a statement: rows of the current
// result read from the connection stream, one typed value per column.
//
// Execution hands the first page of rows that comes with its reply to
// _FillCacheFromNetwork; fetching reads the cache and refills it.
#include "CHStatement.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "ODBCParsing.h"
#include "VLong.h"
#include "VTime.h"
#include "VValueSingle.h"

#include <cstdlib>

using namespace qurn;

void CHStatement::_FlushCache()
{
    for (auto& row : fCachedRows) {
        for (VValueSingle* value : row)
            delete value;
    }
    fCachedRows.clear();
    std::free(fRowStatusArray);
    fRowStatusArray = nullptr;
    fFirstCachedRow = 0;
    fGetDataColumn = -1;
    fGetDataOffset = 0;
}

bool CHStatement::_FillCacheFromNetwork(uint32_t inFirst, uint32_t inLast)
{
    CHConnection* connection = _GetParentIfConnected();
    _FlushCache();
    if (connection == nullptr || inLast < inFirst)
        return false;
    CHDescriptor* ird = GetIRD();
    if (ird == nullptr) {
        PushError(kSQLState_HY000, "Unrecoverable error: No ImplementationRowDescriptor.");
        return false;
    }
    uint32_t count = inLast - inFirst + 1;
    fRowStatusArray = static_cast<uint16_t*>(std::calloc(count, sizeof(uint16_t)));
    if (fRowStatusArray == nullptr) {
        PushError(kSQLState_HY001, "Memory allocation error:\nCan't allocate status array.");
        return false;
    }
    fFirstCachedRow = inFirst;
    int16_t columns = ird->GetSQL_DESC_COUNT();
    int32_t version = GetODBCVersion();

    // The longest text or binary value per column, for the IRD's lengths.
    std::vector<int64_t> longest(static_cast<size_t>(columns) + 1, -1);
    std::vector<int32_t> types(static_cast<size_t>(columns) + 1, 0);
    for (int16_t c = 0; c <= columns; ++c) {
        AttributesPage* record = ird->GetRecord(c);
        types[static_cast<size_t>(c)] = record != nullptr ? ODBCParsing::ODBC3Datatype(record->GetConciseType(), version) : 0;
    }

    auto fail = [&](const char* inText, int32_t inNative) {
        PushError(kSQLState_40001, inText, inNative);
        connection->PushError(kSQLState_40001, inText, inNative);
    };
    bool ok = true;
    for (uint32_t r = 0; r < count && ok; ++r) {
        fCachedRows.emplace_back(static_cast<size_t>(columns) + 1, nullptr);
        std::vector<VValueSingle*>& row = fCachedRows.back();
        int16_t firstOnWire = 0;
        if (!fUpdatable) {
            row[0] = new VLong(static_cast<int32_t>(inFirst + r));
            firstOnWire = 1;
        }
        for (int16_t c = firstOnWire; c <= columns && ok; ++c) {
            uint8_t status = 0;
            uint32_t got = 0;
            if (connection->GetData(&status, 1, &got) != VE_OK || got != 1) {
                fail("Can't get status byte.", 0);
                ok = false;
                break;
            }
            if (status == '0')
                continue;
            if (status == '2') {
                VLong code;
                code.ReadFromStream(connection);
                fRowStatusArray[r] = 5; // SQL_ROW_ERROR
                continue;
            }
            if (status == 0xFF) {
                fFetchStopped = true;
                fail("-1: Must stop the fetch process.", 0);
                VLong code;
                if (code.ReadFromStream(connection) == VE_OK)
                    fail("-1 as status byte, have to stop fetch process", code.GetLong());
                ok = false;
                break;
            }
            if (status != '1') {
                fail("Unavailable status byte.", 0);
                ok = false;
                break;
            }
            int32_t type = types[static_cast<size_t>(c)];
            VValueSingle* value = ODBCParsing::CreateVValue(static_cast<Eodbc3Type>(type));
            if (value == nullptr || value->ReadFromStream(connection) != VE_OK) {
                delete value;
                ok = false;
                break;
            }
            value->SetNull(false);
            if (type == eType_DATE)
                static_cast<VTime*>(value)->NullIfZero();
            if (type == eType_CHAR || type == eType_WCHAR) {
                VString text;
                value->GetString(text);
                longest[static_cast<size_t>(c)] =
                    std::max<int64_t>(longest[static_cast<size_t>(c)], int64_t(text.GetLength()) * 4 + 4);
            } else if (type == eType_BINARY) {
                longest[static_cast<size_t>(c)] =
                    std::max<int64_t>(longest[static_cast<size_t>(c)], value->GetFullSpaceOnDisk());
            }
            row[static_cast<size_t>(c)] = value;
        }
    }
    if (!ok) {
        _FlushCache();
        connection->FlushStream();
        PushError(kSQLState_40001, "Can't get value.");
    }
    for (int16_t c = 1; c <= columns; ++c) {
        int64_t length = longest[static_cast<size_t>(c)];
        AttributesPage* record = ird->GetRecord(c);
        if (length < 0 || record == nullptr)
            continue;
        int32_t type = types[static_cast<size_t>(c)];
        (*record)[kDesc_OctetLength].fInt64 = length;
        int64_t display = length;
        if (type == eType_WCHAR && !GetOpenQueryFlag())
            display = length / 4;
        else if (type == eType_BINARY)
            display = length * 2;
        (*record)[kDesc_DisplaySize].fInt64 = display;
    }
    return ok;
}
