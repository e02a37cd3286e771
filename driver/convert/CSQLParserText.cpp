// CSQLParserText.cpp - text readers shared by both directions of CSQLParser:
// hexadecimal bytes, decimal numbers, ODBC escape literals, intervals; and
// the writers of ODBC's texts of time stamps and times of day.
#include "CSQLParser_p.h"
#include "CivilDays.h"
#include "HexDigit.h"

#include "StringUtils.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VString.h"
#include "VTime.h"
#include "VValueInfo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace sqlparser_p {

namespace {

std::string Trimmed(const std::string& inText)
{
    size_t first = inText.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    size_t last = inText.find_last_not_of(" \t\r\n");
    return inText.substr(first, last - first + 1);
}

std::string Trimmed(const qurn::VString& inText) { return Trimmed(StringUtils::ToUTF8(inText)); }

std::string Lowered(const std::string& inText)
{
    std::string result = inText;
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Digits from `ioPos` into `outValue`; false when no digit stands there.
bool ReadDigits(const std::string& inText, size_t& ioPos, int64_t& outValue, int* outCount = nullptr)
{
    size_t start = ioPos;
    int64_t value = 0;
    while (ioPos < inText.size() && inText[ioPos] >= '0' && inText[ioPos] <= '9') {
        if (value < INT64_MAX / 100)
            value = value * 10 + (inText[ioPos] - '0');
        ++ioPos;
    }
    if (outCount != nullptr)
        *outCount = static_cast<int>(ioPos - start);
    outValue = value;
    return ioPos > start;
}

// Milliseconds of a fraction's digits: one digit counts hundreds, two tens,
// three units; further digits are dropped.
int64_t FractionMilliseconds(const std::string& inDigits)
{
    int64_t ms = 0;
    for (size_t i = 0; i < 3; ++i)
        ms = ms * 10 + (i < inDigits.size() ? inDigits[i] - '0' : 0);
    return ms;
}

} // namespace

bool IsTextKind(int32_t inKind) { return inKind == 10 || inKind == 14 || inKind == 19 || inKind == 20; }

bool IsBlobKind(int32_t inKind) { return inKind == 11 || inKind == 12 || inKind == 18; }

int32_t KindOf(const qurn::VValueSingle& inValue)
{
    const qurn::VValueInfo* info = inValue.GetValueInfo();
    return info != nullptr ? info->GetKind() : 0;
}

bool ReadHexText(const qurn::VString& inText, std::vector<uint8_t>& outBytes)
{
    outBytes.clear();
    std::string text = Trimmed(inText);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    outBytes.reserve(text.size() / 2);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int high = qurn::HexDigitValue(static_cast<unsigned char>(text[i]));
        int low = qurn::HexDigitValue(static_cast<unsigned char>(text[i + 1]));
        if (high < 0 || low < 0)
            return false;
        outBytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    if (text.size() % 2 != 0 && qurn::HexDigitValue(static_cast<unsigned char>(text.back())) < 0)
        return false;
    return true;
}

void WriteHexText(const uint8_t* inBytes, size_t inCount, qurn::VString& outText)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.resize(inCount * 2);
    for (size_t i = 0; i < inCount; ++i) {
        text[2 * i] = kDigits[inBytes[i] >> 4];
        text[2 * i + 1] = kDigits[inBytes[i] & 15];
    }
    outText = qurn::VString(text.c_str());
}

void WriteUuidText(const uint8_t inBytes[16], qurn::VString& outText)
{
    static const char kDigits[] = "0123456789abcdef";
    char text[37];
    size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[at++] = '-';
        text[at++] = kDigits[inBytes[i] >> 4];
        text[at++] = kDigits[inBytes[i] & 15];
    }
    text[at] = 0;
    outText = qurn::VString(text);
}

bool ReadDecimalText(const qurn::VString& inText, qurn::VDecimalNumber& outNumber)
{
    std::string text = Trimmed(inText);
    if (text.empty())
        return false;
    // The decimal reader takes leading blanks, a sign, digits and an exponent;
    // a text of nothing but a sign or a point is no number.
    bool hasDigit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            hasDigit = true;
            break;
        }
    }
    if (!hasDigit)
        return false;
    return outNumber.FromText(text.data(), text.size()) == qurn::VE_OK;
}

