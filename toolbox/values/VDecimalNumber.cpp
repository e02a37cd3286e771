// VDecimalNumber.cpp - digit-pair decimals over GMP (exact work) and MPFR (functions).
#include "VDecimalNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include <gmp.h>
#include <mpfr.h>

namespace qurn {

namespace {

// A scratch character block: inline for short texts, from the heap otherwise.
class StCharBuffer {
public:
    // Sizes up to 256 bytes need no allocation. A larger one may fail and leave a null pointer, so
    // test IsValid before using Get.
    explicit StCharBuffer(size_t size)
        : fData(size <= sizeof(fInline) ? fInline : static_cast<char*>(std::malloc(size)))
    {
    }
    ~StCharBuffer()
    {
        if (fData != fInline)
            std::free(fData);
    }
    // fData may point into the object's own fInline or at a block it must free, so a plain copy
    // would dangle or free twice.
    StCharBuffer(const StCharBuffer&) = delete;
    StCharBuffer& operator=(const StCharBuffer&) = delete;
    char* Get() { return fData; }
    bool IsValid() const { return fData != nullptr; }

private:
    char fInline[256];
    char* fData;
};

// Pairs mpz_init with mpz_clear, so the early returns in the arithmetic release their integers.
// Two copies would clear the same limbs, hence no copying.
class StMpz {
public:
    StMpz() { mpz_init(fValue); }
    ~StMpz() { mpz_clear(fValue); }
    StMpz(const StMpz&) = delete;
    StMpz& operator=(const StMpz&) = delete;
    mpz_ptr Get() { return fValue; }

private:
    mpz_t fValue;
};

// The same ownership for an MPFR value. Its precision in bits is fixed at construction, and MPFR
// functions round to the precision of their target.
class StMpfr {
public:
    explicit StMpfr(mpfr_prec_t bits) { mpfr_init2(fValue, bits); }
    ~StMpfr() { mpfr_clear(fValue); }
    StMpfr(const StMpfr&) = delete;
    StMpfr& operator=(const StMpfr&) = delete;
    mpfr_ptr Get() { return fValue; }

private:
    mpfr_t fValue;
};

// The exponent of the last digit of a number: value = sign x coefficient x 10^this.
int64_t LastDigitExponent(const VDecimalNumber& n)
{
    // A number is held as 0.d1d2... x 10^exponent. 12.5 has the digits 125 and form exponent 2, so
    // its last digit stands at 2 - 3 = -1: 125 x 10^-1.
    return static_cast<int64_t>(n.GetFormExponent()) - n.SignificantDigits();
}

// The digit count of a non-negative integer: exact or one too many (enough for sizing).
uint64_t EstimatedDigits(mpz_srcptr z)
{
    return mpz_sizeinbase(z, 10);
}

// The coefficient (all digits, no sign) of a number as an integer.
bool ToMpz(const VDecimalNumber& n, mpz_ptr z)
{
    uint32_t count = n.SignificantDigits();
    // Nineteen digits fit in 64 bits, since 10^19 - 1 is below 2^64. Longer coefficients go to GMP
    // as text in one call.
    if (count <= 19) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < count; ++i)
            v = v * 10 + static_cast<uint64_t>(n.GetDigit(i));
        mpz_set_ui(z, v);
        return true;
    }
    StCharBuffer text(static_cast<size_t>(count) + 1);
    if (!text.IsValid())
        return false;
    char* p = text.Get();
    for (uint32_t i = 0; i < count; ++i)
        p[i] = static_cast<char>('0' + n.GetDigit(i));
    p[count] = 0;
    mpz_set_str(z, p, 10);
    return true;
}

// Sets `result` to sign x |magnitude| x 10^lastDigitExponent, rounded to maxDigits (0: exact).
VError FromMpz(VDecimalNumber& result, int sign, mpz_srcptr magnitude, int64_t lastDigitExponent,
               uint64_t maxDigits = 0)
{
    if (mpz_sgn(magnitude) == 0) {
        result.SetZero();
        return VE_OK;
    }
    // This limit is wider than kMaxDigits because rounding and the trimming of trailing zeros are
    // still to come; FromDigits makes the final check.
    uint64_t estimate = EstimatedDigits(magnitude);
    if (estimate > static_cast<uint64_t>(VDecimalNumber::kMaxDigits) * 2 + 2) {
        result.SetZero();
        return VE_DECIMAL_OVERFLOW;
    }
    StCharBuffer text(estimate + 2);
    if (!text.IsValid()) {
        result.SetZero();
        return VE_MEMORY_FULL;
    }
    mpz_get_str(text.Get(), 10, magnitude);
    const char* digits = text.Get();
    if (*digits == '-')
        ++digits;
    return result.FromDigits(sign, digits, std::strlen(digits), lastDigitExponent, maxDigits);
}

// Multiplies by 10^shift (shift >= 0).
void ShiftLeft(mpz_ptr z, uint64_t shift)
{
    if (shift == 0)
        return;
    StMpz power;
    mpz_ui_pow_ui(power.Get(), 10, shift);
    mpz_mul(z, z, power.Get());
}

// (na x 10^qa) / (nb x 10^qb), magnitudes, rounded half up to `digits` significant digits.
VError DivideMagnitudes(VDecimalNumber& result, int sign, mpz_srcptr na, int64_t qa, mpz_srcptr nb, int64_t qb,
                        uint64_t digits)
{
    // The divisor is tested first, so 0 / 0 is reported as a division by zero and not as 0.
    if (mpz_sgn(nb) == 0) {
        result.SetZero();
        return VE_DECIMAL_DIVIDE_BY_ZERO;
    }
    if (mpz_sgn(na) == 0) {
        result.SetZero();
        return VE_OK;
    }
    if (digits > VDecimalNumber::kMaxDigits) {
        result.SetZero();
        return VE_DECIMAL_OVERFLOW;
    }
    // Scale so that the truncated quotient has at least digits + 1 digits: then its
    // first dropped digit alone decides the rounding, whatever the remainder.
    int64_t la = static_cast<int64_t>(EstimatedDigits(na));
    int64_t lb = static_cast<int64_t>(EstimatedDigits(nb));
    // For 1 / 3 at 3 digits both estimates are 1, so the shift is 5 and 100000 / 3 gives 33333 at
    // exponent -5, which rounds to 0.333. The 2 leaves room for an estimate of the dividend that
    // is one too high.
    int64_t shift = static_cast<int64_t>(digits) + 2 - (la - lb);
    StMpz numerator, denominator, quotient;
    mpz_set(numerator.Get(), na);
    mpz_set(denominator.Get(), nb);
    // A negative shift scales the divisor up instead of cutting the dividend, so no digit is lost
    // before the division itself.
    if (shift >= 0)
        ShiftLeft(numerator.Get(), static_cast<uint64_t>(shift));
    else
        ShiftLeft(denominator.Get(), static_cast<uint64_t>(-shift));
    mpz_tdiv_q(quotient.Get(), numerator.Get(), denominator.Get());
    return FromMpz(result, sign, quotient.Get(), qa - qb - shift, digits);
}

// Adds 1 to a string of decimal digits in place; buffer[0] must be a spare '0'.
void IncrementDigits(char* buffer, size_t length)
{
    // The carry walks left over nines and stops at the first other digit: 0199 becomes 0200. The
    // spare leading 0 takes the last carry, as in 0999 to 1000.
    size_t i = length;
    while (i > 0) {
        --i;
        if (buffer[i] == '9') {
            buffer[i] = '0';
        } else {
            ++buffer[i];
            return;
        }
    }
}

size_t WriteExponent(char* p, int64_t exponent)
{
    // Writes a sign in both cases and no terminator: -7 gives "e-7" and 0 gives "e+0". The caller
    // ends the text.
    char* start = p;
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    uint64_t magnitude = exponent < 0 ? static_cast<uint64_t>(-exponent) : static_cast<uint64_t>(exponent);
    p = std::to_chars(p, p + 24, magnitude).ptr;
    return static_cast<size_t>(p - start);
}

