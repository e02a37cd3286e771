// VDecimalNumber.h - the arbitrary-precision decimal number behind VFloat.
//
// A number is sign x 0.d1 d2 ... dL x 10^exponent. L (the count of
// significant digits) is at least 1; a number other than 0 is kept normalised
// (d1 and dL are not 0). Zero is sign 0, exponent 0, L = 1, digit 0.
// The digits are stored two to a byte (10 x first + second, 0 to 99), most
// significant pair first; with an odd L the second digit of the last byte is
// 0. This is the layout of the flat and stream forms, so writing and reading
// a form is a block copy.
//
// Exact integer arithmetic runs on GMP, the functions on MPFR. Precision
// rules: a "places" count means digits after the point in scientific
// notation, that is places + 1 significant digits, and rounding is half away
// from zero. Nothing here keeps process-wide mutable state: separate numbers
// may be used from separate threads at once.
//
// Every operation that can fail returns a VError and leaves a defined number
// (0 unless said otherwise); none of them records the error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VError.h"

namespace qurn {

// Errors of decimal arithmetic (component 'qurn').
constexpr VError VE_DECIMAL_DIVIDE_BY_ZERO = MakeToolboxError(700);
constexpr VError VE_DECIMAL_DOMAIN = MakeToolboxError(701);       // argument outside the function's domain
constexpr VError VE_DECIMAL_OVERFLOW = MakeToolboxError(702);     // exponent or digit count beyond the limits
constexpr VError VE_DECIMAL_INVALID_TEXT = MakeToolboxError(703); // text that is not a number
constexpr VError VE_DECIMAL_INVALID_FORM = MakeToolboxError(704); // flat or stream form with bad header or digits

// Size of the flat and stream form header: exponent (4), sign (1), digit count (4).
constexpr size_t kDecimalFormHeaderSize = 9;

class VDecimalNumber {
public:
    // Largest count of significant digits a number may have.
    static constexpr uint32_t kMaxDigits = 1u << 24;
    // Range of the exponent of the forms.
    static constexpr int32_t kMaxExponent = INT32_MAX;
    static constexpr int32_t kMinExponent = -INT32_MAX;
    // Longest fixed-point text; a number whose fixed-point text would be longer is
    // written in scientific notation instead (which FromText reads back).
    static constexpr size_t kMaxFixedTextLength = 1u << 20;
    // Minimum working precision (places) of division, powers and functions.
    static constexpr uint32_t kMinPlaces = 30;
    // Sine, cosine and tangent refuse arguments with more integer digits (VE_DECIMAL_OVERFLOW).
    static constexpr uint32_t kMaxPeriodicArgumentDigits = 100000;

    VDecimalNumber();
    VDecimalNumber(const VDecimalNumber& other);
    VDecimalNumber(VDecimalNumber&& other) noexcept;
    ~VDecimalNumber();

    // Copies fail only when memory runs out; the number is then 0.
    VDecimalNumber& operator=(const VDecimalNumber& other);
    VDecimalNumber& operator=(VDecimalNumber&& other) noexcept;
    VError Assign(const VDecimalNumber& other);
    void Swap(VDecimalNumber& other) noexcept;

    // Properties.
    int8_t Sign() const { return fSign; }
    bool IsZero() const { return fSign == 0; }
    // The exponent of the forms: the power of ten just above the first digit.
    int32_t GetFormExponent() const { return fExponent; }
    // The power of ten of the first significant digit (form exponent - 1; 0 for zero).
    int32_t Exponent() const { return fSign == 0 ? 0 : fExponent - 1; }
    uint32_t SignificantDigits() const { return fCount; }
    bool IsInteger() const { return fSign == 0 || static_cast<int64_t>(fExponent) >= fCount; }
    const uint8_t* GetDigitPairs() const { return fPairs; }
    // Digit i (0-based, i < SignificantDigits()).
    int GetDigit(uint32_t i) const { return (i & 1) ? fPairs[i >> 1] % 10 : fPairs[i >> 1] / 10; }

    // Setters.
    void SetZero();
    VError FromInt32(int32_t value) { return FromInt64(value); }
    VError FromInt64(int64_t value);
    VError FromUInt64(uint64_t value, bool negative = false);
    // A finite real rounded to 15 significant digits; a non-finite one gives
    // VE_INVALID_PARAMETER and leaves the number unchanged.
    VError FromDouble(double value);
    // The exact value of a finite real, every digit of it (0.1 is
    // 0.1000000000000000055511151231257827021181583404541015625, 2^63 is
    // 9223372036854775808; up to 767 significant digits, the smallest
    // subnormal's 751); -0.0 gives 0. A non-finite one gives
    // VE_INVALID_PARAMETER and leaves the number unchanged.
    VError FromDoubleExact(double value);
    // The digits a real is written with as a decimal: every digit of a whole
    // number (FromDoubleExact: 2^63 is 9223372036854775808, 1e300 its 301
    // digits), and for any other the fewest significant digits that read
    // back as it (0.1 is 0.1, 1e-30 is 1e-30). A non-finite real gives
    // VE_INVALID_PARAMETER and leaves the number unchanged.
    VError FromDoubleDigits(double value);
    // Leading blanks and tabs, an optional sign, digits with at most one ".",
    // an optional exponent "e" or "E" with a signed integer. Empty text gives 0.
    // Anything else gives VE_DECIMAL_INVALID_TEXT and 0. Independent of the locale.
    VError FromText(const char* text, size_t length);
    // Sets the number from decimal digit characters: value = sign x digits x 10^lastDigitExponent,
    // rounded half away from zero to maxDigits significant digits (0: no rounding).
    VError FromDigits(int sign, const char* digits, size_t length, int64_t lastDigitExponent,
                      uint64_t maxDigits = 0);