namespace {

// The fields of an interval as signed milliseconds; false when they do not
// fit in 64 bits (an interval text of too many digits is no interval).
bool IntervalMilliseconds(int64_t inDays, int64_t inHours, int64_t inMinutes, int64_t inSeconds, int64_t inMs,
                          bool inNegative, int64_t& outMilliseconds)
{
    int64_t total = 0;
    if (__builtin_mul_overflow(inDays, 24, &total) || __builtin_add_overflow(total, inHours, &total) ||
        __builtin_mul_overflow(total, 60, &total) || __builtin_add_overflow(total, inMinutes, &total) ||
        __builtin_mul_overflow(total, 60, &total) || __builtin_add_overflow(total, inSeconds, &total) ||
        __builtin_mul_overflow(total, 1000, &total) || __builtin_add_overflow(total, inMs, &total))
        return false;
    outMilliseconds = inNegative ? -total : total;
    return true;
}

} // namespace

bool DayTimeFieldsOf(int32_t inIntervalKind, int& outFirst, int& outLast)
{
    static const struct {
        int32_t kind;
        int first, last;
    } kKinds[] = {
        {SQL_IS_DAY, kIntervalDay, kIntervalDay},
        {SQL_IS_HOUR, kIntervalHour, kIntervalHour},
        {SQL_IS_MINUTE, kIntervalMinute, kIntervalMinute},
        {SQL_IS_SECOND, kIntervalSecond, kIntervalSecond},
        {SQL_IS_DAY_TO_HOUR, kIntervalDay, kIntervalHour},
        {SQL_IS_DAY_TO_MINUTE, kIntervalDay, kIntervalMinute},
        {SQL_IS_DAY_TO_SECOND, kIntervalDay, kIntervalSecond},
        {SQL_IS_HOUR_TO_MINUTE, kIntervalHour, kIntervalMinute},
        {SQL_IS_HOUR_TO_SECOND, kIntervalHour, kIntervalSecond},
        {SQL_IS_MINUTE_TO_SECOND, kIntervalMinute, kIntervalSecond},
    };
    for (const auto& k : kKinds) {
        if (k.kind == inIntervalKind) {
            outFirst = k.first;
            outLast = k.last;
            return true;
        }
    }
    return false;
}

namespace {

// A field's digits from ioPos, saturating at IntervalFields::kMostField;
// false when no digit stands there.
bool ReadIntervalField(const std::string& inText, size_t& ioPos, uint64_t& outValue)
{
    const size_t start = ioPos;
    uint64_t value = 0;
    for (; ioPos < inText.size() && inText[ioPos] >= '0' && inText[ioPos] <= '9'; ++ioPos) {
        const auto digit = static_cast<uint64_t>(inText[ioPos] - '0');
        value = value > (IntervalFields::kMostField - digit) / 10 ? IntervalFields::kMostField : value * 10 + digit;
    }
    outValue = value;
    return ioPos > start;
}

// The fields inFirst to inLast of an interval's text from ioPos: blanks
// before the hours after days, ':' before minutes and seconds, a fraction
// after the seconds. With inToTheEnd the text gives fields from inFirst as
// far as it goes (the plain forms); without it exactly inFirst to inLast.
// kNone when the text is not of that form; kBadField for a field after the
// leading one out of its range.
EIntervalText ReadIntervalFieldsFrom(const std::string& inText, size_t& ioPos, int inFirst, int inLast,
                                     bool inToTheEnd, IntervalFields& ioFields)
{
    ioFields.first = inFirst;
    if (!ReadIntervalField(inText, ioPos, ioFields.value[inFirst]))
        return EIntervalText::kNone;
    int field = inFirst;
    while (field < (inToTheEnd ? static_cast<int>(kIntervalSecond) : inLast)) {
        const char separator = field == kIntervalDay ? ' ' : ':';
        if (ioPos >= inText.size() || inText[ioPos] != separator) {
            if (inToTheEnd)
                break;
            return EIntervalText::kNone;
        }
        // One ':', or any run of blanks.
        do
            ++ioPos;
        while (separator == ' ' && ioPos < inText.size() && inText[ioPos] == ' ');
        ++field;
        if (!ReadIntervalField(inText, ioPos, ioFields.value[field]))
            return EIntervalText::kNone;
    }
    ioFields.last = field;
    if (field == kIntervalSecond && ioPos < inText.size() && inText[ioPos] == '.') {
        ++ioPos;
        int count = 0;
        int32_t nanoseconds = 0;
        for (; ioPos < inText.size() && inText[ioPos] >= '0' && inText[ioPos] <= '9'; ++ioPos, ++count) {
            if (count < 9)
                nanoseconds = nanoseconds * 10 + (inText[ioPos] - '0');
            else if (inText[ioPos] != '0')
                ioFields.fractionCut = true;
        }
        for (; count < 9; ++count)
            nanoseconds *= 10;
        ioFields.nanoseconds = nanoseconds;
    }
    // The fields after the leading one hold no more than a unit of the one
    // before: hours of a day, minutes of an hour, seconds of a minute.
    for (int i = inFirst + 1; i <= field; ++i)
        if (ioFields.value[i] >= kIntervalFieldLimit[i])
            return EIntervalText::kBadField;
    return EIntervalText::kValid;
}

// The plain forms: the separator after the first field tells which it is
// (days before a blank, hours before ':', seconds alone).
EIntervalText ReadPlainInterval(const std::string& inText, size_t& ioPos, IntervalFields& ioFields)
{
    if (ioPos < inText.size() && (inText[ioPos] == '-' || inText[ioPos] == '+')) {
        ioFields.negative = inText[ioPos] == '-';
        ++ioPos;
    }
    size_t after = ioPos;
    while (after < inText.size() && inText[after] >= '0' && inText[after] <= '9')
        ++after;
    int first = kIntervalSecond;
    if (after < inText.size() && inText[after] == ' ')
        first = kIntervalDay;
    else if (after < inText.size() && inText[after] == ':')
        first = kIntervalHour;
    return ReadIntervalFieldsFrom(inText, ioPos, first, kIntervalSecond, true, ioFields);
}

// The field a qualifier's word names; -2 for a year or a month, -1 for none.
int IntervalFieldOfWord(const std::string& inWord)
{
    static const char* const kNames[] = {"day", "hour", "minute", "second"};
    for (int i = 0; i < 4; ++i)
        if (inWord == kNames[i])
            return i;
    return inWord == "year" || inWord == "month" ? -2 : -1;
}

// Lower-case letters from ioPos.
std::string TakeWord(const std::string& inText, size_t& ioPos)
{
    std::string word;
    for (; ioPos < inText.size() && std::isalpha(static_cast<unsigned char>(inText[ioPos])); ++ioPos)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(inText[ioPos])));
    return word;
}