size_t ExponentTextLength(int64_t exponent)
{
    // Measured by writing it, so the length cannot differ from what WriteExponent produces.
    char scratch[32];
    return WriteExponent(scratch, exponent);
}

void StoreU32(uint8_t* p, uint32_t v, bool swap)
{
    if (swap)
        v = __builtin_bswap32(v);
    // The digit count sits at offset 5 of a form, which is not aligned for a 32-bit store, so the
    // bytes are copied.
    std::memcpy(p, &v, 4);
}

// A form seen in place, with leading zero digits skipped.
struct FormView {
    int sign;
    int64_t exponent;
    uint32_t first; // index of the first significant digit
    uint32_t count;
    const uint8_t* pairs;

    // An even index takes the tens of its byte and an odd one the units: in the byte 57, digit 0
    // is 5 and digit 1 is 7.
    int Digit(uint32_t i) const { return (i & 1) ? pairs[i >> 1] % 10 : pairs[i >> 1] / 10; }
};

FormView MakeView(int sign, int64_t exponent, uint32_t count, const uint8_t* pairs)
{
    FormView v{sign > 0 ? 1 : (sign < 0 ? -1 : 0), exponent, 0, count, pairs};
    if (v.sign == 0)
        return v;
    while (v.first < count && v.Digit(v.first) == 0)
        ++v.first;
    // All digits are zero, or there are none: the view becomes a plain zero, so a sign sent along
    // with zero digits has no effect on comparisons.
    if (v.first == count) {
        v.sign = 0;
        return v;
    }
    // Each skipped zero moves the point by one place: 0.05 x 10^3 is 0.5 x 10^2.
    v.exponent -= v.first;
    return v;
}

int CompareViews(const FormView& a, const FormView& b)
{
    if (a.sign != b.sign)
        return a.sign < b.sign ? -1 : 1;
    if (a.sign == 0)
        return 0;
    int magnitude = 0;
    // Both views start with a digit other than 0, so the exponents alone decide when they differ:
    // 0.1 x 10^3 is above 0.99 x 10^2.
    if (a.exponent != b.exponent) {
        magnitude = a.exponent < b.exponent ? -1 : 1;
    } else {
        uint32_t la = a.count - a.first;
        uint32_t lb = b.count - b.first;
        uint32_t common = std::min(la, lb);
        uint32_t i = 0;
        if ((a.first & 1) == 0 && (b.first & 1) == 0) {
            // Aligned on pairs: compare whole bytes first.
            uint32_t bytes = common / 2;
            // A pair is a byte from 0 to 99 and memcmp compares unsigned bytes, so byte order is
            // digit order. Views that start on a units digit go through the digit loop below.
            int c = std::memcmp(a.pairs + a.first / 2, b.pairs + b.first / 2, bytes);
            if (c != 0)
                magnitude = c < 0 ? -1 : 1;
            i = bytes * 2;
        }
        for (; magnitude == 0 && i < common; ++i) {
            int da = a.Digit(a.first + i), db = b.Digit(b.first + i);
            if (da != db)
                magnitude = da < db ? -1 : 1;
        }
        // One side has run out of digits. The longer one is larger only if a remaining digit is
        // not 0, so 1.50 equals 1.5.
        for (uint32_t j = common; magnitude == 0 && j < la; ++j)
            if (a.Digit(a.first + j) != 0)
                magnitude = 1;
        for (uint32_t j = common; magnitude == 0 && j < lb; ++j)
            if (b.Digit(b.first + j) != 0)
                magnitude = -1;
    }
    // Among negative numbers the larger magnitude is the smaller value.
    return a.sign > 0 ? magnitude : -magnitude;
}

FormView ViewOf(const VDecimalNumber& n)
{
    // Stored numbers have no leading zeros, so the scan MakeView does for outside forms is not
    // needed.
    return FormView{n.Sign(), n.GetFormExponent(), 0, n.SignificantDigits(), n.GetDigitPairs()};
}

// Binary precision for `digits` decimal digits.
mpfr_prec_t BitsForDigits(uint64_t digits)
{
    // 3.322 is just above the binary logarithm of 10, so the bits do not fall short of the digits.
    // 100 digits give 332 + 64 = 396 bits.
    return static_cast<mpfr_prec_t>(digits * 3322 / 1000 + 64);
}

// Sets x to the exact-as-possible value of a decimal; false when it is beyond MPFR's range.
bool ToMpfr(const VDecimalNumber& n, mpfr_ptr x)
{
    if (n.IsZero()) {
        mpfr_set_zero(x, 1);
        return true;
    }
    // "digits e exponent" without a decimal point: MPFR reads the point from the locale.
    uint32_t count = n.SignificantDigits();
    StCharBuffer text(static_cast<size_t>(count) + 32);
    if (!text.IsValid())
        return false;
    char* p = text.Get();
    if (n.Sign() < 0)
        *p++ = '-';
    for (uint32_t i = 0; i < count; ++i)
        *p++ = static_cast<char>('0' + n.GetDigit(i));
    p += WriteExponent(p, LastDigitExponent(n));
    *p = 0;
    mpfr_set_str(x, text.Get(), 10, MPFR_RNDN);
    // An exponent outside MPFR's range yields infinity or zero. A true zero has already returned,
    // so a zero here means underflow and is refused too.
    return mpfr_number_p(x) && !mpfr_zero_p(x);
}

// Rounds a finite MPFR value to `digits` significant digits, half away from zero,
// keeping `guard` more digits to judge the rounding. `tie` tells whether those
// guard digits sit so close to a half that the rounding is in doubt.
VError FromMpfr(VDecimalNumber& result, mpfr_srcptr x, uint64_t digits, bool* tie)
{
    constexpr uint64_t kGuard = 10;
    *tie = false;
    if (mpfr_nan_p(x))
        return VE_DECIMAL_DOMAIN;
    if (mpfr_inf_p(x))
        return VE_DECIMAL_OVERFLOW;
    if (mpfr_zero_p(x)) {
        result.SetZero();
        return VE_OK;
    }
    uint64_t total = digits + kGuard;
    StCharBuffer text(total + 8);
    if (!text.IsValid())
        return VE_MEMORY_FULL;
    mpfr_exp_t exponent = 0;
    // mpfr_get_str puts the point before the first digit: 0.ddd x 10^exponent. The last digit
    // therefore stands at exponent - total, as passed to FromDigits below.
    mpfr_get_str(text.Get(), &exponent, 10, total, x, MPFR_RNDN);
    const char* p = text.Get();
    int sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    }
    // Points at the ten digits after the kept ones. A 5 with nine zeros, or a 4 with nine nines,
    // is so near a half that a tiny error in x could turn the rounding the other way.
    const char* guard = p + digits;
    *tie = std::strncmp(guard, "5000000000", kGuard) == 0 || std::strncmp(guard, "4999999999", kGuard) == 0;
    return result.FromDigits(sign, p, total, static_cast<int64_t>(exponent) - static_cast<int64_t>(total), digits);
}

// MPFR keeps caches (constants such as pi) per thread; a thread that computed
// with it releases them when it ends.
class StMpfrThreadCaches {
public:
    ~StMpfrThreadCaches() { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); }
    void Touch() {}
};

void NoteMpfrUse()
{
    // The object is built when a thread first passes here and destroyed when that thread ends, so
    // a thread that does not compute with MPFR registers nothing.
    thread_local StMpfrThreadCaches caches;
    caches.Touch();
}

