// CHStatementPrepare.cpp - preparing a statement on the server, the parameter
// part of every statement request, and data at execution.
#include "CHStatement.h"

#include "BoundLengths_p.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "CSQLParser.h"
#include "ODBCParsing.h"
#include "StringUtils.h"
#include "VBlobWithPtr.h"
#include "VValueInfo.h"
#include "VValueSingle.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <type_traits>
#include <vector>

using namespace qurn;

namespace {

using kyvo::bound::kNTS;
using kyvo::bound::kNullData;

bool IsTextType(int32_t inType) { return inType == eType_CHAR || inType == eType_WCHAR; }

// Whether a code is a day-time interval SQL type's: SQL_INTERVAL_DAY (103)
// to SQL_INTERVAL_MINUTE_TO_SECOND (113) but SQL_INTERVAL_YEAR_TO_MONTH (107).
bool IsDayTimeInterval(int32_t inType) { return inType >= 103 && inType <= 113 && inType != 107; }

bool MarksDataAtExec(const int64_t* inIndicator)
{
    return inIndicator != nullptr && kyvo::bound::IsDataAtExec(*inIndicator);
}

// A bound address moved by the parameter bind offset; a null address stays null.
template <class T>
T* Advance(T* inPointer, int64_t inBytes)
{
    if (inPointer == nullptr)
        return nullptr;
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(inPointer) + inBytes);
}

// The bytes of a parameter of a fixed-size C type (the whole value SQLPutData
// gives, whatever its length says); 0 for text, binary and the types whose
// length the application gives.
int64_t FixedPieceSize(int16_t inConciseType, int32_t inVersion)
{
    const int32_t type = ODBCParsing::ODBC3Datatype(inConciseType, inVersion);
    if (IsTextType(type) || type == eType_BINARY)
        return 0;
    const int64_t size = CSQLParser::FixedSizeOf(inConciseType, 0);
    return size > 0 ? size : 0;
}

// Bytes of a narrow text before its terminator, of a wide text (4 bytes a
// character) before its terminating zero character.
int64_t MeasureText(const void* inData, int32_t inType)
{
    if (inData == nullptr)
        return 0;
    if (inType == eType_WCHAR)
        return static_cast<int64_t>(std::wcslen(static_cast<const wchar_t*>(inData))) * 4;
    return static_cast<int64_t>(std::strlen(static_cast<const char*>(inData)));
}

} // namespace

// --- Preparing

int16_t CHStatement::Prepare(const VString& inText)
{
    FlushErrors();
    CHConnection* connection = GetConnection();
    if (connection == nullptr)
        return GetState();

    // A new text ends what the old one left: its data at execution and its
    // result.
    _FlushDataAtExecTotalBuffers();
    SetNeedingData(false);
    VString text(inText);
    fMarkerCount = connection->NativeSQL(text);
    fSQLText = text;
    fPrepared = true;

    if (_GetParentIfConnected() == nullptr)
        return GetState();
    CloseCursor();

    VString header("PREPARE-STATEMENT");
    if (fMarkerCount > 0)
        header.AppendString(VString("\r\ndescribe-parameters:Y"));
    VString encoded;
    StringUtils::B64Encode(fSQLText, encoded);
    header.AppendString(VString("\r\nSTATEMENT-BASE64: "));
    header.AppendString(encoded);
    _AskForDateColumns(*connection, header);

    VString reply;
    // The server has no use for values while preparing: they travel with each
    // execution.
    _BindParameters(header, reply, false);

    if (IsStateClear()) {
        fResultIndex = -1;
        _ReadResultHeaders(reply, true);
        int16_t result = LoadResultSet();
        if (result != kSQL_SUCCESS && result != kSQL_SUCCESS_WITH_INFO && result != kSQL_NO_DATA)
            CloseCursor();
        else
            fDescriptionOnly = true;
    } else {
        CloseCursor();
        // A text the server refused is not prepared: executing it is a
        // sequence error, not a second attempt.
        fPrepared = false;
    }

    if (IsStateClear())
        _DescribeParameters();
    // The lists are read; a prepared statement keeps only its description.
    fParameterTypes.reset();

    return GetState();
}