void SkipBlanks(const std::string& inText, size_t& ioPos)
{
    while (ioPos < inText.size() && (inText[ioPos] == ' ' || inText[ioPos] == '\t'))
        ++ioPos;
}

// A field of a qualifier and its precisions: "hour", "second(2, 6)"...
int TakeQualifierField(const std::string& inText, size_t& ioPos)
{
    SkipBlanks(inText, ioPos);
    const int field = IntervalFieldOfWord(TakeWord(inText, ioPos));
    SkipBlanks(inText, ioPos);
    if (field >= 0 && ioPos < inText.size() && inText[ioPos] == '(') {
        const size_t close = inText.find(')', ioPos);
        if (close == std::string::npos)
            return -1;
        for (size_t i = ioPos + 1; i < close; ++i)
            if (!std::isdigit(static_cast<unsigned char>(inText[i])) && inText[i] != ',' && inText[i] != ' ')
                return -1;
        ioPos = close + 1;
    }
    return field;
}

// An interval literal: [{]INTERVAL [+|-]'text' [qualifier][}].
EIntervalText ReadIntervalLiteral(const std::string& inText, IntervalFields& ioFields)
{
    size_t pos = 0;
    const bool brace = pos < inText.size() && inText[pos] == '{';
    if (brace)
        ++pos;
    SkipBlanks(inText, pos);
    if (TakeWord(inText, pos) != "interval")
        return EIntervalText::kNone;
    SkipBlanks(inText, pos);
    bool negative = false;
    if (pos < inText.size() && (inText[pos] == '-' || inText[pos] == '+')) {
        negative = inText[pos] == '-';
        ++pos;
        SkipBlanks(inText, pos);
    }
    if (pos >= inText.size() || inText[pos] != '\'')
        return EIntervalText::kNone;
    const size_t close = inText.find('\'', pos + 1);
    if (close == std::string::npos)
        return EIntervalText::kNone;
    const std::string quoted = Trimmed(inText.substr(pos + 1, close - pos - 1));
    pos = close + 1;
    SkipBlanks(inText, pos);
    int first = -1;
    int last = -1;
    if (pos < inText.size() && inText[pos] != '}') {
        first = TakeQualifierField(inText, pos);
        last = first;
        const size_t beforeTo = pos;
        if (TakeWord(inText, pos) == "to")
            last = TakeQualifierField(inText, pos);
        else
            pos = beforeTo;
        if (first == -2 || last == -2)
            return EIntervalText::kInvalid; // years and months
        if (first < 0 || last < first || (last == first && pos != beforeTo))
            return EIntervalText::kInvalid;
    }
    SkipBlanks(inText, pos);
    if (brace && pos < inText.size() && inText[pos] == '}')
        ++pos;
    else if (brace)
        return EIntervalText::kNone;
    if (pos != inText.size())
        return EIntervalText::kNone;

    size_t at = 0;
    EIntervalText form = EIntervalText::kNone;
    if (first < 0) {
        form = ReadPlainInterval(quoted, at, ioFields);
    } else {
        if (at < quoted.size() && (quoted[at] == '-' || quoted[at] == '+')) {
            ioFields.negative = quoted[at] == '-';
            ++at;
        }
        form = ReadIntervalFieldsFrom(quoted, at, first, last, false, ioFields);
    }
    if (form == EIntervalText::kNone || at != quoted.size())
        return EIntervalText::kInvalid;
    ioFields.negative = ioFields.negative != negative;
    return form;
}

} // namespace