// Evaluates f at rising precisions until two evaluations round alike and the rounding
// is not in doubt. `extraDigits` covers the growth of errors in the argument.
template <typename Compute>
VError EvaluateRounded(VDecimalNumber& result, uint64_t digits, uint64_t inputDigits, uint64_t extraDigits,
                       Compute compute)
{
    if (digits > VDecimalNumber::kMaxDigits) {
        result.SetZero();
        return VE_DECIMAL_OVERFLOW;
    }
    // The precision must hold the argument as well as the result, so the longer of the two counts;
    // otherwise digits of the argument would be lost before the function runs.
    mpfr_prec_t bits = BitsForDigits(std::max(digits, inputDigits) + extraDigits + 20);
    NoteMpfrUse();
    VDecimalNumber first, second;
    for (int attempt = 0;; ++attempt) {
        // The second run uses over half as many bits again. An error large enough to change the
        // rounding at the lower precision then shows as a difference between the two results.
        mpfr_prec_t more = bits + bits / 2 + 64;
        StMpfr low(bits), high(more);
        bool lowTie = false, highTie = false;
        VError err = compute(low.Get(), bits);
        if (err == VE_OK)
            err = FromMpfr(first, low.Get(), digits, &lowTie);
        if (err == VE_OK)
            err = compute(high.Get(), more);
        if (err == VE_OK)
            err = FromMpfr(second, high.Get(), digits, &highTie);
        if (err != VE_OK) {
            result.SetZero();
            return err;
        }
        // The square root of 4 settles in the first round: both runs give 2 with guard digits of
        // 0. Only the tie of the higher run matters, since its result is the one returned.
        bool settled = VDecimalNumber::Compare(first, second) == 0 && !highTie;
        // The sixth round is accepted as it stands, which ends the loop for true halves. Result is
        // not written before this point unless an error occurs, so compute may read an operand
        // that is the same object.
        if (settled || attempt >= 5) {
            // A tie that stays a tie is a true half: FromMpfr rounded it away from zero.
            result.Swap(second);
            return VE_OK;
        }
        bits = more * 2;
    }
}

} // namespace

// --- life ---

VDecimalNumber::VDecimalNumber() : fExponent(0), fSign(0), fCount(1), fPairs(fInline), fCapacity(kInlinePairs)
{
    // Zero is one digit 0 with sign 0 and exponent 0, the same state SetZero leaves. A number thus
    // has at least one digit, which the text methods rely on.
    fInline[0] = 0;
}

// Built as zero first, so Assign works on a valid object. If memory runs out the copy holds zero;
// call Assign directly where the error code matters.
VDecimalNumber::VDecimalNumber(const VDecimalNumber& other) : VDecimalNumber()
{
    Assign(other);
}

// This object is zero before the swap, so the source is left as a valid zero.
VDecimalNumber::VDecimalNumber(VDecimalNumber&& other) noexcept : VDecimalNumber()
{
    Swap(other);
}

VDecimalNumber::~VDecimalNumber()
{
    if (fPairs != fInline)
        std::free(fPairs);
}

VDecimalNumber& VDecimalNumber::operator=(const VDecimalNumber& other)
{
    Assign(other);
    return *this;
}

// The old value moves into the other object and is released with it. Nothing is allocated, so this
// cannot fail.
VDecimalNumber& VDecimalNumber::operator=(VDecimalNumber&& other) noexcept
{
    Swap(other);
    return *this;
}

VError VDecimalNumber::Assign(const VDecimalNumber& other)
{
    if (&other == this)
        return VE_OK;
    // Room is made before a field changes. When that fails the old block is still in place, so
    // SetZero can write to it.
    VError err = Reserve(other.fCount);
    if (err != VE_OK) {
        SetZero();
        return err;
    }
    std::memcpy(fPairs, other.fPairs, (other.fCount + 1) / 2);
    fExponent = other.fExponent;
    fSign = other.fSign;
    fCount = other.fCount;
    return VE_OK;
}

void VDecimalNumber::Swap(VDecimalNumber& other) noexcept
{
    if (&other == this)
        return;
    // A pointer to inline digits must not cross over to the other object. The inline bytes are
    // exchanged, and a side that receives inline digits points at its own fInline; heap blocks
    // just change owner. Both flags must be read before the pointers move.
    bool thisInline = fPairs == fInline;
    bool otherInline = other.fPairs == other.fInline;
    uint8_t scratch[kInlinePairs];
    std::memcpy(scratch, fInline, kInlinePairs);
    std::memcpy(fInline, other.fInline, kInlinePairs);
    std::memcpy(other.fInline, scratch, kInlinePairs);
    uint8_t* otherPairs = other.fPairs;
    other.fPairs = thisInline ? other.fInline : fPairs;
    fPairs = otherInline ? fInline : otherPairs;
    std::swap(fCapacity, other.fCapacity);
    std::swap(fExponent, other.fExponent);
    std::swap(fSign, other.fSign);
    std::swap(fCount, other.fCount);
}

VError VDecimalNumber::Reserve(uint32_t digitCount)
{
    // The digits are not carried over to a new block, so call this only when they are about to be
    // overwritten. The new block is obtained before the old one goes, so a failure leaves the
    // number as it was. Blocks do not shrink.
    uint32_t bytes = (digitCount + 1) / 2;
    if (bytes <= fCapacity)
        return VE_OK;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(bytes));
    if (block == nullptr)
        return VE_MEMORY_FULL;
    if (fPairs != fInline)
        std::free(fPairs);
    fPairs = block;
    fCapacity = bytes;
    return VE_OK;
}

// --- setters ---

void VDecimalNumber::SetZero()
{
    // Keeps the block it has, which holds at least one byte, so this cannot fail and can serve the
    // error paths.
    fExponent = 0;
    fSign = 0;
    fCount = 1;
    fPairs[0] = 0;
}

VError VDecimalNumber::FromInt64(int64_t value)
{
    // The negation is done on the unsigned value because the magnitude of the lowest int64_t,
    // 9223372036854775808, does not fit in a signed one.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return FromUInt64(magnitude, value < 0);
}

VError VDecimalNumber::FromUInt64(uint64_t value, bool negative)
{
    char text[24];
    char* end = std::to_chars(text, text + sizeof(text), value).ptr;
    return FromDigits(negative ? -1 : 1, text, static_cast<size_t>(end - text), 0);
}

VError VDecimalNumber::FromDouble(double value)
{
    // NaN and the infinities return before anything is written, so the number keeps its old value.
    if (!std::isfinite(value))
        return VE_INVALID_PARAMETER;
    // 15 significant digits, formatted independently of the locale.
    char text[40];
    // The precision of 14 counts the digits after the first. The double nearest to
    // 0.30000000000000004 is written as 3.00000000000000e-01 and becomes 0.3.
    char* end = std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific, 14).ptr;
    return FromText(text, static_cast<size_t>(end - text));
}

VError VDecimalNumber::FromDoubleExact(double value)
{
    if (!std::isfinite(value))
        return VE_INVALID_PARAMETER;
    if (value == 0) {
        SetZero();
        return VE_OK;
    }
    // |value| = mantissa x 2^exponent with a mantissa of 53 bits at most
    // (subnormals included: frexp gives their fraction normalised), odd.
    int exponent = 0;
    // For 0.75 frexp gives 0.75 and exponent 0, so the mantissa is 3 x 2^51 and the power -53.
    // Removing 51 factors of 2 leaves 3 and -2, which keeps the power of 5 below as small as
    // possible.
    const double fraction = std::frexp(std::fabs(value), &exponent);
    auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    int64_t power = static_cast<int64_t>(exponent) - 53;
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++power;
    }
    StMpz magnitude;
    mpz_set_ui(magnitude.Get(), static_cast<unsigned long>(mantissa));
    if (power >= 0) {
        // With no negative power of 2 left the value is a whole number, and a binary shift gives
        // it exactly.
        mpz_mul_2exp(magnitude.Get(), magnitude.Get(), static_cast<mp_bitcnt_t>(power));
        return FromMpz(*this, value < 0 ? -1 : 1, magnitude.Get(), 0);
    }
    // m x 2^-k = m x 5^k x 10^-k.
    StMpz five;
    // Continuing 0.75 = 3 x 2^-2: 3 x 5^2 = 75, and 75 x 10^-2 is the exact value.
    mpz_ui_pow_ui(five.Get(), 5, static_cast<unsigned long>(-power));
    mpz_mul(magnitude.Get(), magnitude.Get(), five.Get());
    return FromMpz(*this, value < 0 ? -1 : 1, magnitude.Get(), power);
}

