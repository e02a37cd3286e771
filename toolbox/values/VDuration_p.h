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

// The number reading of the toolbox strings: decimal digits accumulate
// wherever they stand, a '-' met while the value is still 0 makes it
// negative, other characters are skipped, '.' ends the reading.
inline int64_t ReadLong8(const std::string& text)
{
    uint64_t value = 0;
    bool negative = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            value = value * 10 + static_cast<uint64_t>(c - '0');
        else if (c == '-' && value == 0)
            negative = true;
        else if (c == '.')
            break;
    }
    int64_t v = static_cast<int64_t>(value);
    return negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
}

inline int32_t ReadLong(const std::string& text)
{
    int64_t v = ReadLong8(text);
    return (v < INT32_MIN || v > INT32_MAX) ? 0 : static_cast<int32_t>(v);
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

// Seconds with a fraction, read exactly: an optional sign, digits, an
// optional '.' and digits; the fraction is cut to whole milliseconds.
// Other characters are skipped as the number reading skips them.
inline int64_t ReadSecondsAsMilliseconds(const std::string& text)
{
    uint64_t whole = 0;
    int64_t fraction = 0;
    int fractionDigits = 0;
    bool negative = false;
    bool inFraction = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (inFraction) {
                if (fractionDigits < 3)
                    fraction = fraction * 10 + (c - '0');
                ++fractionDigits;
            } else if (whole < 100000000000000000ULL) {
                whole = whole * 10 + static_cast<uint64_t>(c - '0');
            }
        } else if (c == '-' && whole == 0 && !inFraction) {
            negative = true;
        } else if (c == '.' || c == ',') {
            if (inFraction)
                break;
            inFraction = true;
        }
    }
    for (int i = fractionDigits; i < 3; ++i)
        fraction *= 10;
    int64_t ms = SatAdd(SatMul(static_cast<int64_t>(whole), kMsPerSecond), fraction);
    return negative ? -ms : ms;
}

// Reads the ISO 8601 form that begins with 'P'. A year counts 360 days and a
// month 30 days.
inline int64_t ParseIso8601(const std::string& text)
{
    int64_t years = 0, months = 0, days = 0, hours = 0, minutes = 0, secondsMs = 0;
    std::string number;
    bool datePart = true;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (datePart && (c == 'Y' || c == 'M' || c == 'D')) {
            int64_t n = ReadLong(number);
            (c == 'Y' ? years : c == 'M' ? months : days) = n;
            number.clear();
        } else if (c == 'T' && datePart) {
            datePart = false;
        } else if (!datePart && (c == 'H' || c == 'M')) {
            (c == 'H' ? hours : minutes) = ReadLong(number);
            number.clear();
        } else if (!datePart && c == 'S') {
            secondsMs = ReadSecondsAsMilliseconds(number);
        } else {
            number += c;
        }
    }
    int64_t totalDays = SatAdd(SatAdd(SatMul(years, 360), SatMul(months, 30)), days);
    int64_t ms = SatMul(totalDays, kMsPerDay);
    ms = SatAdd(ms, SatMul(hours, kMsPerHour));
    ms = SatAdd(ms, SatMul(minutes, kMsPerMinute));
    return SatAdd(ms, secondsMs);
}

} // namespace qurn::duration_p
