// VDuration_p.h - the seconds and ISO 8601 text forms behind VDuration.
//
// Private to the values library; texts are UTF-8 byte strings and numbers are
// always written and read in the C locale.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qurn::duration_p {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerMinute = 60000;
constexpr int64_t kMsPerHour = 3600000;
constexpr int64_t kMsPerDay = 86400000;

struct Parts {
    int64_t fDays = 0;
    int64_t fHours = 0;
    int64_t fMinutes = 0;
    int64_t fSeconds = 0;
    int64_t fMilliseconds = 0;
};

// Calendar parts with division and remainder truncating toward zero, so every
// part of a negative duration is zero or negative.
inline Parts PartsOf(int64_t ms)
{
    Parts p;
    p.fDays = ms / kMsPerDay;
    p.fHours = (ms % kMsPerDay) / kMsPerHour;
    p.fMinutes = (ms % kMsPerHour) / kMsPerMinute;
    p.fSeconds = (ms % kMsPerMinute) / kMsPerSecond;
    p.fMilliseconds = ms % kMsPerSecond;
    return p;
}

// Sum and product in 64 bits without signed overflow: a result outside the
// range saturates.
inline int64_t SatAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

inline int64_t SatMul(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
    return r;
}

// A double truncated toward zero into 64 bits; not-a-number gives 0 and
// values beyond the range saturate (the conversion is undefined there).
inline int64_t TruncateToInt64(double d)
{
    if (d != d)
        return 0;
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(d);
}

// The seconds text: whole seconds, or with option 1 the ISO 8601 form
// "P[nD]TnHnMnS" whose seconds carry the milliseconds as a fraction. A null
// duration writes -1 for every part.
inline std::string FormatXML(int64_t ms, bool isNull, uint32_t options)
{
    char buffer[256];
    if ((options & 1) == 0) {
        std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(ms / kMsPerSecond));
        return buffer;
    }
    Parts p = isNull ? Parts{-1, -1, -1, -1, -1} : PartsOf(ms);
    // The fraction is exact in a double for every count of milliseconds.
    double seconds = static_cast<double>(p.fSeconds) + static_cast<double>(p.fMilliseconds) / 1000.0;
    if (p.fDays == 0 && p.fMilliseconds == 0 && !isNull)
        std::snprintf(buffer, sizeof(buffer), "PT%lldH%lldM%lldS", static_cast<long long>(p.fHours),
                      static_cast<long long>(p.fMinutes), static_cast<long long>(p.fSeconds));
    else if (p.fDays == 0 && !isNull)
        std::snprintf(buffer, sizeof(buffer), "PT%lldH%lldM%.14fS", static_cast<long long>(p.fHours),
                      static_cast<long long>(p.fMinutes), seconds);
    else if (p.fMilliseconds == 0 && !isNull)
        std::snprintf(buffer, sizeof(buffer), "P%lldDT%lldH%lldM%lldS", static_cast<long long>(p.fDays),
                      static_cast<long long>(p.fHours), static_cast<long long>(p.fMinutes),
                      static_cast<long long>(p.fSeconds));
    else
        std::snprintf(buffer, sizeof(buffer), "P%lldDT%lldH%lldM%.14fS", static_cast<long long>(p.fDays),
                      static_cast<long long>(p.fHours), static_cast<long long>(p.fMinutes), seconds);
    return buffer;
}

// A number in a duration text: digits, with a fraction ('.' or ',' then
// digits) where inFraction allows one: digits on both sides of the point,
// as the lexical form of XML Schema's durations has them ("PT.5S" and
// "PT1.S" are none). The fraction is cut to whole thousandths; false when
// the whole part does not fit 64 bits.
inline bool ReadNumber(const std::string& text, size_t& ioAt, bool inFraction, int64_t& outWhole,
                       int64_t& outThousandths)
{
    size_t at = ioAt;
    int64_t whole = 0;
    int digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        if (__builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, text[at] - '0', &whole))
            return false;
    }
    if (digits == 0)
        return false;
    int64_t fraction = 0;
    if (inFraction && at < text.size() && (text[at] == '.' || text[at] == ',')) {
        int fractionDigits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++fractionDigits) {
            if (fractionDigits < 3)
                fraction = fraction * 10 + (text[at] - '0');
        }
        if (fractionDigits == 0)
            return false;
        for (int i = fractionDigits; i < 3; ++i)
            fraction *= 10;
    }
    outWhole = whole;
    outThousandths = fraction;
    ioAt = at;
    return true;
}

