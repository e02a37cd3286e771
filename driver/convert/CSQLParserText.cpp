// CSQLParserText.cpp - text readers shared by both directions of CSQLParser:
// hexadecimal bytes, decimal numbers, ODBC escape literals, intervals; and
// the writers of ODBC's texts of time stamps and times of day.
#include "CSQLParser_p.h"
#include "CivilDays.h"
#include "HexDigit.h"

#include "StringUtils.h"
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

// A trimmed text as a decimal number. The decimal reader takes leading
// blanks, a sign, digits and an exponent; a text of nothing but a sign or a
// point is no number.
bool ReadTrimmedDecimal(const std::string& inText, qurn::VDecimalNumber& outNumber)
{
    if (inText.find_first_of("0123456789") == std::string::npos)
        return false;
    return outNumber.FromText(inText.data(), inText.size()) == qurn::VE_OK;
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
    return ReadTrimmedDecimal(Trimmed(inText), outNumber);
}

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

// An interval text read field by field, nothing carried or cut.
struct IntervalFields {
    bool negative = false;
    // Days, hours, minutes and seconds as written; a field of more digits
    // than 18 holds kMostField.
    uint64_t value[4] = {};
    int32_t nanoseconds = 0;  // the fraction to nanoseconds
    int fractionDigits = 0;   // the digits the fraction was written with
    bool fractionCut = false; // a digit other than 0 beyond the nanoseconds
    static constexpr uint64_t kMostField = 999999999999999999ULL;
};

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
        ioFields.fractionDigits = count;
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

// A sign at ioPos, taken: true for '-'.
bool TakeSign(const std::string& inText, size_t& ioPos)
{
    if (ioPos < inText.size() && (inText[ioPos] == '-' || inText[ioPos] == '+'))
        return inText[ioPos++] == '-';
    return false;
}