EIntervalText ReadIntervalFields(const qurn::VString& inText, IntervalFields& outFields)
{
    outFields = IntervalFields();
    const std::string text = Trimmed(inText);
    IntervalFields fields;
    EIntervalText form = ReadIntervalLiteral(text, fields);
    if (form == EIntervalText::kNone) {
        fields = IntervalFields();
        size_t pos = 0;
        form = ReadPlainInterval(text, pos, fields);
        if (pos != text.size())
            return EIntervalText::kNone;
    }
    if (form == EIntervalText::kValid || form == EIntervalText::kBadField)
        outFields = fields;
    return form;
}

namespace {

// The milliseconds of an interval text's fields, a field past its range
// carried into the one before and a finer fraction cut; false for a text of
// no interval or one beyond 64 bits.
bool MillisecondsOfText(EIntervalText inForm, const IntervalFields& inFields, int64_t& outMilliseconds)
{
    if (inForm != EIntervalText::kValid && inForm != EIntervalText::kBadField)
        return false;
    return IntervalMilliseconds(static_cast<int64_t>(inFields.value[kIntervalDay]),
                                static_cast<int64_t>(inFields.value[kIntervalHour]),
                                static_cast<int64_t>(inFields.value[kIntervalMinute]),
                                static_cast<int64_t>(inFields.value[kIntervalSecond]), inFields.nanoseconds / 1000000,
                                inFields.negative, outMilliseconds);
}

} // namespace

bool ReadIntervalText(const qurn::VString& inText, int64_t& outMilliseconds)
{
    IntervalFields fields;
    const EIntervalText form = ReadIntervalFields(inText, fields);
    return MillisecondsOfText(form, fields, outMilliseconds);
}

