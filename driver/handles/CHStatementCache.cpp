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
#include "VLong8.h"
#include "VReal.h"
#include "VTime.h"
#include "VWord.h"
#include "VValueInfo.h"
#include "VValueSingle.h"

#include <cstdlib>
#include <cstring>
#include <memory>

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

namespace {

// The rows of the window being replaced. A refill takes them back one by
// one with their values, which it reads into in place when they are of the
// column's class, so that reading a result window by window allocates
// nothing per row or per value once the first window is in. Rows not taken
// are deleted with their values when the refill ends.
class SpareRows {
public:
    explicit SpareRows(std::vector<std::vector<VValueSingle*>>& ioRows) { fRows.swap(ioRows); }
    ~SpareRows()
    {
        for (auto& row : fRows)
            for (VValueSingle* value : row)
                delete value;
    }
    SpareRows(const SpareRows&) = delete;
    SpareRows& operator=(const SpareRows&) = delete;

    // Row inIndex of the old window, with its values, when it has inSize
    // slots; else a new row of inSize null slots.
    std::vector<VValueSingle*> Take(size_t inIndex, size_t inSize)
    {
        if (inIndex >= fRows.size())
            return std::vector<VValueSingle*>(inSize, nullptr);
        std::vector<VValueSingle*>& old = fRows[inIndex];
        if (old.size() != inSize) {
            for (VValueSingle*& value : old) {
                delete value;
                value = nullptr;
            }
            return std::vector<VValueSingle*>(inSize, nullptr);
        }
        return std::move(old); // leaves an empty row behind
    }

private:
    std::vector<std::vector<VValueSingle*>> fRows;
};

// Empties a slot of a row being refilled.
void ClearSlot(VValueSingle*& ioSlot)
{
    delete ioSlot;
    ioSlot = nullptr;
}

// The bytes of the reply already received, read in place. Bytes taken are
// handed back to the connection's count by Commit, which must come before
// the connection's stream is read; Refresh looks at the buffer again after.
class ReceivedBytes {
public:
    explicit ReceivedBytes(CHConnection& ioConnection) : fConnection(ioConnection) { Refresh(); }
    ~ReceivedBytes() { Commit(); }
    ReceivedBytes(const ReceivedBytes&) = delete;
    ReceivedBytes& operator=(const ReceivedBytes&) = delete;

    // The next inCount bytes when all of them have been received, else null.
    const uint8_t* Peek(uint64_t inCount) const { return inCount <= fLeft ? fNext : nullptr; }
    // The same, and the bytes are consumed.
    const uint8_t* Take(uint64_t inCount)
    {
        if (inCount > fLeft)
            return nullptr;
        const uint8_t* bytes = fNext;
        fNext += inCount;
        fLeft -= static_cast<uint32_t>(inCount);
        fTaken += static_cast<uint32_t>(inCount);
        return bytes;
    }
    void Commit()
    {
        if (fTaken != 0)
            fConnection.SkipReceived(fTaken);
        fTaken = 0;
    }
    void Refresh()
    {
        Commit();
        fNext = fConnection.PeekReceived(fLeft);
    }

private:
    CHConnection& fConnection;
    const uint8_t* fNext = nullptr;
    uint32_t fLeft = 0;
    uint32_t fTaken = 0;
};

// What ReadInPlace did.
enum class InPlace { kNotWhole, kRead, kFailed };

// A fixed-size number of a scalar value class, taken from the received bytes.
template <class Value>
InPlace ReadScalarInPlace(ReceivedBytes& ioBytes, VValueSingle& ioValue)
{
    using Raw = typename Value::RawType;
    const uint8_t* bytes = ioBytes.Take(sizeof(Raw));
    if (bytes == nullptr)
        return InPlace::kNotWhole;
    Raw number;
    std::memcpy(&number, bytes, sizeof number);
    static_cast<Value&>(ioValue).FromStreamValue(number);
    return InPlace::kRead;
}

// Reads the stream form of a value of the class that ODBCParsing::CreateVValue
// makes for inType straight from the bytes already received, when the whole
// value is there: the same result as the value's ReadFromStream without a
// stream call per part. kNotWhole (nothing consumed) for other classes, or
// when the value is not whole in the buffer: the caller reads it through the
// stream then.
InPlace ReadInPlace(ReceivedBytes& ioBytes, int32_t inType, VValueSingle& ioValue)
{
    switch (inType) {
    case eType_INTEGER: return ReadScalarInPlace<VLong>(ioBytes, ioValue);
    case eType_BIGINT: return ReadScalarInPlace<VLong8>(ioBytes, ioValue);
    case eType_SMALLINT: return ReadScalarInPlace<VWord>(ioBytes, ioValue);
    case eType_REAL: return ReadScalarInPlace<VReal>(ioBytes, ioValue);
    case eType_DATE:
    case eType_TIMESTAMP: {
        // Year (16 bits), month, day (a byte each), milliseconds (32 bits).
        const uint8_t* bytes = ioBytes.Take(8);
        if (bytes == nullptr)
            return InPlace::kNotWhole;
        int16_t year;
        int32_t milliseconds;
        std::memcpy(&year, bytes, sizeof year);
        std::memcpy(&milliseconds, bytes + 4, sizeof milliseconds);
        static_cast<VTime&>(ioValue).FromStreamFields(year, bytes[2], bytes[3], milliseconds);
        return InPlace::kRead;
    }
    case eType_CHAR:
    case eType_WCHAR: {
        // A count of 0 is the empty text; a negative count -n is followed by
        // n UTF-16 units. A positive count (a tagged form) takes the stream's path.
        const uint8_t* bytes = ioBytes.Peek(4);
        if (bytes == nullptr)
            return InPlace::kNotWhole;
        int32_t word;
        std::memcpy(&word, bytes, sizeof word);
        auto& text = static_cast<VString&>(ioValue);
        if (word == 0) {
            ioBytes.Take(4);
            text.Clear();
            return InPlace::kRead;
        }
        if (word > 0)
            return InPlace::kNotWhole;
        const uint64_t units = static_cast<uint64_t>(-static_cast<int64_t>(word));
        if (units > static_cast<uint64_t>(kMAX_VString_Length))
            return InPlace::kNotWhole;
        bytes = ioBytes.Take(4 + units * 2);
        if (bytes == nullptr)
            return InPlace::kNotWhole;
        text.FromUniChars(reinterpret_cast<const uint16_t*>(bytes + 4), static_cast<int32_t>(units));
        return static_cast<uint64_t>(text.GetLength()) == units ? InPlace::kRead : InPlace::kFailed;
    }
    default: return InPlace::kNotWhole;
    }
}

} // namespace