// Milliseconds of a whole count of a unit and thousandths of it; false
// beyond 64 bits.
inline bool UnitMilliseconds(int64_t inWhole, int64_t inThousandths, int64_t inUnitMs, bool inNegative,
                             int64_t& outMs)
{
    int64_t ms = 0;
    if (__builtin_mul_overflow(inWhole, inUnitMs, &ms) ||
        __builtin_add_overflow(ms, inThousandths * inUnitMs / 1000, &ms))
        return false;
    outMs = inNegative ? -ms : ms;
    return true;
}

// A '-' or '+' at ioAt is passed over; true for '-'.
inline bool ReadSign(const std::string& text, size_t& ioAt)
{
    if (ioAt >= text.size() || (text[ioAt] != '-' && text[ioAt] != '+'))
        return false;
    return text[ioAt++] == '-';
}

// Reads a duration of XML Schema (ISO 8601's form): an optional sign, 'P',
// then nY, nM and nD, then 'T' and nH, nM and nS, in that order, each part
// optional but at least one, and at least one after a 'T'; a fraction only
// on the seconds, with digits on both sides of its point. A year counts 360
// days and a month 30 days.
// Without a leading sign each number may carry its own '-', as the writer
// above puts it on every part of a negative duration. False for any other
// text (a week, a fraction elsewhere, a unit out of order, a count beyond 64
// bits).
inline bool ParseIso8601(const std::string& text, int64_t& outMs)
{
    size_t at = 0;
    const bool negative = ReadSign(text, at);
    const bool signedParts = at == 0;
    if (at == text.size() || text[at++] != 'P')
        return false;
    struct Unit {
        char fLetter;
        bool fTimePart;
        int64_t fMs;
    };
    static constexpr Unit kUnits[] = {{'Y', false, 360 * kMsPerDay}, {'M', false, 30 * kMsPerDay},
                                      {'D', false, kMsPerDay},       {'H', true, kMsPerHour},
                                      {'M', true, kMsPerMinute},     {'S', true, kMsPerSecond}};
    constexpr size_t kUnitCount = sizeof kUnits / sizeof kUnits[0];
    size_t next = 0; // the first unit that may still come
    bool timePart = false;
    bool anyPart = false;
    bool partAfterT = false;
    int64_t total = 0;
    while (at < text.size()) {
        if (text[at] == 'T' && !timePart) {
            timePart = true;
            ++at;
            continue;
        }
        bool partNegative = negative;
        if (signedParts && text[at] == '-') {
            partNegative = true;
            ++at;
        }
        size_t numberEnd = at;
        while (numberEnd < text.size() && ((text[numberEnd] >= '0' && text[numberEnd] <= '9') ||
                                           text[numberEnd] == '.' || text[numberEnd] == ','))
            ++numberEnd;
        if (numberEnd == text.size())
            return false;
        const char letter = text[numberEnd];
        size_t unit = next;
        while (unit < kUnitCount && (kUnits[unit].fLetter != letter || kUnits[unit].fTimePart != timePart))
            ++unit;
        if (unit == kUnitCount)
            return false;
        int64_t whole = 0, thousandths = 0, ms = 0;
        if (!ReadNumber(text, at, letter == 'S', whole, thousandths) || at != numberEnd ||
            !UnitMilliseconds(whole, thousandths, kUnits[unit].fMs, partNegative, ms) ||
            __builtin_add_overflow(total, ms, &total))
            return false;
        ++at; // the unit's letter
        next = unit + 1;
        anyPart = true;
        partAfterT = partAfterT || timePart;
    }
    if (!anyPart || (timePart && !partAfterT))
        return false;
    outMs = total;
    return true;
}

// Reads a number of seconds: an optional sign, digits, and a fraction ('.'
// or ',' then digits) cut to whole milliseconds. False for any other text
// and for a count beyond 64 bits.
inline bool ParseSeconds(const std::string& text, int64_t& outMs)
{
    size_t at = 0;
    const bool negative = ReadSign(text, at);
    int64_t whole = 0, thousandths = 0;
    return ReadNumber(text, at, true, whole, thousandths) && at == text.size() &&
           UnitMilliseconds(whole, thousandths, kMsPerSecond, negative, outMs);
}

} // namespace qurn::duration_p