bool ReadEscapeLiteral(const qurn::VString& inText, int32_t inSQLType, qurn::VTime& outTime,
                       qurn::VDuration& outDuration, bool& outIsDuration, bool& outValid)
{
    std::string text = StringUtils::ToUTF8(inText);
    size_t quote = text.find('\'');
    if (quote == std::string::npos || quote < 2)
        return false;
    std::string prefix = Lowered(text.substr(0, quote));
    outValid = true;
    outIsDuration = false;

    if (prefix.find("interval") != std::string::npos) {
        outIsDuration = true;
        IntervalFields fields;
        const EIntervalText form = ReadIntervalFields(inText, fields);
        if (form != EIntervalText::kNone) {
            // As ReadIntervalText reads it.
            int64_t ms = 0;
            outValid = MillisecondsOfText(form, fields, ms);
            outDuration.FromNbMilliseconds(ms);
            return true;
        }
        // Any other text with the word before its quote: the quoted text.
        size_t end = text.find('\'', quote + 1);
        std::string inner = text.substr(quote + 1, end == std::string::npos ? std::string::npos : end - quote - 1);
        int64_t ms = 0;
        outValid = ReadIntervalText(qurn::VString(inner.c_str()), ms);
        bool negative = prefix.find('-') != std::string::npos;
        outDuration.FromNbMilliseconds(negative ? -ms : ms);
        return true;
    }

    // Numbers are runs of digits; after each, exactly one separator is skipped.
    size_t pos = quote + 1;
    auto next = [&](int64_t& outValue, std::string* outDigits) {
        size_t start = pos;
        int64_t value = 0;
        ReadDigits(text, pos, value);
        if (outDigits != nullptr)
            *outDigits = text.substr(start, pos - start);
        outValue = value;
        if (pos < text.size())
            ++pos;
    };
    bool isStamp = prefix.find("ts") != std::string::npos;
    bool isDate = !isStamp && prefix.find('d') != std::string::npos;
    if (isStamp || isDate) {
        int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        std::string fraction;
        next(year, nullptr);
        next(month, nullptr);
        next(day, nullptr);
        if (isStamp) {
            next(hour, nullptr);
            next(minute, nullptr);
            next(second, nullptr);
            // The fraction is there only after a full stop.
            if (pos > 0 && pos <= text.size() && text[pos - 1] == '.') {
                int64_t unused = 0;
                next(unused, &fraction);
            }
        }
        if (year > 32767 || month > 12 || day > 31 || hour > 23 || minute > 59 || second > 61 || year < 1 ||
            month < 1 || day < 1) {
            outValid = false;
            outTime.SetNull(true);
            return true;
        }
        outTime.FromUTCTime(static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day),
                            static_cast<int16_t>(hour), static_cast<int16_t>(minute), static_cast<int16_t>(second),
                            static_cast<int16_t>(FractionMilliseconds(fraction)));
        outValid = !outTime.IsNull();
        return true;
    }

    int64_t hour = 0, minute = 0, second = 0;
    std::string fraction;
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
        // A time literal starts with its hour.
        outValid = false;
        outTime.SetNull(true);
        return true;
    }
    next(hour, nullptr);
    next(minute, nullptr);
    next(second, nullptr);
    if (pos > 0 && pos <= text.size() && text[pos - 1] == '.') {
        int64_t unused = 0;
        next(unused, &fraction);
    }
    int64_t ms = FractionMilliseconds(fraction);
    if (inSQLType == SQL_TYPE_TIME || inSQLType == SQL_INTERVAL_DAY_TO_SECOND) {
        outIsDuration = true;
        int64_t total = 0;
        outValid = IntervalMilliseconds(0, hour, minute, second, ms, false, total);
        if (outValid)
            outDuration.FromNbMilliseconds(total);
        else
            outDuration.SetNull(true);
        return true;
    }
    if (hour > 23 || minute > 59 || second > 61) {
        outValid = false;
        outTime.SetNull(true);
        return true;
    }
    outTime.FromUTCTime(0, 0, 0, static_cast<int16_t>(hour), static_cast<int16_t>(minute),
                        static_cast<int16_t>(second), static_cast<int16_t>(ms));
    outValid = !outTime.IsNull();
    return true;
}

namespace {

using qurn::CivilFromDays;
using qurn::DaysFromCivil;

// A date-time text read unit by unit.
class DateTimeScanner {
public:
    DateTimeScanner(const uint16_t* inUnits, int32_t inEnd) : fUnits(inUnits), fEnd(inEnd) {}