void CHStatement::_DescribeParameters()
{
    CHDescriptor* ipd = GetImplicitIPD();
    if (ipd == nullptr || GetIPD() != ipd)
        return;
    int16_t number = 1;
    if (fParameterTypes != nullptr) {
        for (VString& token : *fParameterTypes) {
            ipd->SetSQL_DESC_COUNT(number);
            // A time value carries a date and a time of day: it is a time stamp.
            Eodbc3Type type = StringUtils::EqualASCIINoCase(token, "VK_TIME") ? eType_TIMESTAMP : eType_None;
            int32_t size = 0;
            ODBCParsing::GetType(token, type, size, GetOpenQueryFlag());
            if (IsTextType(type) || type == eType_BINARY)
                size = 0;
            ipd->Bind(static_cast<uint16_t>(number), type, nullptr, size, nullptr);
            ++number;
        }
    }
    if (number - 1 < fMarkerCount)
        ipd->SetSQL_DESC_COUNT(static_cast<int16_t>(fMarkerCount));
    else if (fParameterTypes == nullptr)
        ipd->SetSQL_DESC_COUNT(static_cast<int16_t>(fMarkerCount));
}

// --- The parameter request

int16_t CHStatement::_BindParameters(VString& ioHeader, VString& outReply, bool inWithParameters)
{
    outReply.Clear();
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return GetState();
    CHDescriptor* apd = GetAPD();
    if (apd == nullptr)
        return GetState();

    std::vector<ParameterSlot> slots;
    if (inWithParameters && fMarkerCount > 0) {
        if (!_MakeParameterSlots(*apd, slots))
            return GetState();
        // Dates and time stamps travel as one kind of value: a server that
        // offered it is told which parameters are dates.
        _AddValueKinds(slots, "PARAMETER-TYPES", connection->OffersDateParameters() ? "DATE-PARAMETERS" : nullptr,
                       ioHeader);
    }

    fRequestBuffer.SetTimeLimit(connection->GetQueryTimeout());
    bool sent = connection->OpenRequest(fRequestBuffer, ioHeader) == kSQL_SUCCESS ||
                connection->GetState() == kSQL_SUCCESS_WITH_INFO;
    if (sent) {
        for (const ParameterSlot& slot : slots) {
            uint8_t presence = slot.fValue != nullptr ? '1' : '0';
            VError error = connection->PutData(&presence, 1);
            if (error == VE_OK && slot.fValue != nullptr)
                error = slot.fValue->WriteToStream(connection);
            if (error != VE_OK) {
                sent = false;
                if (connection->IsStateClear())
                    connection->PushError(kSQLState_08S01, "Can't send packet.");
                // The server holds half a request: nothing more can be said on
                // this connection without being misread.
                connection->_MarkBroken();
                break;
            }
        }
    }
    if (sent)
        connection->CloseRequest(fRequestBuffer, &outReply);
    if (!connection->IsStateClear())
        _PushConnectionErrors(*connection);

    _FlushDataAtExecTotalBuffers();
    return GetState();
}

void CHStatement::_AddValueKinds(const std::vector<ParameterSlot>& inSlots, const char* inKindsLine,
                                 const char* inDatesLine, VString& ioHeader)
{
    VString kinds;
    VString dates;
    for (size_t i = 0; i < inSlots.size(); ++i) {
        if (inSlots[i].fValue == nullptr)
            continue;
        VString name;
        ODBCParsing::GetTypeName(static_cast<Eodbc3Type>(inSlots[i].fSQLType), name);
        kinds.AppendUniChar(' ');
        kinds.AppendString(name);
        if (inSlots[i].fSQLType == eType_DATE) {
            dates.AppendUniChar(' ');
            dates.AppendLong8(static_cast<int64_t>(i + 1));
        }
    }
    const auto line = [&ioHeader](const char* inName, const VString& inValue) {
        ioHeader.AppendString(VString("\r\n"));
        ioHeader.AppendString(VString(inName));
        ioHeader.AppendUniChar(':');
        ioHeader.AppendString(inValue);
    };
    if (!kinds.IsEmpty())
        line(inKindsLine, kinds);
    if (inDatesLine != nullptr && !dates.IsEmpty())
        line(inDatesLine, dates);
}