    // Conversions. Integers are the number truncated toward zero; outside the
    // target's range they wrap (the low 32 or 64 bits of the two's complement).
    int32_t GetInt32() const { return static_cast<int32_t>(static_cast<uint32_t>(GetLowBits())); }
    int64_t GetInt64() const { return static_cast<int64_t>(GetLowBits()); }
    // The nearest double; beyond the double range, infinity or zero of the sign.
    double GetDouble() const;

    // Fixed-point text: "-" when negative, all significant digits, a full stop and at
    // least one digit after it ("5.0", "0.001", "0.0"). Scientific notation
    // ("-1.25e+2000000") when the fixed-point text would exceed kMaxFixedTextLength.
    size_t GetFixedTextLength() const;
    // Writes the text and a terminating zero; `size` must exceed GetFixedTextLength().
    // Returns the text length, or 0 when the buffer is too small (nothing written then).
    size_t GetFixedText(char* buffer, size_t size) const;
    // Scientific text "[-]d.ddd...e[+-]n" with every significant digit ("0.0e+0" for zero).
    size_t GetScientificTextLength() const;
    size_t GetScientificText(char* buffer, size_t size) const;

    // Comparison by value: -1, 0 or 1.
    static int Compare(const VDecimalNumber& a, const VDecimalNumber& b);

    // Arithmetic. The result may be one of the operands.
    // Exact:
    static VError Add(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b);
    static VError Subtract(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b);
    static VError Multiply(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b);
    // a / b rounded to `places` + 1 significant digits.
    static VError Divide(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b,
                         uint32_t places);
    // The quotient truncated toward zero, and a - quotient x b (sign of a).
    static VError IntegerDivide(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b);
    static VError IntegerRemainder(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& b);
    // `places` + 1 significant digits, half away from zero (a negative count counts as 0).
    static VError Round(VDecimalNumber& result, const VDecimalNumber& a, int32_t places);
    static VError Floor(VDecimalNumber& result, const VDecimalNumber& a);
    static VError Ceil(VDecimalNumber& result, const VDecimalNumber& a);
    static VError Truncate(VDecimalNumber& result, const VDecimalNumber& a);
    static VError Abs(VDecimalNumber& result, const VDecimalNumber& a);
    static VError Negate(VDecimalNumber& result, const VDecimalNumber& a);
    // a^e. An integer exponent gives the exact power (a negative one the reciprocal of
    // the exact power at `places`), unless the exact power would exceed kMaxDigits;
    // then, and for other exponents, the power rounded to `places` + 1 digits.
    static VError Power(VDecimalNumber& result, const VDecimalNumber& a, const VDecimalNumber& e,
                        uint32_t places);

    enum class Function {
        kSqrt, kCbrt, kLog, kLog10, kExp,
        kSin, kCos, kTan, kAsin, kAcos, kAtan,
        kSinh, kCosh, kTanh, kAsinh, kAcosh, kAtanh
    };
    // f(a) rounded to `places` + 1 significant digits, half away from zero.
    static VError Apply(Function f, VDecimalNumber& result, const VDecimalNumber& a, uint32_t places);
    // Pi to `places` + 1 significant digits.
    static VError Pi(VDecimalNumber& result, uint32_t places);
    // A pseudo-random number from 0 up to 1 (18 digits), from a generator of the calling thread.
    static VError Random(VDecimalNumber& result);

    // Flat and stream forms: exponent (int32), sign (int8, -1 as 0xFF), L (uint32),
    // then the (L + 1) / 2 digit-pair bytes and L / 2 zero filler bytes.
    // `swap` reverses the bytes of the exponent and of L (the flat form is native).
    size_t GetFormSize() const { return kDecimalFormHeaderSize + fCount; }
    uint8_t* WriteForm(uint8_t* p, bool swap) const;
    // Reads the header fields of a form. Inline: the packed dictionaries size
    // a decimal form with it, and they sit in a library below the decimals.
    static void ReadFormHeader(const uint8_t* p, bool swap, int32_t& exponent, int8_t& sign, uint32_t& count)
    {
        uint32_t e, c;
        std::memcpy(&e, p, 4);
        std::memcpy(&c, p + 5, 4);
        exponent = static_cast<int32_t>(swap ? __builtin_bswap32(e) : e);
        sign = static_cast<int8_t>(p[4]);
        count = swap ? __builtin_bswap32(c) : c;
    }
    // Sets the number from form fields and its first (count + 1) / 2 digit bytes; the
    // digits are normalised. A count of 0 or above kMaxDigits, a sign other than
    // -1, 0 and 1, a digit byte above 99 or an exponent out of range give
    // VE_DECIMAL_INVALID_FORM and 0.
    VError FromForm(int32_t exponent, int8_t sign, uint32_t count, const uint8_t* pairs);
    // Compares two forms by value without building numbers; malformed forms
    // compare in some consistent order, reading nothing beyond their 9 + L bytes.
    static int CompareForms(const uint8_t* a, bool swapA, const uint8_t* b, bool swapB);
    static int CompareToForm(const VDecimalNumber& a, const uint8_t* form, bool swap);

private:
    uint64_t GetLowBits() const;
    VError Reserve(uint32_t digitCount);
    // Writes the L digits as characters (no terminator).
    void GetDigitChars(char* out) const;

    int32_t fExponent;
    int8_t fSign;
    uint32_t fCount;
    uint8_t* fPairs;
    uint32_t fCapacity; // bytes available at fPairs
    static constexpr uint32_t kInlinePairs = 16;
    uint8_t fInline[kInlinePairs];
};

} // namespace qurn