VError VDecimalNumber::FromDoubleDigits(double value)
{
    if (!std::isfinite(value))
        return VE_INVALID_PARAMETER;
    // Whole values keep all their digits, however large. Others take the short text: 0.1 becomes
    // the single digit 1 and not the 55 digits of its exact binary value.
    if (std::trunc(value) == value)
        return FromDoubleExact(value);
    // The shortest text that reads back, formatted independently of the locale.
    char text[40];
    char* end = std::to_chars(text, text + sizeof(text), value).ptr;
    return FromText(text, static_cast<size_t>(end - text));
}

VError VDecimalNumber::FromText(const char* text, size_t length)
{
    size_t i = 0;
    // Only leading blanks are skipped. An empty or blank text is 0 and no error.
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i == length) {
        SetZero();
        return VE_OK;
    }
    int sign = 1;
    if (text[i] == '+' || text[i] == '-') {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
    }
    size_t mantissaStart = i;
    size_t digitCount = 0;
    size_t fractionDigits = 0;
    bool point = false;
    // One point is allowed and may stand first or last, so ".5" and "5." are read. A lone "." has
    // no digit and is refused below.
    for (; i < length; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digitCount;
            if (point)
                ++fractionDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    size_t mantissaEnd = i;
    int64_t exponent = 0;
    bool valid = digitCount > 0;
    if (valid && i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        int exponentSign = 1;
        if (i < length && (text[i] == '+' || text[i] == '-')) {
            exponentSign = text[i] == '-' ? -1 : 1;
            ++i;
        }
        size_t exponentStart = i;
        constexpr int64_t kSaturated = int64_t(1) << 50; // far beyond any exponent, no overflow below
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), kSaturated);
        // The letter e needs at least one digit after it: "1e" and "1e+" are invalid.
        valid = i > exponentStart;
        exponent *= exponentSign;
    }
    // The whole text must be used up. A leftover character, a trailing blank included, makes it
    // invalid and sets the number to zero.
    if (!valid || i != length) {
        SetZero();
        return VE_DECIMAL_INVALID_TEXT;
    }
    StCharBuffer digits(digitCount + 1);
    if (!digits.IsValid()) {
        SetZero();
        return VE_MEMORY_FULL;
    }
    char* out = digits.Get();
    for (size_t j = mantissaStart; j < mantissaEnd; ++j)
        if (text[j] != '.')
            *out++ = text[j];
    // "12.50e3" arrives here as the digits 1250 with 2 fraction digits, so the last digit stands
    // at 3 - 2 = 1: 1250 x 10^1 = 12500.
    return FromDigits(sign, digits.Get(), digitCount, exponent - static_cast<int64_t>(fractionDigits));
}

VError VDecimalNumber::FromDigits(int sign, const char* digits, size_t length, int64_t lastDigitExponent,
                                  uint64_t maxDigits)
{
    // Leading zeros go first, so maxDigits counts significant digits only. A text of zeros returns
    // before the range check and is 0 whatever its exponent.
    size_t start = 0;
    while (start < length && digits[start] == '0')
        ++start;
    if (sign == 0 || start == length) {
        SetZero();
        return VE_OK;
    }
    digits += start;
    length -= start;
    int64_t lastExponent = lastDigitExponent;
    int lastDigit = -1; // a replacement for the last kept digit after rounding up
    if (maxDigits != 0 && length > maxDigits) {
        // The first dropped digit decides alone and the sign plays no part, so halves go away from
        // zero.
        bool up = digits[maxDigits] >= '5';
        lastExponent += static_cast<int64_t>(length - maxDigits);
        length = static_cast<size_t>(maxDigits);
        if (up) {
            // 1996 cut to 3 digits rounds up. The two kept nines fall away, the length becomes 1
            // and the 1 becomes 2 at exponent 1 + 2 = 3, which is 2000. The input is const, so the
            // raised digit waits in lastDigit.
            size_t i = length;
            while (i > 0 && digits[i - 1] == '9')
                --i;
            if (i == 0) {
                // All nines: the value becomes the next power of ten.
                lastExponent += static_cast<int64_t>(length);
                digits = "1";
                length = 1;
            } else {
                lastExponent += static_cast<int64_t>(length - i);
                length = i;
                lastDigit = digits[i - 1] - '0' + 1;
            }
        }
    }
    // 1200 becomes 12 with two added to the exponent. The first digit is not 0, so the loop stops
    // there at the latest. A raised last digit is 1 to 9 and leaves nothing to trim.
    if (lastDigit < 0) {
        while (digits[length - 1] == '0') {
            --length;
            ++lastExponent;
        }
    }
    int64_t formExponent = lastExponent + static_cast<int64_t>(length);
    // Checked after rounding and trimming, so a 1 followed by many zeros counts as one digit. An
    // exponent that is too small is reported as an overflow as well.
    if (length > kMaxDigits || formExponent > kMaxExponent || formExponent < kMinExponent) {
        SetZero();
        return VE_DECIMAL_OVERFLOW;
    }
    VError err = Reserve(static_cast<uint32_t>(length));
    if (err != VE_OK) {
        SetZero();
        return err;
    }
    // 123 is stored as the bytes 12 and 30: an odd count leaves 0 in the spare units half.
    size_t pairs = length / 2;
    for (size_t j = 0; j < pairs; ++j)
        fPairs[j] = static_cast<uint8_t>((digits[2 * j] - '0') * 10 + (digits[2 * j + 1] - '0'));
    if (length & 1)
        fPairs[pairs] = static_cast<uint8_t>((digits[length - 1] - '0') * 10);
    // Writes the raised digit over the one just copied: an odd index is the units half of its
    // byte, an even one the tens half.
    if (lastDigit >= 0) {
        size_t j = length - 1;
        if (j & 1)
            fPairs[j / 2] = static_cast<uint8_t>(fPairs[j / 2] / 10 * 10 + lastDigit);
        else
            fPairs[j / 2] = static_cast<uint8_t>(lastDigit * 10);
    }
    fSign = static_cast<int8_t>(sign < 0 ? -1 : 1);
    fCount = static_cast<uint32_t>(length);
    fExponent = static_cast<int32_t>(formExponent);
    return VE_OK;
}

// --- conversions ---

uint64_t VDecimalNumber::GetLowBits() const
{
    // With an exponent of 0 or less the magnitude is below 1 and there is no integer part.
    if (fSign == 0 || fExponent <= 0)
        return 0;
    uint32_t integerDigits = std::min<uint32_t>(static_cast<uint32_t>(fExponent), fCount);
    uint64_t v = 0;
    for (uint32_t i = 0; i < integerDigits; ++i)
        v = v * 10 + static_cast<uint64_t>(GetDigit(i));
    // Trailing zeros of the integer part: multiply by 10^k modulo 2^64.
    uint64_t k = static_cast<uint64_t>(fExponent) - integerDigits;
    // 1200 is held as 12 with exponent 4, so k is 2 and 12 is multiplied by 100. Squaring the base
    // needs one step per bit of k, and the loop ends early once v has wrapped to 0.
    uint64_t base = 10;
    while (k != 0 && v != 0) {
        if (k & 1)
            v *= base;
        base *= base;
        k >>= 1;
    }
    // The fraction is cut before the sign is applied in two's complement: -1.5 gives the bits of
    // -1.
    return fSign < 0 ? 0 - v : v;
}

