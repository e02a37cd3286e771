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

// The rows of the window being replaced. A refill reads its values into
// them in place, so that reading a result window by window allocates
// nothing per row or per value once the first window is in; whatever is
// not taken is deleted when the refill ends.
class SpareRows {
public:
    explicit SpareRows(std::vector<std::vector<VValueSingle*>>& ioRows) { fRows.swap(ioRows); }
    ~SpareRows()
    {
        DropUnused();
        for (auto& row : fRows)
            for (VValueSingle* value : row)
                delete value;
    }
    SpareRows(const SpareRows&) = delete;
    SpareRows& operator=(const SpareRows&) = delete;

    // Row inIndex of the old window with inSize slots (all null), or a new one.
    std::vector<VValueSingle*> Take(size_t inIndex, size_t inSize)
    {
        DropUnused();
        fValues.clear();
        if (inIndex >= fRows.size() || fRows[inIndex].size() != inSize)
            return std::vector<VValueSingle*>(inSize, nullptr);
        std::vector<VValueSingle*> row = std::move(fRows[inIndex]);
        fValues.assign(row.begin(), row.end());
        std::fill(row.begin(), row.end(), nullptr);
        return row;
    }
    // The old value of a slot of the row last taken when it is of the same
    // class as inModel (then it is no longer the spare's), else null.
    VValueSingle* Reuse(size_t inSlot, const VValueSingle* inModel)
    {
        if (inSlot >= fValues.size() || fValues[inSlot] == nullptr || inModel == nullptr ||
            fValues[inSlot]->GetValueInfo() != inModel->GetValueInfo())
            return nullptr;
        VValueSingle* value = fValues[inSlot];
        fValues[inSlot] = nullptr;
        return value;
    }
    // Deletes the old values of the row last taken that were not reused.
    void DropUnused()
    {
        for (VValueSingle*& value : fValues) {
            delete value;
            value = nullptr;
        }
    }

private:
    std::vector<std::vector<VValueSingle*>> fRows;
    std::vector<VValueSingle*> fValues;
};

// What ReadInPlace did.
enum class InPlace { kNotWhole, kRead, kFailed };

// A fixed-size number of a scalar value class, taken from the received bytes.
template <class Value>
InPlace ReadScalarInPlace(CHConnection& ioConnection, VValueSingle& ioValue)
{
    using Raw = typename Value::RawType;
    const uint8_t* bytes = ioConnection.PeekReceived(sizeof(Raw));
    if (bytes == nullptr)
        return InPlace::kNotWhole;
    Raw number;
    std::memcpy(&number, bytes, sizeof number);
    static_cast<Value&>(ioValue).FromStreamValue(number);
    ioConnection.SkipReceived(sizeof(Raw));
    return InPlace::kRead;
}