    bool AtEnd() const { return fAt == fEnd; }
    bool Take(uint16_t inUnit)
    {
        if (fAt == fEnd || fUnits[fAt] != inUnit)
            return false;
        ++fAt;
        return true;
    }
    // Exactly inCount decimal digits.
    bool Digits(int inCount, int32_t& outValue)
    {
        if (fEnd - fAt < inCount)
            return false;
        int32_t value = 0;
        for (int i = 0; i < inCount; ++i) {
            const uint16_t unit = fUnits[fAt + i];
            if (unit < '0' || unit > '9')
                return false;
            value = value * 10 + (unit - '0');
        }
        fAt += inCount;
        outValue = value;
        return true;
    }
    // yyyy-mm-dd
    bool Date(DateTimeFields& ioFields)
    {
        return Digits(4, ioFields.year) && Take('-') && Digits(2, ioFields.month) && Take('-') &&
               Digits(2, ioFields.day);
    }
    // hh:mm:ss[.f...]
    bool Clock(DateTimeFields& ioFields)
    {
        if (!(Digits(2, ioFields.hour) && Take(':') && Digits(2, ioFields.minute) && Take(':') &&
              Digits(2, ioFields.second)))
            return false;
        if (!Take('.'))
            return true;
        int count = 0;
        int32_t nanoseconds = 0;
        for (; fAt < fEnd && fUnits[fAt] >= '0' && fUnits[fAt] <= '9'; ++fAt, ++count) {
            if (count < 9)
                nanoseconds = nanoseconds * 10 + (fUnits[fAt] - '0');
            else if (fUnits[fAt] != '0')
                ioFields.fractionCut = true;
        }
        for (int k = count; k < 9; ++k)
            nanoseconds *= 10;
        ioFields.nanoseconds = nanoseconds;
        return count > 0;
    }
    // The ASCII letters from here, lower-cased, up to the first unit that is
    // no letter.
    std::string Word()
    {
        std::string word;
        for (; fAt < fEnd && ((fUnits[fAt] | 0x20) >= 'a' && (fUnits[fAt] | 0x20) <= 'z'); ++fAt)
            word += static_cast<char>(fUnits[fAt] | 0x20);
        return word;
    }
    void SkipBlanks()
    {
        while (fAt < fEnd && (fUnits[fAt] == ' ' || fUnits[fAt] == '\t'))
            ++fAt;
    }
    void SetEnd(int32_t inEnd) { fEnd = inEnd; }
    int32_t Find(uint16_t inUnit) const
    {
        for (int32_t i = fAt; i < fEnd; ++i)
            if (fUnits[i] == inUnit)
                return i;
        return -1;
    }

private:
    const uint16_t* fUnits;
    int32_t fEnd;
    int32_t fAt = 0;
};

bool IsBlank(uint16_t inUnit) { return inUnit == ' ' || inUnit == '\t' || inUnit == '\r' || inUnit == '\n'; }

// Whether the fields the form has are in range.
bool FieldsInRange(EDateTimeText inForm, const DateTimeFields& inFields)
{
    if (inForm != EDateTimeText::kTime && !qurn::VTime::CheckDate(inFields.year, inFields.month, inFields.day))
        return false;
    return inFields.hour <= 23 && inFields.minute <= 59 && inFields.second <= 59;
}

} // namespace

EDateTimeText ReadDateTimeText(const qurn::VString& inText, DateTimeFields& outFields)
{
    outFields = DateTimeFields();
    const uint16_t* units = inText.GetCPointer();
    int32_t first = 0;
    int32_t end = inText.IsNull() || units == nullptr ? 0 : inText.GetLength();
    while (first < end && IsBlank(units[first]))
        ++first;
    while (end > first && IsBlank(units[end - 1]))
        --end;
    if (first == end)
        return EDateTimeText::kNone;
    DateTimeScanner scan(units + first, end - first);
    DateTimeFields fields;
    EDateTimeText form = EDateTimeText::kNone;
    int32_t offsetMinutes = 0;

    if (scan.Take('{')) {
        // {d '...'}, {t '...'}, {ts '...'}: ODBC's forms alone inside.
        scan.SkipBlanks();
        const std::string keyword = scan.Word();
        scan.SkipBlanks();
        if (!scan.Take('\''))
            return EDateTimeText::kNone;
        const int32_t close = scan.Find('\'');
        if (close < 0)
            return EDateTimeText::kNone;
        // After the literal, blanks and the closing brace.
        const int32_t brace = end - first - 1;
        if (brace <= close || units[first + brace] != '}')
            return EDateTimeText::kNone;
        for (int32_t i = close + 1; i < brace; ++i)
            if (units[first + i] != ' ' && units[first + i] != '\t')
                return EDateTimeText::kNone;
        scan.SetEnd(close);
        if (keyword == "d" && scan.Date(fields))
            form = EDateTimeText::kDate;
        else if (keyword == "t" && scan.Clock(fields))
            form = EDateTimeText::kTime;
        else if (keyword == "ts" && scan.Date(fields) && scan.Take(' ') && scan.Clock(fields))
            form = EDateTimeText::kTimeStamp;
        if (form == EDateTimeText::kNone || !scan.AtEnd())
            return EDateTimeText::kNone;
    } else {
        DateTimeScanner dateFirst = scan;
        if (dateFirst.Date(fields)) {
            scan = dateFirst;
            form = EDateTimeText::kDate;
            if (!scan.AtEnd()) {
                if (!(scan.Take(' ') || scan.Take('T')) || !scan.Clock(fields))
                    return EDateTimeText::kNone;
                form = EDateTimeText::kTimeStamp;
            }
        } else if (scan.Clock(fields)) {
            form = EDateTimeText::kTime;
        } else {
            return EDateTimeText::kNone;
        }
        if (form != EDateTimeText::kDate && !scan.AtEnd() && !scan.Take('Z')) {
            // An offset from UTC, on a time stamp alone: a time of day has no
            // date for it to move.
            const bool ahead = scan.Take('+');
            if (form != EDateTimeText::kTimeStamp || !(ahead || scan.Take('-')))
                return EDateTimeText::kNone;
            int32_t hours = 0, minutes = 0;
            if (!(scan.Digits(2, hours) && scan.Take(':') && scan.Digits(2, minutes)))
                return EDateTimeText::kNone;
            if (!scan.AtEnd())
                return EDateTimeText::kNone;
            // Offsets in use reach 14 hours either way (+14:00 in Kiribati):
            // one beyond is no offset of a clock.
            if (minutes > 59 || hours * 60 + minutes > 14 * 60)
                return EDateTimeText::kBadField;
            offsetMinutes = (ahead ? 1 : -1) * (hours * 60 + minutes);
        }
        if (!scan.AtEnd())
            return EDateTimeText::kNone;
    }
    if (!FieldsInRange(form, fields))
        return EDateTimeText::kBadField;
    if (offsetMinutes != 0) {
        // The same instant in UTC; within the years of four digits.
        const int64_t minutes = (DaysFromCivil(fields.year, fields.month, fields.day) * 24 + fields.hour) * 60 +
                                fields.minute - offsetMinutes;
        const int64_t days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
        const int64_t inDay = minutes - days * 1440;
        CivilFromDays(days, fields.year, fields.month, fields.day);
        fields.hour = static_cast<int32_t>(inDay / 60);
        fields.minute = static_cast<int32_t>(inDay % 60);
        if (fields.year < 0 || fields.year > 9999)
            return EDateTimeText::kBadField;
    }
    outFields = fields;
    return form;
}