double VDecimalNumber::GetDouble() const
{
    if (fSign == 0)
        return 0.0;
    // Beyond these exponents a double is infinite or zero whatever the digits.
    if (fExponent > 400)
        return fSign < 0 ? -HUGE_VAL : HUGE_VAL;
    if (fExponent < -400)
        return fSign < 0 ? -0.0 : 0.0;
    // The number goes through its own scientific text, since from_chars picks the nearest double
    // and ignores the locale.
    size_t length = GetScientificTextLength();
    StCharBuffer text(length + 1);
    if (!text.IsValid())
        return 0.0;
    GetScientificText(text.Get(), length + 1);
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(text.Get(), text.Get() + length, value);
    (void)ptr;
    // from_chars reports too large and too small with the same code; the sign of the exponent
    // tells them apart.
    if (ec == std::errc::result_out_of_range) {
        if (fExponent > 0)
            return fSign < 0 ? -HUGE_VAL : HUGE_VAL;
        return fSign < 0 ? -0.0 : 0.0;
    }
    return value;
}

void VDecimalNumber::GetDigitChars(char* out) const
{
    // Writes exactly fCount characters and no terminator, so callers place the result inside
    // longer texts.
    uint32_t pairs = fCount / 2;
    for (uint32_t j = 0; j < pairs; ++j) {
        out[2 * j] = static_cast<char>('0' + fPairs[j] / 10);
        out[2 * j + 1] = static_cast<char>('0' + fPairs[j] % 10);
    }
    if (fCount & 1)
        out[fCount - 1] = static_cast<char>('0' + fPairs[pairs] / 10);
}

size_t VDecimalNumber::GetFixedTextLength() const
{
    if (fSign == 0)
        return 3;
    uint64_t negative = fSign < 0 ? 1 : 0;
    uint64_t length;
    // The three shapes are 0.005 (2 + 2 zeros + 1 digit = 5), 1200.0 (exponent 4 + 2 = 6) and 12.5
    // (3 digits + 1 = 4). The terminator is not counted. GetFixedText repeats these sums, so
    // change both together.
    if (fExponent <= 0)
        length = negative + 2 + static_cast<uint64_t>(-static_cast<int64_t>(fExponent)) + fCount;
    else if (static_cast<uint64_t>(fExponent) >= fCount)
        length = negative + static_cast<uint64_t>(fExponent) + 2;
    else
        length = negative + fCount + 1;
    // Changes to scientific text only when the fixed text is over the limit and padding zeros make
    // it longer than its digits need. A long list of real digits stays fixed.
    if (length > kMaxFixedTextLength && length > static_cast<uint64_t>(fCount) + 3)
        return GetScientificTextLength();
    return static_cast<size_t>(length);
}

size_t VDecimalNumber::GetFixedText(char* buffer, size_t size) const
{
    size_t length = GetFixedTextLength();
    // The size must exceed the length to leave a byte for the terminator. Otherwise nothing is
    // written and 0 is returned.
    if (buffer == nullptr || size <= length)
        return 0;
    if (fSign == 0) {
        std::memcpy(buffer, "0.0", 4);
        return 3;
    }
    uint64_t negative = fSign < 0 ? 1 : 0;
    // The same choice as GetFixedTextLength.
    uint64_t fixedLength;
    if (fExponent <= 0)
        fixedLength = negative + 2 + static_cast<uint64_t>(-static_cast<int64_t>(fExponent)) + fCount;
    else if (static_cast<uint64_t>(fExponent) >= fCount)
        fixedLength = negative + static_cast<uint64_t>(fExponent) + 2;
    else
        fixedLength = negative + fCount + 1;
    // A different length shows that GetFixedTextLength settled on the scientific form.
    if (fixedLength != length)
        return GetScientificText(buffer, size);
    char* p = buffer;
    if (negative)
        *p++ = '-';
    if (fExponent <= 0) {
        *p++ = '0';
        *p++ = '.';
        size_t zeros = static_cast<size_t>(-static_cast<int64_t>(fExponent));
        std::memset(p, '0', zeros);
        p += zeros;
        GetDigitChars(p);
        p += fCount;
    } else if (static_cast<uint32_t>(fExponent) >= fCount) {
        GetDigitChars(p);
        p += fCount;
        size_t zeros = static_cast<size_t>(fExponent) - fCount;
        std::memset(p, '0', zeros);
        p += zeros;
        *p++ = '.';
        *p++ = '0';
    } else {
        GetDigitChars(p);
        size_t integerDigits = static_cast<size_t>(fExponent);
        // For 12.5 the digits 125 are in place and the 5 moves one to the right to make room for
        // the point. Source and target overlap, hence memmove.
        std::memmove(p + integerDigits + 1, p + integerDigits, fCount - integerDigits);
        p[integerDigits] = '.';
        p += fCount + 1;
    }
    *p = 0;
    return static_cast<size_t>(p - buffer);
}

size_t VDecimalNumber::GetScientificTextLength() const
{
    size_t negative = fSign < 0 ? 1 : 0;
    // At least one digit follows the point, so 5 is written as "5.0e+0".
    size_t fraction = fCount > 1 ? fCount - 1 : 1;
    // The point moves behind the first digit, which lowers the form exponent by one: 1250 has form
    // exponent 4 and becomes "1.25e+3", 7 characters.
    return negative + 2 + fraction + ExponentTextLength(fSign == 0 ? 0 : static_cast<int64_t>(fExponent) - 1);
}

size_t VDecimalNumber::GetScientificText(char* buffer, size_t size) const
{
    size_t length = GetScientificTextLength();
    if (buffer == nullptr || size <= length)
        return 0;
    char* p = buffer;
    if (fSign < 0)
        *p++ = '-';
    // The digits are written one place late, then the first is copied forward and the point takes
    // its old place, which saves moving the rest.
    GetDigitChars(p + 1);
    p[0] = p[1];
    p[1] = '.';
    p += 2;
    if (fCount > 1) {
        p += fCount - 1;
    } else {
        *p++ = '0';
    }
    p += WriteExponent(p, fSign == 0 ? 0 : static_cast<int64_t>(fExponent) - 1);
    *p = 0;
    return static_cast<size_t>(p - buffer);
}

// --- comparison ---

int VDecimalNumber::Compare(const VDecimalNumber& a, const VDecimalNumber& b)
{
    // Both views refer to the stored digits, so nothing is allocated and a comparison cannot fail.
    return CompareViews(ViewOf(a), ViewOf(b));
}

// --- arithmetic ---

namespace {

VError AddSigned(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b, int bSign)
{
    // Zeros are handled before the alignment. Aligning a very large number with a zero could
    // otherwise ask for too many digits and report an overflow.
    if (b.IsZero())
        return result.Assign(a);
    if (a.IsZero()) {
        VError err = result.Assign(b);
        if (err == VE_OK && bSign < 0)
            VDecimalNumber::Negate(result, result);
        return err;
    }
    int64_t qa = LastDigitExponent(a), qb = LastDigitExponent(b);
    int64_t q = std::min(qa, qb);
    uint64_t needed = std::max<uint64_t>(a.SignificantDigits() + static_cast<uint64_t>(qa - q),
                                         b.SignificantDigits() + static_cast<uint64_t>(qb - q));
    // Tested before the integers are built, because aligning two far apart exponents would create
    // an enormous power of ten.
    if (needed > static_cast<uint64_t>(VDecimalNumber::kMaxDigits) + 1) {
        result.SetZero();
        return VE_DECIMAL_OVERFLOW;
    }
    StMpz za, zb;
    if (!ToMpz(a, za.Get()) || !ToMpz(b, zb.Get())) {
        result.SetZero();
        return VE_MEMORY_FULL;
    }
    // 1.5 + 0.25 has the last digits at -1 and -2. Both are brought to -2, and 150 + 25 = 175
    // gives 1.75.
    ShiftLeft(za.Get(), static_cast<uint64_t>(qa - q));
    ShiftLeft(zb.Get(), static_cast<uint64_t>(qb - q));
    if (a.Sign() < 0)
        mpz_neg(za.Get(), za.Get());
    if (b.Sign() * bSign < 0)
        mpz_neg(zb.Get(), zb.Get());
    mpz_add(za.Get(), za.Get(), zb.Get());
    int sign = mpz_sgn(za.Get());
    mpz_abs(za.Get(), za.Get());
    // The result is written last, so it may be the same object as a or b.
    return FromMpz(result, sign, za.Get(), q);
}

} // namespace