// Reads the stream form of a value of the class that ODBCParsing::CreateVValue
// makes for inType straight from the bytes already received, when the whole
// value is there: the same result as the value's ReadFromStream without a
// stream call per part. kNotWhole (nothing consumed) for other classes, or
// when the value is not whole in the buffer: the caller reads it through the
// stream then.
InPlace ReadInPlace(CHConnection& ioConnection, int32_t inType, VValueSingle& ioValue)
{
    switch (inType) {
    case eType_INTEGER: return ReadScalarInPlace<VLong>(ioConnection, ioValue);
    case eType_BIGINT: return ReadScalarInPlace<VLong8>(ioConnection, ioValue);
    case eType_SMALLINT: return ReadScalarInPlace<VWord>(ioConnection, ioValue);
    case eType_REAL: return ReadScalarInPlace<VReal>(ioConnection, ioValue);
    case eType_DATE:
    case eType_TIMESTAMP: {
        // Year (16 bits), month, day (a byte each), milliseconds (32 bits).
        const uint8_t* bytes = ioConnection.PeekReceived(8);
        if (bytes == nullptr)
            return InPlace::kNotWhole;
        int16_t year;
        int32_t milliseconds;
        std::memcpy(&year, bytes, sizeof year);
        std::memcpy(&milliseconds, bytes + 4, sizeof milliseconds);
        static_cast<VTime&>(ioValue).FromStreamFields(year, bytes[2], bytes[3], milliseconds);
        ioConnection.SkipReceived(8);
        return InPlace::kRead;
    }
    case eType_CHAR:
    case eType_WCHAR: {
        // A count of 0 is the empty text; a negative count -n is followed by
        // n UTF-16 units. A positive count (a tagged form) takes the stream's path.
        const uint8_t* bytes = ioConnection.PeekReceived(4);
        if (bytes == nullptr)
            return InPlace::kNotWhole;
        int32_t word;
        std::memcpy(&word, bytes, sizeof word);
        auto& text = static_cast<VString&>(ioValue);
        if (word == 0) {
            text.Clear();
            ioConnection.SkipReceived(4);
            return InPlace::kRead;
        }
        if (word > 0)
            return InPlace::kNotWhole;
        const uint64_t units = static_cast<uint64_t>(-static_cast<int64_t>(word));
        if (units > static_cast<uint64_t>(kMAX_VString_Length) || 4 + units * 2 > 0x7fffffff)
            return InPlace::kNotWhole;
        const uint32_t size = static_cast<uint32_t>(4 + units * 2);
        bytes = ioConnection.PeekReceived(size);
        if (bytes == nullptr)
            return InPlace::kNotWhole;
        text.FromUniChars(reinterpret_cast<const uint16_t*>(bytes + 4), static_cast<int32_t>(units));
        ioConnection.SkipReceived(size);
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
    // One empty value per column stands for the class its values have.
    std::vector<std::unique_ptr<VValueSingle>> models(static_cast<size_t>(columns) + 1);
    for (int16_t c = 0; c <= columns; ++c) {
        AttributesPage* record = ird->GetRecord(c);
        types[static_cast<size_t>(c)] = record != nullptr ? ODBCParsing::ODBC3Datatype(record->GetConciseType(), version) : 0;
        models[static_cast<size_t>(c)].reset(ODBCParsing::CreateVValue(static_cast<Eodbc3Type>(types[static_cast<size_t>(c)])));
    }
    VLong bookmarkModel;

    auto fail = [&](const char* inText, int32_t inNative) {
        PushError(kSQLState_40001, inText, inNative);
        connection->PushError(kSQLState_40001, inText, inNative);
    };
    bool ok = true;
    for (uint32_t r = 0; r < count && ok; ++r) {
        fCachedRows.push_back(spare.Take(r, static_cast<size_t>(columns) + 1));
        std::vector<VValueSingle*>& row = fCachedRows.back();
        int16_t firstOnWire = 0;
        if (!fUpdatable) {
            VValueSingle* bookmark = spare.Reuse(0, &bookmarkModel);
            if (bookmark != nullptr) {
                bookmark->FromLong(static_cast<int32_t>(inFirst + r));
                bookmark->SetNull(false);
            } else {
                bookmark = new VLong(static_cast<int32_t>(inFirst + r));
            }
            row[0] = bookmark;
            firstOnWire = 1;
        }
        for (int16_t c = firstOnWire; c <= columns && ok; ++c) {
            uint8_t status = 0;
            uint32_t got = 0;
            if (const uint8_t* received = connection->PeekReceived(1)) {
                status = *received;
                connection->SkipReceived(1);
            } else if (connection->GetData(&status, 1, &got) != VE_OK || got != 1) {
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
            VValueSingle* value = spare.Reuse(static_cast<size_t>(c), models[static_cast<size_t>(c)].get());
            if (value == nullptr)
                value = ODBCParsing::CreateVValue(static_cast<Eodbc3Type>(type));
            const InPlace inPlace = value != nullptr ? ReadInPlace(*connection, type, *value) : InPlace::kFailed;
            if (inPlace == InPlace::kFailed || (inPlace == InPlace::kNotWhole && value->ReadFromStream(connection) != VE_OK)) {
                delete value;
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
            row[static_cast<size_t>(c)] = value;
        }
        spare.DropUnused();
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