void TodaysDate(int32_t& outYear, int32_t& outMonth, int32_t& outDay)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    outYear = local.tm_year + 1900;
    outMonth = local.tm_mon + 1;
    outDay = local.tm_mday;
}

bool ReadDurationText(const qurn::VString& inText, int32_t inSQLType, qurn::VDuration& outDuration)
{
    qurn::VTime time;
    bool isDuration = false;
    bool valid = false;
    if (ReadEscapeLiteral(inText, inSQLType, time, outDuration, isDuration, valid)) {
        if (!isDuration) {
            if (!valid)
                return false;
            // A time of day on the zero date: the time since midnight.
            int16_t y, mo, d, h, mi, s, ms;
            time.GetUTCTime(y, mo, d, h, mi, s, ms);
            outDuration.FromNbMilliseconds(((h * 60 + mi) * 60 + s) * 1000LL + ms);
        }
        return valid;
    }
    int64_t ms = 0;
    if (ReadIntervalText(inText, ms)) {
        outDuration.FromNbMilliseconds(ms);
        return true;
    }
    std::string text = Trimmed(inText);
    if (!text.empty() && (text[0] == 'P' || ((text[0] == '-' || text[0] == '+') && text.size() > 1 && text[1] == 'P'))) {
        outDuration.FromXMLString(qurn::VString(text.c_str()));
        return !outDuration.IsNull();
    }
    return false;
}

EIntervalText ReadExactIntervalText(const qurn::VString& inText, ExactInterval& outValue)
{
    outValue = ExactInterval();
    IntervalFields fields;
    const EIntervalText form = ReadIntervalFields(inText, fields);
    if (form == EIntervalText::kValid) {
        const auto* v = fields.value;
        outValue.seconds =
            ((static_cast<unsigned __int128>(v[kIntervalDay]) * 24 + v[kIntervalHour]) * 60 + v[kIntervalMinute]) * 60 +
            v[kIntervalSecond];
        outValue.nanoseconds = fields.nanoseconds;
        outValue.fractionCut = fields.fractionCut;
        outValue.negative = fields.negative && (outValue.seconds != 0 || fields.nanoseconds != 0 || fields.fractionCut);
        return form;
    }
    if (form != EIntervalText::kNone)
        return form;
    // A time or time-stamp escape gives its time of day, a field out of its
    // range none.
    const std::string text = Trimmed(inText);
    if (!text.empty() && text[0] == '{') {
        DateTimeFields time;
        const EDateTimeText timeForm = ReadDateTimeText(inText, time);
        if (timeForm == EDateTimeText::kBadField)
            return EIntervalText::kBadField;
        if (timeForm == EDateTimeText::kTime || timeForm == EDateTimeText::kTimeStamp) {
            outValue.seconds = (time.hour * 60 + time.minute) * 60 + time.second;
            outValue.nanoseconds = time.nanoseconds;
            outValue.fractionCut = time.fractionCut;
            return EIntervalText::kValid;
        }
    }
    qurn::VDuration duration;
    if (!ReadDurationText(inText, SQL_INTERVAL_DAY_TO_SECOND, duration))
        return EIntervalText::kNone;
    outValue = ExactIntervalOfMilliseconds(duration.ConvertToMilliseconds());
    return EIntervalText::kValid;
}