VError VDecimalNumber::Add(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b)
{
    return AddSigned(result, a, b, 1);
}

VError VDecimalNumber::Subtract(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b)
{
    return AddSigned(result, a, b, -1);
}

VError VDecimalNumber::Multiply(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b)
{
    if (a.IsZero() || b.IsZero()) {
        result.SetZero();
        return VE_OK;
    }
    StMpz za, zb;
    if (!ToMpz(a, za.Get()) || !ToMpz(b, zb.Get())) {
        result.SetZero();
        return VE_MEMORY_FULL;
    }
    mpz_mul(za.Get(), za.Get(), zb.Get());
    // 1.5 x 0.25 is 15 x 25 = 375 at exponent -1 + -2 = -3, so 0.375. The product is exact; one
    // with too many digits is an overflow and is not rounded.
    return FromMpz(result, a.Sign() * b.Sign(), za.Get(), LastDigitExponent(a) + LastDigitExponent(b));
}

VError VDecimalNumber::Divide(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b,
                              uint32_t places)
{
    if (b.IsZero()) {
        result.SetZero();
        return VE_DECIMAL_DIVIDE_BY_ZERO;
    }
    StMpz za, zb;
    if (!ToMpz(a, za.Get()) || !ToMpz(b, zb.Get())) {
        result.SetZero();
        return VE_MEMORY_FULL;
    }
    // Places counts the digits after the first significant one, not after the point: 2 / 3 with 4
    // places has 5 digits, 0.66667.
    return DivideMagnitudes(result, a.Sign() * b.Sign(), za.Get(), LastDigitExponent(a), zb.Get(),
                            LastDigitExponent(b), static_cast<uint64_t>(places) + 1);
}

namespace {

// Truncated integer division of magnitudes; fills the quotient and/or the remainder.
VError IntegerDivision(VDecimalNumber* quotient, VDecimalNumber* remainder, const VDecimalNumber& a,
                       const VDecimalNumber& b)
{
    if (b.IsZero()) {
        if (quotient)
            quotient->SetZero();
        if (remainder)
            remainder->SetZero();
        return VE_DECIMAL_DIVIDE_BY_ZERO;
    }
    // The first digit of a stored number is not 0, so a smaller form exponent is enough to know
    // that a is the smaller magnitude, with no alignment.
    if (a.IsZero() || a.GetFormExponent() < b.GetFormExponent()) {
        // |a| < |b|: quotient 0, remainder a.
        VError err = remainder ? remainder->Assign(a) : VE_OK;
        if (quotient)
            quotient->SetZero();
        return err;
    }
    int64_t qa = LastDigitExponent(a), qb = LastDigitExponent(b);
    uint64_t shiftA = qa > qb ? static_cast<uint64_t>(qa - qb) : 0;
    uint64_t shiftB = qb > qa ? static_cast<uint64_t>(qb - qa) : 0;
    // Only the scaled a needs a limit. Its form exponent is at least that of b here, so b after
    // scaling has no more digits than a.
    if (a.SignificantDigits() + shiftA > static_cast<uint64_t>(VDecimalNumber::kMaxDigits) * 2) {
        if (quotient)
            quotient->SetZero();
        if (remainder)
            remainder->SetZero();
        return VE_DECIMAL_OVERFLOW;
    }
    StMpz na, nb, q, r;
    if (!ToMpz(a, na.Get()) || !ToMpz(b, nb.Get()))
        return VE_MEMORY_FULL;
    ShiftLeft(na.Get(), shiftA);
    ShiftLeft(nb.Get(), shiftB);
    // For -7.5 / 2 the aligned integers are 75 and 20, giving 3 and 15. The quotient is -3, and
    // the remainder 15 x 10^-1 takes the sign of a: -1.5.
    mpz_tdiv_qr(q.Get(), r.Get(), na.Get(), nb.Get());
    VError err = VE_OK;
    if (quotient)
        err = FromMpz(*quotient, a.Sign() * b.Sign(), q.Get(), 0);
    if (remainder && err == VE_OK)
        err = FromMpz(*remainder, a.Sign(), r.Get(), std::min(qa, qb));
    return err;
}

} // namespace

VError VDecimalNumber::IntegerDivide(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b)
{
    // Works in a local number, so result may be a or b. After an error the local is zero and the
    // swap hands that on.
    VDecimalNumber quotient;
    VError err = IntegerDivision(&quotient, nullptr, a, b);
    result.Swap(quotient);
    return err;
}

VError VDecimalNumber::IntegerRemainder(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b)
{
    VDecimalNumber remainder;
    VError err = IntegerDivision(nullptr, &remainder, a, b);
    result.Swap(remainder);
    return err;
}

VError VDecimalNumber::Round(VDecimalNumber& result, const VDecimalNumber& a, int32_t places)
{
    // Negative places count as 0, so at least one digit stays. 1.2345 with 2 places keeps 3
    // digits, 1.23, and 1.25 with 1 place becomes 1.3.
    uint64_t digits = static_cast<uint64_t>(std::max(places, 0)) + 1;
    if (a.SignificantDigits() <= digits)
        return result.Assign(a);
    StCharBuffer text(a.SignificantDigits());
    if (!text.IsValid()) {
        result.SetZero();
        return VE_MEMORY_FULL;
    }
    a.GetDigitChars(text.Get());
    return result.FromDigits(a.Sign(), text.Get(), a.SignificantDigits(), LastDigitExponent(a), digits);
}

namespace {

// Cuts a to an integer; `awayFromZero` adds one to the magnitude when digits were cut.
VError CutToInteger(VDecimalNumber& result, const VDecimalNumber& a, bool awayFromZero)
{
    if (a.IsInteger())
        return result.Assign(a);
    // Trailing zeros are not stored, so a number that gets here has a cut part other than 0 and
    // awayFromZero is due. The sign is read now because result may be a.
    int sign = a.Sign();
    // The magnitude is below 1, so the answer is 0 or one unit with the sign of a: the floor of
    // -0.3 is -1.
    if (a.GetFormExponent() <= 0) {
        if (awayFromZero)
            return result.FromInt32(sign);
        result.SetZero();
        return VE_OK;
    }
    uint32_t integerDigits = static_cast<uint32_t>(a.GetFormExponent());
    StCharBuffer text(static_cast<size_t>(a.SignificantDigits()) + 1);
    if (!text.IsValid()) {
        result.SetZero();
        return VE_MEMORY_FULL;
    }
    char* p = text.Get();
    // The spare 0 takes a carry: 9.5 rounded up goes from "09" to "10". If it is not needed
    // FromDigits drops it.
    p[0] = '0';
    for (uint32_t i = 0; i < integerDigits; ++i)
        p[i + 1] = static_cast<char>('0' + a.GetDigit(i));
    if (awayFromZero)
        IncrementDigits(p, integerDigits + 1);
    return result.FromDigits(sign, p, integerDigits + 1, 0);
}

} // namespace

VError VDecimalNumber::Floor(VDecimalNumber& result, const VDecimalNumber& a)
{
    // Rounding down adds to the magnitude of negative numbers only: -2.5 gives -3, while 2.5 gives
    // 2.
    return CutToInteger(result, a, a.Sign() < 0);
}