bool CHStatement::_FillCacheFromNetwork(uint32_t inFirst, uint32_t inLast)
{
    CHConnection* connection = _GetParentIfConnected();
    SpareRows spare(fCachedRows);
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
    // The class of each column's values (that of ODBCParsing::CreateVValue).
    std::vector<const VValueInfo*> classes(static_cast<size_t>(columns) + 1, nullptr);
    for (int16_t c = 0; c <= columns; ++c) {
        AttributesPage* record = ird->GetRecord(c);
        types[static_cast<size_t>(c)] = record != nullptr ? ODBCParsing::ODBC3Datatype(record->GetConciseType(), version) : 0;
        std::unique_ptr<VValueSingle> model(ODBCParsing::CreateVValue(static_cast<Eodbc3Type>(types[static_cast<size_t>(c)])));
        if (model != nullptr)
            classes[static_cast<size_t>(c)] = model->GetValueInfo();
    }
    const VValueInfo* bookmarkClass = VLong().GetValueInfo();

    auto fail = [&](const char* inText, int32_t inNative) {
        PushError(kSQLState_40001, inText, inNative);
        connection->PushError(kSQLState_40001, inText, inNative);
    };
    bool ok = true;
    ReceivedBytes received(*connection);
    for (uint32_t r = 0; r < count && ok; ++r) {
        fCachedRows.push_back(spare.Take(r, static_cast<size_t>(columns) + 1));
        std::vector<VValueSingle*>& row = fCachedRows.back();
        int16_t firstOnWire = 0;
        if (!fUpdatable) {
            VValueSingle*& bookmark = row[0];
            if (bookmark != nullptr && bookmark->GetValueInfo() == bookmarkClass) {
                bookmark->FromLong(static_cast<int32_t>(inFirst + r));
                bookmark->SetNull(false);
            } else {
                ClearSlot(bookmark);
                bookmark = new VLong(static_cast<int32_t>(inFirst + r));
            }
            firstOnWire = 1;
        }
        for (int16_t c = firstOnWire; c <= columns && ok; ++c) {
            uint8_t status = 0;
            uint32_t got = 0;
            if (const uint8_t* byte = received.Take(1)) {
                status = *byte;
            } else {
                received.Commit();
                const VError read = connection->GetData(&status, 1, &got);
                received.Refresh();
                if (read != VE_OK || got != 1) {
                    fail("Can't get status byte.", 0);
                    ok = false;
                    break;
                }
            }
            VValueSingle*& slot = row[static_cast<size_t>(c)];
            if (status == '0') {
                ClearSlot(slot);
                continue;
            }
            if (status == '2') {
                ClearSlot(slot);
                VLong code;
                received.Commit();
                code.ReadFromStream(connection);
                received.Refresh();
                fRowStatusArray[r] = 5; // SQL_ROW_ERROR
                continue;
            }
            if (status == 0xFF) {
                fFetchStopped = true;
                fail("-1: Must stop the fetch process.", 0);
                received.Commit();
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
            if (slot == nullptr || classes[static_cast<size_t>(c)] == nullptr ||
                slot->GetValueInfo() != classes[static_cast<size_t>(c)]) {
                ClearSlot(slot);
                slot = ODBCParsing::CreateVValue(static_cast<Eodbc3Type>(type));
            }
            VValueSingle* value = slot;
            InPlace inPlace = value != nullptr ? ReadInPlace(received, type, *value) : InPlace::kFailed;
            if (inPlace == InPlace::kNotWhole) {
                received.Commit();
                inPlace = value->ReadFromStream(connection) == VE_OK ? InPlace::kRead : InPlace::kFailed;
                received.Refresh();
            }
            if (inPlace == InPlace::kFailed) {
                ClearSlot(slot);
                ok = false;
                break;
            }
            value->SetNull(false);
            if (type == eType_DATE)
                static_cast<VTime*>(value)->NullIfZero();
            if (type == eType_CHAR || type == eType_WCHAR) {
                // Text columns hold strings (ODBCParsing::CreateVValue): their length needs no copy.
                const int64_t length = static_cast<const VString*>(value)->GetLength();
                longest[static_cast<size_t>(c)] = std::max<int64_t>(longest[static_cast<size_t>(c)], length * 4 + 4);
            } else if (type == eType_BINARY) {
                longest[static_cast<size_t>(c)] =
                    std::max<int64_t>(longest[static_cast<size_t>(c)], value->GetFullSpaceOnDisk());
            }
        }
    }
    received.Commit();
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