// The plain forms: the separator after the first field tells which it is
// (days before a blank, hours before ':', seconds alone).
EIntervalText ReadPlainInterval(const std::string& inText, size_t& ioPos, IntervalFields& ioFields)
{
    ioFields.negative = TakeSign(inText, ioPos);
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

// The value of a text's fields.
ExactInterval ExactOfFields(const IntervalFields& inFields)
{
    ExactInterval value;
    const uint64_t* v = inFields.value;
    value.seconds =
        ((static_cast<unsigned __int128>(v[kIntervalDay]) * 24 + v[kIntervalHour]) * 60 + v[kIntervalMinute]) * 60 +
        v[kIntervalSecond];
    value.nanoseconds = inFields.nanoseconds;
    value.fractionCut = inFields.fractionCut;
    value.negative = inFields.negative && !value.IsZero();
    return value;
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

// A field of a qualifier and the precisions in parentheses after it:
// "hour", "hour(3)", "second(2, 6)".
struct QualifierField {
    int field = -1; // IntervalFieldOfWord
    int count = 0;  // the precisions given
    uint64_t precision[2] = {};
};

// False for parentheses that hold anything but one or two unsigned integers.
bool TakeQualifierField(const std::string& inText, size_t& ioPos, QualifierField& outField)
{
    SkipBlanks(inText, ioPos);
    outField.field = IntervalFieldOfWord(TakeWord(inText, ioPos));
    size_t at = ioPos;
    SkipBlanks(inText, at);
    if (at >= inText.size() || inText[at] != '(')
        return true;
    ioPos = at + 1;
    while (outField.count < 2) {
        SkipBlanks(inText, ioPos);
        if (!ReadIntervalField(inText, ioPos, outField.precision[outField.count++]))
            return false;
        SkipBlanks(inText, ioPos);
        if (ioPos < inText.size() && inText[ioPos] == ')') {
            ++ioPos;
            return true;
        }
        if (ioPos >= inText.size() || inText[ioPos] != ',')
            return false;
        ++ioPos;
    }
    return false;
}

// Whether a trimmed text is an interval literal: "INTERVAL" (in any case),
// after a '{' or not, with no letter after it.
bool IsIntervalLiteral(const std::string& inText)
{
    size_t pos = 0;
    if (pos < inText.size() && inText[pos] == '{') {
        ++pos;
        SkipBlanks(inText, pos);
    }
    return TakeWord(inText, pos) == "interval";
}

EIntervalText ReadBareInterval(const std::string& inText, int inFirst, int inLast, ExactInterval& outValue);

// An interval literal, [{]INTERVAL [+|-]'text' qualifier[}], as SQL and
// ODBC write it: the qualifier names the leading field, with its leading
// precision in parentheses (2 digits unless given), and the last field, with
// its seconds precision (6 digits unless given): "DAY(3) TO SECOND(2)",
// "MINUTE", "SECOND(2, 3)"; the text gives exactly those fields, the leading
// one within its precision, a fraction after the seconds within theirs.
// kInvalid for anything else after the word INTERVAL: another qualifier,
// years or months, a text not of the qualifier's form, a brace not closed or
// not opened, anything after the literal. A literal without a qualifier reads
// its text as the same text alone would be read (ReadBareInterval).
EIntervalText ReadIntervalLiteral(const std::string& inText, int inFirst, int inLast, ExactInterval& outValue)
{
    size_t pos = 0;
    const bool brace = inText[0] == '{';
    if (brace)
        ++pos;
    SkipBlanks(inText, pos);
    (void)TakeWord(inText, pos); // "interval"
    SkipBlanks(inText, pos);
    const bool negative = TakeSign(inText, pos);
    SkipBlanks(inText, pos);
    if (pos >= inText.size() || inText[pos] != '\'')
        return EIntervalText::kInvalid;
    const size_t close = inText.find('\'', pos + 1);
    if (close == std::string::npos)
        return EIntervalText::kInvalid;
    const std::string quoted = Trimmed(inText.substr(pos + 1, close - pos - 1));
    pos = close + 1;
    SkipBlanks(inText, pos);
    QualifierField start;
    QualifierField end;
    const bool qualified = pos < inText.size() && inText[pos] != '}';
    if (qualified) {
        if (!TakeQualifierField(inText, pos, start))
            return EIntervalText::kInvalid;
        end = start;
        size_t to = pos;
        SkipBlanks(inText, to);
        if (TakeWord(inText, to) == "to") {
            pos = to;
            end = QualifierField();
            if (!TakeQualifierField(inText, pos, end))
                return EIntervalText::kInvalid;
            // SECOND ends a qualifier; a field after the leading one takes no
            // leading precision, and only SECOND a seconds precision.
            if (end.field <= start.field || start.field == kIntervalSecond || start.count > 1 ||
                (end.field != kIntervalSecond && end.count > 0) || end.count > 1)
                return EIntervalText::kInvalid;
        } else if (start.count > (start.field == kIntervalSecond ? 2 : 1)) {
            return EIntervalText::kInvalid;
        }
        // Years and months have no length in days and seconds.
        if (start.field < 0 || end.field < 0)
            return EIntervalText::kInvalid;
    }
    SkipBlanks(inText, pos);
    if (brace) {
        if (pos >= inText.size() || inText[pos] != '}')
            return EIntervalText::kInvalid;
        ++pos;
        SkipBlanks(inText, pos);
    }
    if (pos != inText.size())
        return EIntervalText::kInvalid;

    EIntervalText form = EIntervalText::kNone;
    if (!qualified) {
        if (quoted.empty() || quoted[0] == '{' || quoted[0] == 'P' || IsIntervalLiteral(quoted))
            return EIntervalText::kInvalid;
        form = ReadBareInterval(quoted, inFirst, inLast, outValue);
    } else {
        size_t at = 0;
        IntervalFields fields;
        fields.negative = TakeSign(quoted, at);
        form = ReadIntervalFieldsFrom(quoted, at, start.field, end.field, false, fields);
        if (form == EIntervalText::kNone || at != quoted.size())
            return EIntervalText::kInvalid;
        // The leading field within its leading precision, the fraction within
        // the seconds precision.
        const uint64_t leading = start.count > 0 ? start.precision[0] : 2;
        const bool secondsAlone = start.field == kIntervalSecond;
        const uint64_t seconds = secondsAlone ? (start.count > 1 ? start.precision[1] : 6)
                                              : (end.count > 0 ? end.precision[0] : 6);
        if (leading == 0 || (leading <= 18 && fields.value[start.field] >= static_cast<uint64_t>(TenToThe(
                                                                                static_cast<int>(leading)))))
            return EIntervalText::kInvalid;
        if (static_cast<uint64_t>(fields.fractionDigits) > seconds)
            return EIntervalText::kInvalid;
        outValue = ExactOfFields(fields);
    }
    if (form != EIntervalText::kValid && form != EIntervalText::kBadField)
        return EIntervalText::kInvalid;
    if (negative)
        outValue.negative = !outValue.negative && !outValue.IsZero();
    return form;
}

// floor(0.d1d2...dn x inFactor) for the fraction's digits, and whether
// anything was left below it; exact however many digits, by long
// multiplication from the last digit (inFactor below 2^59).
uint64_t MultiplyFraction(const std::string& inDigits, uint64_t inFactor, bool& ioCut)
{
    uint64_t carry = 0;
    for (size_t i = inDigits.size(); i-- > 0;) {
        const uint64_t product = static_cast<uint64_t>(inDigits[i] - '0') * inFactor + carry;
        if (product % 10 != 0)
            ioCut = true;
        carry = product / 10;
    }
    return carry;
}

constexpr uint64_t kNanosecondsPerSecond = 1000000000ULL;

// Adds inWhole units of inUnitSeconds and the fraction 0.inFraction of one to
// ioValue, to the nanosecond (a fraction alone may be given once).
void AddUnits(uint64_t inWhole, const std::string& inFraction, uint64_t inUnitSeconds, ExactInterval& ioValue)
{
    ioValue.seconds += static_cast<unsigned __int128>(inWhole) * inUnitSeconds;
    const uint64_t nanoseconds =
        MultiplyFraction(inFraction, inUnitSeconds * kNanosecondsPerSecond, ioValue.fractionCut);
    ioValue.seconds += nanoseconds / kNanosecondsPerSecond;
    ioValue.nanoseconds += static_cast<int32_t>(nanoseconds % kNanosecondsPerSecond);
}

// An ISO 8601 duration: "[+|-]P[nW][nD][T[nH][nM][nS]]", a fraction (after
// '.' or ',') on its last number alone, at least one number, 'T' before the
// hours, minutes and seconds. kValid with its value to the nanosecond;
// kInvalid for one that gives years or months (P1Y, P1M: no length in days
// and seconds) or is not of that form.
EIntervalText ReadIsoDuration(const std::string& inText, ExactInterval& outValue)
{
    static const struct {
        char designator;
        bool time;
        uint64_t seconds; // 0: years and months
    } kParts[] = {{'Y', false, 0},  {'M', false, 0},    {'W', false, 604800}, {'D', false, 86400},
                  {'H', true, 3600}, {'M', true, 60}, {'S', true, 1}};
    size_t pos = 0;
    const bool negative = TakeSign(inText, pos);
    if (pos >= inText.size() || inText[pos] != 'P')
        return EIntervalText::kNone;
    ++pos;
    ExactInterval value;
    bool inTime = false;
    bool any = false;
    bool months = false;
    bool fractionGiven = false;
    size_t next = 0; // the first part that may still come
    while (pos < inText.size()) {
        if (inText[pos] == 'T' && !inTime) {
            inTime = true;
            ++pos;
            if (pos >= inText.size())
                return EIntervalText::kInvalid;
            continue;
        }
        if (fractionGiven)
            return EIntervalText::kInvalid; // a fraction ends the duration
        uint64_t whole = 0;
        if (!ReadIntervalField(inText, pos, whole))
            return EIntervalText::kInvalid;
        std::string fraction;
        if (pos < inText.size() && (inText[pos] == '.' || inText[pos] == ',')) {
            ++pos;
            const size_t digits = pos;
            while (pos < inText.size() && inText[pos] >= '0' && inText[pos] <= '9')
                ++pos;
            if (pos == digits)
                return EIntervalText::kInvalid;
            fraction = inText.substr(digits, pos - digits);
            fractionGiven = true;
        }
        if (pos >= inText.size())
            return EIntervalText::kInvalid;
        size_t part = next;
        while (part < sizeof kParts / sizeof kParts[0] &&
               (kParts[part].designator != inText[pos] || kParts[part].time != inTime))
            ++part;
        if (part == sizeof kParts / sizeof kParts[0])
            return EIntervalText::kInvalid;
        ++pos;
        next = part + 1;
        any = true;
        if (kParts[part].seconds == 0)
            months = true;
        else
            AddUnits(whole, fraction, kParts[part].seconds, value);
    }
    if (!any || months)
        return EIntervalText::kInvalid;
    value.negative = negative && !value.IsZero();
    outValue = value;
    return EIntervalText::kValid;
}

// How many seconds one unit of a number read as an interval of the fields
// inFirst to inLast lasts: the field's own of a single field, a second's of
// any other.
uint64_t NumberUnitSeconds(int inFirst, int inLast)
{
    return inFirst == inLast ? kIntervalFieldSeconds[inFirst] : 1;
}

// A number's text, with or without a fraction or an exponent ("90", "-1.5",
// "1e-05"), as an interval (ExactIntervalOfNumber); kNone for any other text.
EIntervalText ReadNumberInterval(const std::string& inText, int inFirst, int inLast, ExactInterval& outValue)
{
    qurn::VDecimalNumber number;
    if (!ReadTrimmedDecimal(inText, number))
        return EIntervalText::kNone;
    ExactIntervalOfNumber(number, inFirst, inLast, outValue);
    return EIntervalText::kValid;
}

// A text read as an interval without the literal's words: a number, the
// fields of the interval alone ("1:30" of minutes to seconds), or the plain
// forms.
EIntervalText ReadBareInterval(const std::string& inText, int inFirst, int inLast, ExactInterval& outValue)
{
    if (ReadNumberInterval(inText, inFirst, inLast, outValue) == EIntervalText::kValid)
        return EIntervalText::kValid;
    IntervalFields fields;
    EIntervalText form = EIntervalText::kNone;
    if (inFirst < inLast) {
        size_t pos = 0;
        fields.negative = TakeSign(inText, pos);
        form = ReadIntervalFieldsFrom(inText, pos, inFirst, inLast, false, fields);
        if (pos != inText.size())
            form = EIntervalText::kNone;
    }
    if (form == EIntervalText::kNone) {
        fields = IntervalFields();
        size_t pos = 0;
        form = ReadPlainInterval(inText, pos, fields);
        if (pos != inText.size())
            return EIntervalText::kNone;
    }
    if (form == EIntervalText::kValid)
        outValue = ExactOfFields(fields);
    return form;
}

} // namespace

void ExactIntervalOfNumber(const qurn::VDecimalNumber& inNumber, int inFirst, int inLast, ExactInterval& outValue)
{
    outValue = ExactInterval();
    if (inNumber.IsZero())
        return;
    const uint64_t unit = NumberUnitSeconds(inFirst, inLast);
    const int32_t exponent = inNumber.GetFormExponent();
    const auto count = static_cast<int32_t>(inNumber.SignificantDigits());
    // 10^19 units or more is past the leading field of any interval: the
    // value stands for one too large.
    if (exponent > 19) {
        outValue.seconds = ~static_cast<unsigned __int128>(0);
    } else if (exponent < -30) {
        // Below a nanosecond of any unit.
        outValue.fractionCut = true;
    } else {
        uint64_t whole = 0;
        for (int32_t i = 0; i < exponent; ++i)
            whole = whole * 10 + static_cast<uint64_t>(i < count ? inNumber.GetDigit(static_cast<uint32_t>(i)) : 0);
        std::string fraction(exponent < 0 ? static_cast<size_t>(-exponent) : 0, '0');
        for (int32_t i = std::max(exponent, 0); i < count; ++i)
            fraction += static_cast<char>('0' + inNumber.GetDigit(static_cast<uint32_t>(i)));
        AddUnits(whole, fraction, unit, outValue);
    }
    outValue.negative = inNumber.Sign() < 0;
}

EIntervalText ReadIntervalText(const qurn::VString& inText, int inFirst, int inLast, ExactInterval& outValue)
{
    outValue = ExactInterval();
    const std::string text = Trimmed(inText);
    if (text.empty())
        return EIntervalText::kNone;
    if (IsIntervalLiteral(text))
        return ReadIntervalLiteral(text, inFirst, inLast, outValue);
    if (text[0] == '{') {
        // A time or time-stamp escape gives its time of day, a field out of
        // its range none.
        DateTimeFields time;
        const EDateTimeText timeForm = ReadDateTimeText(inText, time);
        if (timeForm == EDateTimeText::kBadField)
            return EIntervalText::kBadField;
        if (timeForm != EDateTimeText::kTime && timeForm != EDateTimeText::kTimeStamp)
            return EIntervalText::kNone;
        outValue.seconds = (time.hour * 60 + time.minute) * 60 + time.second;
        outValue.nanoseconds = time.nanoseconds;
        outValue.fractionCut = time.fractionCut;
        return EIntervalText::kValid;
    }
    const EIntervalText iso = ReadIsoDuration(text, outValue);
    if (iso != EIntervalText::kNone)
        return iso;
    return ReadBareInterval(text, inFirst, inLast, outValue);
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