bool CHStatement::_MakeParameterSlots(CHDescriptor& inAPD, std::vector<ParameterSlot>& outSlots)
{
    // An APD the application allocated may hold an array size set before a
    // statement took it as its parameters; the server takes one set of
    // parameters an execution, and running the first set alone would lose
    // the others.
    if (GetAttributeValue(22 /* SQL_ATTR_PARAMSET_SIZE */) > 1) {
        PushError(kSQLState_HYC00, kNoParameterArrays);
        return false;
    }
    int16_t count = inAPD.GetSQL_DESC_COUNT();
    if (count < fMarkerCount) {
        PushError(kSQLState_07002, "Not every parameter marker has a bound parameter.");
        return false;
    }
    CHDescriptor* ipd = GetIPD();
    int16_t described = ipd != nullptr ? ipd->GetSQL_DESC_COUNT() : 0;
    int32_t version = GetODBCVersion();
    // Every bound address (value, length, indicator) moves by the bind offset.
    const int64_t offset = GetParameterBindOffset();
    outSlots.resize(static_cast<size_t>(fMarkerCount));

    for (int16_t i = 1; i <= fMarkerCount; ++i) {
        ParameterSlot& slot = outSlots[static_cast<size_t>(i - 1)];
        AttributesPage* record = inAPD.GetRecord(i);
        if (record == nullptr) {
            PushError(kSQLState_07002, "Not every parameter marker has a bound parameter.");
            return false;
        }
        int16_t cType = record->GetConciseType();
        slot.fCType = ODBCParsing::ODBC3Datatype(cType, version);
        slot.fSQLType = CSQLParser::SentSQLType(cType, slot.fCType);
        if (described >= i) {
            AttributesPage* described_record = ipd->GetRecord(i);
            int32_t sqlType = described_record != nullptr
                                  ? ODBCParsing::ODBC3Datatype(described_record->GetConciseType(), version)
                                  : eType_None;
            if (sqlType != eType_None && sqlType != eType_DEFAULT)
                slot.fSQLType = sqlType;
        }
        if (slot.fCType == eType_None || slot.fCType == eType_DEFAULT) {
            PushError(kSQLState_07002, "Not every parameter marker has a bound parameter.");
            return false;
        }
        // Dates and time stamps travel as one kind of value: the SQL type the
        // application bound tells which a text, a date, a time or a time stamp
        // is, and reads a text as one.
        const int32_t bound = record->fParameterSQLType;
        const bool dateOrTime = slot.fCType == eType_DATE || slot.fCType == eType_TIME || slot.fCType == eType_TIMESTAMP;
        if ((bound == eType_DATE || bound == eType_TIME || bound == eType_TIMESTAMP) &&
            (IsTextType(slot.fCType) || dateOrTime))
            slot.fSQLType = bound;
        // A text bound as a day-time interval is read in that type's fields
        // and goes as the duration a structure of them would: the interval
        // type's own code says which (years and months, which no duration
        // holds, go as the text they are).
        if (IsDayTimeInterval(bound) && IsTextType(slot.fCType))
            slot.fSQLType = bound;

        const void* data = Advance(static_cast<const void*>(record->GetDataPtr()), offset);
        const int64_t* indicator = Advance(record->GetIndicatorPtr(), offset);
        const int64_t* octetLengthPtr = Advance(record->GetOctetLengthPtr(), offset);
        int64_t length = 0;
        bool isNull = false;
        static const char kEmpty[4] = {0, 0, 0, 0};

        auto gathered = fDataAtExecBuffers.find(i);
        const bool fromGathered = gathered != fDataAtExecBuffers.end() && MarksDataAtExec(indicator);
        if (fromGathered) {
            // Data at execution: the pieces that SQLPutData gathered.
            if (fDataAtExecNulls.count(i) != 0) {
                isNull = true;
            } else {
                data = gathered->second->GetDataPtr();
                length = gathered->second->GetSize();
                if (data == nullptr)
                    data = kEmpty;
            }
        } else if (MarksDataAtExec(indicator)) {
            PushError(kSQLState_HY010, "A data-at-execution parameter has not received its data.");
            return false;
        } else if (indicator != nullptr && *indicator == kNullData) {
            // A null whatever the value pointer holds.
            isNull = true;
        } else if (data == nullptr) {
            // Without a value buffer only a text or binary parameter of length
            // 0 has a value (an empty one); nothing is read through the null.
            const bool variable = IsTextType(slot.fCType) || slot.fCType == eType_BINARY;
            if (!variable || octetLengthPtr == nullptr || *octetLengthPtr != 0) {
                VString text("Parameter ");
                text.AppendLong(i);
                text.AppendString(VString(" has no value buffer, and its length is neither SQL_NULL_DATA nor "
                                          "data at execution."));
                PushError(kSQLState_HY090, text);
                return false;
            }
            data = kEmpty;
        }
        if (isNull || fromGathered) {
            // Null, or its length is that of the gathered data.
        } else if (IsTextType(slot.fCType)) {
            int64_t given = octetLengthPtr != nullptr ? *octetLengthPtr : kNTS;
            if (given == kNTS)
                length = MeasureText(data, slot.fCType);
            else if (given >= 0)
                length = given;
            else {
                PushError(kSQLState_HY090, "Invalid string or buffer length of a parameter.");
                return false;
            }
            if (GetWindevFlag() && record->GetOctetLength() == 0) {
                // Windev pads its texts with blanks: they are not part of the value.
                length = MeasureText(data, slot.fCType);
            }
        } else if (slot.fCType == eType_BINARY) {
            int64_t given = octetLengthPtr != nullptr ? *octetLengthPtr : record->GetOctetLength();
            if (given < 0) {
                PushError(kSQLState_HY090, "Invalid string or buffer length of a parameter.");
                return false;
            }
            length = given;
        } else {
            length = ODBCParsing::GetByteSize(static_cast<Eodbc3Type>(slot.fCType), 0);
        }
        if (fromGathered && !isNull && length < FixedPieceSize(cType, version)) {
            // SQLPutData gives a fixed-size value whole; a parameter that was
            // given none has no value to read.
            PushError(kSQLState_22026, "The data given at execution is shorter than its type.");
            return false;
        }
        if (isNull)
            continue;

        if (!_MakeSentValue(cType, data, length, record->GetPrecision(), slot, "Parameter ", i,
                            " cannot be sent as its SQL type."))
            return false;
        if (slot.fValue != nullptr && GetWindevFlag() && IsTextType(slot.fSQLType) &&
            slot.fValue->GetValueInfo() != nullptr && slot.fValue->GetValueInfo()->GetKind() == VK_STRING) {
            static_cast<VString*>(slot.fValue.get())->RemoveWhiteSpaces(false, true);
        }
    }
    return true;
}