VError VDecimalNumber::Ceil(VDecimalNumber& result, const VDecimalNumber& a)
{
    return CutToInteger(result, a, a.Sign() > 0);
}

VError VDecimalNumber::Truncate(VDecimalNumber& result, const VDecimalNumber& a)
{
    return CutToInteger(result, a, false);
}

VError VDecimalNumber::Abs(VDecimalNumber& result, const VDecimalNumber& a)
{
    VError err = result.Assign(a);
    if (err == VE_OK && result.fSign < 0)
        result.fSign = 1;
    return err;
}

VError VDecimalNumber::Negate(VDecimalNumber& result, const VDecimalNumber& a)
{
    VError err = result.Assign(a);
    // Zero has sign 0, so negating it changes nothing and there is no negative zero.
    if (err == VE_OK)
        result.fSign = static_cast<int8_t>(-result.fSign);
    return err;
}

VError VDecimalNumber::Power(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& e,
                             uint32_t places)
{
    uint64_t digits = static_cast<uint64_t>(places) + 1;
    // Tested before the base, so 0 to the power 0 is 1.
    if (e.IsZero())
        return result.FromInt32(1);
    if (a.IsZero()) {
        if (e.Sign() > 0) {
            result.SetZero();
            return VE_OK;
        }
        result.SetZero();
        return VE_DECIMAL_DIVIDE_BY_ZERO;
    }
    bool integerExponent = e.IsInteger();
    // Parity of an integer exponent: its units digit (0 when its digits end before the point).
    bool odd = integerExponent && e.GetFormExponent() == static_cast<int32_t>(e.SignificantDigits()) &&
               (e.GetDigit(e.SignificantDigits() - 1) & 1) != 0;
    // 13 has two digits and form exponent 2, so its last digit is the units digit and it is odd.
    // 30 stores only the 3, its digit count differs from the exponent, and it is even. An odd
    // power alone keeps the minus sign.
    int sign = (a.Sign() < 0 && odd) ? -1 : 1;
    if (a.Sign() < 0 && !integerExponent) {
        result.SetZero();
        return VE_DECIMAL_DOMAIN;
    }
    if (integerExponent && e.GetFormExponent() <= 18) {
        // Up to 18 digits fit in an int64_t, so neither the conversion nor the negation can
        // overflow.
        uint64_t k = static_cast<uint64_t>(e.GetInt64() < 0 ? -e.GetInt64() : e.GetInt64());
        int64_t qa = LastDigitExponent(a);
        // 10^qa x coefficient^k; an exponent beyond range is an overflow, exact or not.
        __int128 exponent = static_cast<__int128>(qa) * k;
        if (exponent > (static_cast<__int128>(1) << 62) || exponent < -(static_cast<__int128>(1) << 62)) {
            result.SetZero();
            return VE_DECIMAL_OVERFLOW;
        }
        // A coefficient of 1 is a power of ten. It stays 1 at any k while the exponent alone
        // grows, so the digit limit does not apply.
        bool unitCoefficient = a.SignificantDigits() == 1 && a.GetDigit(0) == 1;
        if (unitCoefficient || static_cast<__int128>(a.SignificantDigits()) * k <= VDecimalNumber::kMaxDigits) {
            StMpz base, power;
            if (!ToMpz(a, base.Get())) {
                result.SetZero();
                return VE_MEMORY_FULL;
            }
            if (unitCoefficient)
                mpz_set_ui(power.Get(), 1);
            else
                mpz_pow_ui(power.Get(), base.Get(), k);
            // 1.5^3 is 15^3 = 3375 at exponent -1 x 3, so 3.375. This result is exact, and places
            // does not round it.
            if (e.Sign() > 0)
                return FromMpz(result, sign, power.Get(), static_cast<int64_t>(exponent));
            StMpz one;
            mpz_set_ui(one.Get(), 1);
            // A negative power divides 1 by the exact positive one and rounds: 2^-3 is 1 / 8 =
            // 0.125.
            return DivideMagnitudes(result, sign, one.Get(), 0, power.Get(), static_cast<int64_t>(exponent), digits);
        }
    }
    // Inexact: |a|^e at the working precision; errors grow with |e x ln a|.
    uint64_t extra = 10 + static_cast<uint64_t>(std::max(e.GetFormExponent(), 0)) +
                     static_cast<uint64_t>(std::log10(std::abs(static_cast<double>(a.GetFormExponent())) + 10.0));
    // The sign was settled above, so MPFR gets the magnitude, and the minus is put back after the
    // rounding.
    VDecimalNumber magnitude;
    VError err = Abs(magnitude, a);
    if (err != VE_OK)
        return err;
    uint64_t inputDigits = std::max(a.SignificantDigits(), e.SignificantDigits());
    err = EvaluateRounded(result, digits, inputDigits, extra, [&](mpfr_ptr r, mpfr_prec_t bits) -> VError {
        StMpfr x(bits), y(bits);
        if (!ToMpfr(magnitude, x.Get()) || !ToMpfr(e, y.Get()))
            return VE_DECIMAL_OVERFLOW;
        mpfr_pow(r, x.Get(), y.Get(), MPFR_RNDN);
        return VE_OK;
    });
    if (err == VE_OK && sign < 0)
        Negate(result, result);
    return err;
}

VError VDecimalNumber::Apply(Function f, VDecimalNumber& result, const VDecimalNumber& a, uint32_t places)
{
    uint64_t digits = static_cast<uint64_t>(places) + 1;
    // Built once on the first call, under the language's thread-safe initialisation, and only read
    // afterwards.
    static const VDecimalNumber kOne = [] {
        VDecimalNumber one;
        one.FromInt32(1);
        return one;
    }();
    VDecimalNumber magnitude;
    Abs(magnitude, a);
    int toOne = Compare(magnitude, kOne);
    bool outside = false;
    switch (f) {
    case Function::kSqrt:
        outside = a.Sign() < 0;
        break;
    case Function::kLog:
    case Function::kLog10:
        outside = a.Sign() <= 0;
        break;
    case Function::kAsin:
    case Function::kAcos:
        outside = toOne > 0;
        break;
    case Function::kAcosh:
        outside = Compare(a, kOne) < 0;
        break;
    case Function::kAtanh:
        // The ends are excluded here, unlike for asin and acos, because atanh is infinite at 1 and
        // -1.
        outside = toOne >= 0;
        break;
    default:
        break;
    }
    if (outside) {
        result.SetZero();
        return VE_DECIMAL_DOMAIN;
    }
    // Both logarithms and acosh have refused 0 by now, so the default answer of 0 holds for the
    // functions left.
    if (a.IsZero()) {
        // Exact: f(0) is 0, except exp, cos and cosh (1) and acos (computed below).
        switch (f) {
        case Function::kExp:
        case Function::kCos:
        case Function::kCosh:
            return result.FromInt32(1);
        case Function::kAcos:
            break;
        default:
            result.SetZero();
            return VE_OK;
        }
    }
    // Errors in the argument grow with its size for the periodic functions (their
    // argument is reduced modulo pi) and, within their finite range, the exponential ones.
    uint64_t integerDigits = static_cast<uint64_t>(std::max(a.GetFormExponent(), 0));
    uint64_t extra = 5;
    switch (f) {
    case Function::kSin:
    case Function::kCos:
    case Function::kTan:
        // Each integer digit of the argument adds a digit of working precision, so an unlimited
        // argument would mean unlimited work.
        if (integerDigits > kMaxPeriodicArgumentDigits) {
            result.SetZero();
            return VE_DECIMAL_OVERFLOW;
        }
        extra += integerDigits;
        break;
    case Function::kExp:
    case Function::kSinh:
    case Function::kCosh:
    case Function::kTanh:
        extra += std::min<uint64_t>(integerDigits, 20);
        break;
    default:
        break;
    }
    return EvaluateRounded(result, digits, a.SignificantDigits(), extra,
                           [&](mpfr_ptr r, mpfr_prec_t bits) -> VError {
                               // The argument is converted afresh in each run, so the higher run
                               // does not inherit the rounding of the lower one.
                               StMpfr x(bits);
                               if (!a.IsZero() && !ToMpfr(a, x.Get()))
                                   return VE_DECIMAL_OVERFLOW;
                               if (a.IsZero())
                                   mpfr_set_zero(x.Get(), 1);
                               mpfr_srcptr in = x.Get();
                               switch (f) {
                               case Function::kSqrt: mpfr_sqrt(r, in, MPFR_RNDN); break;
                               case Function::kCbrt: mpfr_cbrt(r, in, MPFR_RNDN); break;
                               case Function::kLog: mpfr_log(r, in, MPFR_RNDN); break;
                               case Function::kLog10: mpfr_log10(r, in, MPFR_RNDN); break;
                               case Function::kExp: mpfr_exp(r, in, MPFR_RNDN); break;
                               case Function::kSin: mpfr_sin(r, in, MPFR_RNDN); break;
                               case Function::kCos: mpfr_cos(r, in, MPFR_RNDN); break;
                               case Function::kTan: mpfr_tan(r, in, MPFR_RNDN); break;
                               case Function::kAsin: mpfr_asin(r, in, MPFR_RNDN); break;
                               case Function::kAcos: mpfr_acos(r, in, MPFR_RNDN); break;
                               case Function::kAtan: mpfr_atan(r, in, MPFR_RNDN); break;
                               case Function::kSinh: mpfr_sinh(r, in, MPFR_RNDN); break;
                               case Function::kCosh: mpfr_cosh(r, in, MPFR_RNDN); break;
                               case Function::kTanh: mpfr_tanh(r, in, MPFR_RNDN); break;
                               case Function::kAsinh: mpfr_asinh(r, in, MPFR_RNDN); break;
                               case Function::kAcosh: mpfr_acosh(r, in, MPFR_RNDN); break;
                               case Function::kAtanh: mpfr_atanh(r, in, MPFR_RNDN); break;
                               }
                               return VE_OK;
                           });
}