qurn::VFloat* NewFloat(const qurn::VDecimalNumber& inNumber)
{
    std::vector<uint8_t> form(inNumber.GetFormSize());
    inNumber.WriteForm(form.data(), false);
    return new qurn::VFloat(form.data(), 0);
}

bool WriteRealAsDecimalText(double inValue, qurn::VString& outText)
{
    qurn::VDecimalNumber number;
    if (number.FromDoubleDigits(inValue) != qurn::VE_OK)
        return false;
    std::unique_ptr<qurn::VFloat> decimal(NewFloat(number));
    decimal->GetString(outText);
    return true;
}

void WriteRealAsColumnText(double inValue, qurn::VString& outText)
{
    // As the server writes it (printf in its C locale), whatever locale the
    // application set: to_chars writes %g's text in the C locale's layout.
    char text[40];
    auto written = std::to_chars(text, text + sizeof text, inValue, std::chars_format::general, 15);
    double back = 0;
    if (std::from_chars(text, written.ptr, back).ptr != written.ptr || back != inValue)
        written = std::to_chars(text, text + sizeof text, inValue, std::chars_format::general, 17);
    outText = qurn::VString(text, static_cast<uint32_t>(written.ptr - text), qurn::VTC_UTF_8);
}

qurn::VFloat* NewFloatOfReal(double inValue)
{
    if (!std::isfinite(inValue))
        return new qurn::VFloat(inValue); // null
    char text[qurn::VString::kRealTextRoom];
    const int32_t count = qurn::VString::FormatRealRoundTrip(inValue, text);
    qurn::VDecimalNumber number;
    if (number.FromText(text, static_cast<size_t>(count)) != qurn::VE_OK)
        return new qurn::VFloat(inValue);
    return NewFloat(number);
}

int32_t CanonicalSQLType(int32_t inType)
{
    switch (inType) {
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        return SQL_CHAR;
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return SQL_WCHAR;
    case SQL_FLOAT:
        return SQL_DOUBLE;
    case SQL_INTEGER:
        return SQL_INTEGER;
    default:
        return CSQLParser::CanonicalCType(inType);
    }
}

void WriteTimestampText(const qurn::VTime& inTime, qurn::VString& outText, bool inDate)
{
    int16_t year, month, day, hour, minute, second, millisecond;
    inTime.GetUTCTime(year, month, day, hour, minute, second, millisecond);
    char buffer[48];
    if (inDate && hour == 0 && minute == 0 && second == 0 && millisecond == 0) {
        std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d", year, month, day);
        outText = qurn::VString(buffer);
        return;
    }
    int size = std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                             second);
    if (millisecond != 0 && size > 0)
        std::snprintf(buffer + size, sizeof(buffer) - static_cast<size_t>(size), ".%03d", millisecond);
    outText = qurn::VString(buffer);
}

void WriteTimeOfDayText(int64_t inMilliseconds, qurn::VString& outText)
{
    const bool negative = inMilliseconds < 0;
    const uint64_t ms = negative ? static_cast<uint64_t>(-(inMilliseconds + 1)) + 1 : static_cast<uint64_t>(inMilliseconds);
    char buffer[48];
    int size = std::snprintf(buffer, sizeof(buffer), "%s%02llu:%02llu:%02llu", negative ? "-" : "",
                             static_cast<unsigned long long>(ms / 3600000LL),
                             static_cast<unsigned long long>(ms / 60000LL % 60),
                             static_cast<unsigned long long>(ms / 1000LL % 60));
    if (ms % 1000LL != 0 && size > 0)
        std::snprintf(buffer + size, sizeof(buffer) - static_cast<size_t>(size), ".%03llu",
                      static_cast<unsigned long long>(ms % 1000LL));
    outText = qurn::VString(buffer);
}

} // namespace sqlparser_p