VString CHStatement::_NumberedText(const char* inLead, int32_t inNumber, const char* inTail)
{
    VString text(inLead);
    text.AppendLong(inNumber);
    text.AppendString(VString(inTail));
    return text;
}

bool CHStatement::_MakeSentValue(int32_t inCType, const void* inData, int64_t inLength, int16_t inIntervalPrecision,
                                 ParameterSlot& ioSlot, const char* inRefusalLead, int32_t inNumber,
                                 const char* inRefusalTail, bool inKindNamed)
{
    CSQLParser parser;
    // Narrow text is in the connection's character set.
    parser._Init(NarrowCharSet());
    parser._SetIntervalPrecision(inIntervalPrecision);
    parser._Init(static_cast<Eodbc3Type>(inCType), inData, inLength, false);
    ioSlot.fValue.reset(parser.CreateVValue(static_cast<Eodbc3Type>(ioSlot.fSQLType)));
    // An interval type's own code read the value: it goes as every interval.
    if (IsDayTimeInterval(ioSlot.fSQLType))
        ioSlot.fSQLType = eType_INTERVAL;
    if (parser.IsError() || (ioSlot.fValue == nullptr && !parser.IsNullData())) {
        Eodbc3ErrorCode status = parser.GetStatus();
        if (status == kSQLState_00000)
            status = kSQLState_07006;
        PushError(status, _NumberedText(inRefusalLead, inNumber, inRefusalTail));
        return false;
    }
    if (ioSlot.fValue == nullptr)
        return true;
    const VValueInfo* info = ioSlot.fValue->GetValueInfo();
    if (inKindNamed && info != nullptr && info->GetKind() == VK_UUID) {
        // A lookup by a GUID finds the rows other programs wrote.
        Eodbc3ErrorCode status = kSQLState_00000;
        ioSlot.fValue.reset(CSQLParser::ConvertValue(*ioSlot.fValue, eType_WCHAR, status));
        info = ioSlot.fValue != nullptr ? ioSlot.fValue->GetValueInfo() : nullptr;
    }
    // The server is told the kind of the value that actually follows (an
    // infinity sent as a double is a real: a decimal holds none).
    const int32_t sent = info != nullptr ? ODBCParsing::GetType(static_cast<int32_t>(info->GetKind())) : 0;
    VString named;
    VString sentName;
    if (sent != 0 && (ioSlot.fSQLType == eType_DEFAULT ||
                      !ODBCParsing::GetTypeName(static_cast<Eodbc3Type>(ioSlot.fSQLType), named) ||
                      (ODBCParsing::GetTypeName(static_cast<Eodbc3Type>(sent), sentName) &&
                       !named.EqualToStringRaw(sentName))))
        ioSlot.fSQLType = sent;
    return true;
}