VError VDecimalNumber::Pi(VDecimalNumber& result, uint32_t places)
{
    // There is no argument to hold, so only the result sets the precision. With 4 places the
    // result is 3.1416.
    return EvaluateRounded(result, static_cast<uint64_t>(places) + 1, 1, 0,
                           [](mpfr_ptr r, mpfr_prec_t) -> VError {
                               mpfr_const_pi(r, MPFR_RNDN);
                               return VE_OK;
                           });
}

VError VDecimalNumber::Random(VDecimalNumber& result)
{
    // One generator per thread: no shared state, no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // The value is 0 or more and below 1, with at most 18 digits: a draw of 25 is 25 x 10^-18.
    constexpr uint64_t kRange = 1000000000000000000ull; // 10^18
    uint64_t value = generator() % kRange;
    char text[24];
    char* end = std::to_chars(text, text + sizeof(text), value).ptr;
    return result.FromDigits(1, text, static_cast<size_t>(end - text), -18);
}

// --- forms ---

uint8_t* VDecimalNumber::WriteForm(uint8_t* p, bool swap) const
{
    // The exponent takes bytes 0 to 3, the sign byte 4 and the digit count bytes 5 to 8; swap
    // reverses the two 32-bit fields.
    StoreU32(p, static_cast<uint32_t>(fExponent), swap);
    p[4] = static_cast<uint8_t>(fSign);
    StoreU32(p + 5, fCount, swap);
    uint32_t pairs = (fCount + 1) / 2;
    std::memcpy(p + kDecimalFormHeaderSize, fPairs, pairs);
    // The form reserves one byte per digit although pairs fill about half: 3 digits take 2 bytes
    // of pairs and 1 zero byte. The return value points just past that space.
    std::memset(p + kDecimalFormHeaderSize + pairs, 0, fCount / 2);
    return p + kDecimalFormHeaderSize + fCount;
}

VError VDecimalNumber::FromForm(int32_t exponent, int8_t sign, uint32_t count, const uint8_t* pairs)
{
    // The count is checked before a pair is read. The caller must make sure that (count + 1) / 2
    // bytes are there.
    if (count == 0 || count > kMaxDigits || sign < -1 || sign > 1) {
        SetZero();
        return VE_DECIMAL_INVALID_FORM;
    }
    uint32_t bytes = (count + 1) / 2;
    for (uint32_t j = 0; j < bytes; ++j) {
        // A byte above 99 would yield a tens digit above 9 and break the comparisons and the
        // texts.
        if (pairs[j] > 99) {
            SetZero();
            return VE_DECIMAL_INVALID_FORM;
        }
    }
    if (sign == 0) {
        SetZero();
        return VE_OK;
    }
    // Normalise: a peer's digits may carry leading or trailing zeros.
    FormView view = MakeView(sign, exponent, count, pairs);
    if (view.sign == 0) {
        SetZero();
        return VE_OK;
    }
    uint32_t last = count;
    // The pairs 00 12 30 with count 6 and exponent 4 lose two leading zeros, so the exponent
    // becomes 2, and one trailing zero, which leaves the exponent alone: 0.123 x 10^2 = 12.3.
    while (view.Digit(last - 1) == 0)
        --last;
    if (view.exponent < kMinExponent || view.exponent > kMaxExponent) {
        SetZero();
        return VE_DECIMAL_INVALID_FORM;
    }
    uint32_t length = last - view.first;
    VError err = Reserve(length);
    if (err != VE_OK) {
        SetZero();
        return err;
    }
    // Digits that start on a byte boundary are copied as bytes; the others shift by half a byte in
    // the loop. The number's own block also takes the loop, which reads at or ahead of the place
    // it writes.
    if ((view.first & 1) == 0 && pairs != fPairs) {
        std::memcpy(fPairs, pairs + view.first / 2, (length + 1) / 2);
        // With an odd length the units half may hold a stray digit from the source, and stored
        // numbers keep it at 0.
        if (length & 1)
            fPairs[length / 2] = static_cast<uint8_t>(fPairs[length / 2] / 10 * 10);
    } else {
        for (uint32_t i = 0; i < length; i += 2) {
            int high = view.Digit(view.first + i);
            int low = i + 1 < length ? view.Digit(view.first + i + 1) : 0;
            fPairs[i / 2] = static_cast<uint8_t>(high * 10 + low);
        }
    }
    fSign = sign;
    fCount = length;
    fExponent = static_cast<int32_t>(view.exponent);
    return VE_OK;
}

int VDecimalNumber::CompareForms(const uint8_t* a, bool swapA, const uint8_t* b, bool swapB)
{
    int32_t ea, eb;
    int8_t sa, sb;
    uint32_t la, lb;
    // Compares the two forms where they lie, each in its own byte order, without building numbers.
    // Pairs must be 0 to 99, which is checked in FromForm and not here.
    ReadFormHeader(a, swapA, ea, sa, la);
    ReadFormHeader(b, swapB, eb, sb, lb);
    return CompareViews(MakeView(sa, ea, la, a + kDecimalFormHeaderSize),
                        MakeView(sb, eb, lb, b + kDecimalFormHeaderSize));
}

int VDecimalNumber::CompareToForm(const VDecimalNumber& a, const uint8_t* form, bool swap)
{
    int32_t exponent;
    int8_t sign;
    uint32_t count;
    ReadFormHeader(form, swap, exponent, sign, count);
    // The form may carry leading zeros and goes through MakeView; the stored number needs no such
    // scan.
    return CompareViews(ViewOf(a), MakeView(sign, exponent, count, form + kDecimalFormHeaderSize));
}

} // namespace qurn