void CHStatement::_PushConnectionErrors(CHConnection& inConnection)
{
    for (int32_t n = inConnection.CountDiagRecs(); n >= 1; --n)
        PushError(inConnection.GetDiagRec(static_cast<int16_t>(n)));
}

// --- Data at execution

int64_t CHStatement::GetParameterBindOffset() const
{
    const auto* offset = static_cast<const int64_t*>(GetAttributePointer(17 /* SQL_ATTR_PARAM_BIND_OFFSET_PTR */));
    return offset != nullptr ? *offset : 0;
}

int16_t CHStatement::ParamData(void** outValuePtr)
{
    CHDescriptor* apd = GetAPD();
    if (apd == nullptr)
        return 0;
    const int64_t offset = GetParameterBindOffset();
    int16_t count = std::min<int16_t>(apd->GetSQL_DESC_COUNT(), static_cast<int16_t>(fMarkerCount));
    int16_t k = 0;
    if (!fDataAtExecBuffers.empty()) {
        k = fDataAtExecBuffers.rbegin()->first;
        AttributesPage* record = k <= count ? apd->GetRecord(k) : nullptr;
        if (record == nullptr) {
            // The application unbound the parameter whose data was gathered.
            apd->PushError(kSQLState_07009);
        } else if (MarksDataAtExec(Advance(record->GetIndicatorPtr(), offset))) {
            if (outValuePtr == nullptr)
                return k;
            if (fPiecesPut == 0 && FixedPieceSize(record->GetConciseType(), GetODBCVersion()) > 0) {
                VString text("Parameter ");
                text.AppendLong(k);
                text.AppendString(VString(" has received no data: SQLPutData gives it before the next "
                                          "SQLParamData."));
                PushError(kSQLState_HY010, text);
                return 0;
            }
        }
    }
    for (int16_t i = static_cast<int16_t>(k + 1); i <= count; ++i) {
        AttributesPage* record = apd->GetRecord(i);
        if (record == nullptr || !MarksDataAtExec(Advance(record->GetIndicatorPtr(), offset)))
            continue;
        if (outValuePtr == nullptr)
            return i;
        auto* buffer = new VBlobWithPtr();
        fDataAtExecBuffers[i] = buffer;
        fDataAtExecNulls.erase(i);
        fPiecesPut = 0;
        // The application's token: the value pointer it bound, as the
        // descriptor holds it.
        *outValuePtr = record->GetDataPtr();
        return i;
    }
    return 0;
}

int16_t CHStatement::PutData(const void* inData, int64_t inLength)
{
    static const char* const kNoBuffer = "Put data was called when there was no data-at-exec binded value.";
    if (inData == nullptr)
        return PushError(kSQLState_HY009);
    CHDescriptor* apd = GetAPD();
    if (fDataAtExecBuffers.empty() || apd == nullptr)
        return PushError(kSQLState_HY010, "No parameter is waiting for its data: SQLParamData names it first.");
    int16_t k = fDataAtExecBuffers.rbegin()->first;
    AttributesPage* record = k <= apd->GetSQL_DESC_COUNT() ? apd->GetRecord(k) : nullptr;
    if (record == nullptr) {
        apd->PushError(kSQLState_07009);
        return GetState();
    }
    if (!MarksDataAtExec(Advance(record->GetIndicatorPtr(), GetParameterBindOffset())))
        return PushError(kSQLState_01000, kNoBuffer);

    const bool isNull = inLength == kNullData;
    if (fDataAtExecNulls.count(k) != 0 || (isNull && fPiecesPut > 0))
        return PushError(kSQLState_HY020, "A null is the whole value of a parameter: it joins no other piece.");
    const int64_t fixedSize = FixedPieceSize(record->GetConciseType(), GetODBCVersion());
    if (fixedSize > 0 && fPiecesPut > 0)
        return PushError(kSQLState_HY019, "A parameter of a fixed-size C type takes its data in one piece.");
    ++fPiecesPut;
    if (isNull) {
        fDataAtExecNulls.insert(k);
        return kSQL_SUCCESS;
    }

    VBlobWithPtr& buffer = *fDataAtExecBuffers[k];
    int32_t type = ODBCParsing::ODBC3Datatype(record->GetConciseType(), GetODBCVersion());
    int64_t length = inLength;
    if (fixedSize > 0)
        length = fixedSize; // the length given is not read for a fixed-size type
    else if (length == kNTS)
        length = IsTextType(type) ? MeasureText(inData, type) : 0;
    else if (length < 0)
        length = 0;
    uint32_t size = buffer.GetSize();
    VError error = VE_OK;
    if (type == eType_WCHAR) {
        // The buffer always ends with a 4-byte zero character; the piece
        // takes its place and a new one follows.
        uint32_t end = size >= 4 ? size - 4 : 0;
        static const char kZero[4] = {0, 0, 0, 0};
        if (length > 0)
            error = buffer.PutData(inData, static_cast<uint32_t>(length), static_cast<int32_t>(end));
        if (error == VE_OK)
            error = buffer.PutData(kZero, 4, static_cast<int32_t>(end + length));
    } else if (length > 0) {
        error = buffer.PutData(inData, static_cast<uint32_t>(length), static_cast<int32_t>(size));
    }
    if (error != VE_OK)
        return PushError(kSQLState_HY001, "Can't keep the data of the parameter.");
    return kSQL_SUCCESS;
}

void CHStatement::EndDataAtExecution()
{
    _FlushDataAtExecTotalBuffers();
    SetNeedingData(false);
}

void CHStatement::_ClearConsumedDynamics(std::map<int16_t, int64_t>& ioSaved, int32_t)
{
    // The gathered data never replaces the application's record (the request
    // reads it from the buffers themselves), so the records still mark data
    // at execution and the next execution asks for the data again; only the
    // saved values are dropped.
    ioSaved.clear();
}

void CHStatement::_FlushDataAtExecTotalBuffers()
{
    for (auto& entry : fDataAtExecBuffers)
        delete entry.second;
    fDataAtExecBuffers.clear();
    fDataAtExecNulls.clear();
    fPiecesPut = 0;
    _ClearConsumedDynamics(fSavedIndicators, 10013);
}
