// VArrayScalar.h - the typed arrays of fixed-size numbers: bytes, words,
// longs, long8s, reals, times (their 64-bit stamps, ordered unsigned) and
// durations (signed milliseconds).
//
// Their elements are raw numbers in one block; they sort with QSort on the
// raw elements (a real that is not a number goes after every number, before
// them when descending) and write their elements to streams with one bulk
// call, swapped in bulk when the stream swaps.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

#include "VArrayValue.h"
#include "VByte.h"
#include "VDuration.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VStream.h"
#include "VTime.h"
#include "VWord.h"

namespace qurn {

namespace array_p {

// What an element kind needs: its raw type, its single value, and the
// conversions between them.
template <class R, class S, ValueKind E>
struct ScalarTraits {
    using Raw = R;
    using Single = S;
    static constexpr ValueKind kElemKind = E;
};

struct ByteTraits : ScalarTraits<int8_t, VByte, VK_BYTE> {
    static Raw From(const VValueSingle& inValue) { return inValue.GetByte(); }
    static void To(VValueSingle& outValue, Raw inRaw) { outValue.FromByte(inRaw); }
};
struct WordTraits : ScalarTraits<int16_t, VWord, VK_WORD> {
    static Raw From(const VValueSingle& inValue) { return inValue.GetWord(); }
    static void To(VValueSingle& outValue, Raw inRaw) { outValue.FromWord(inRaw); }
};
struct LongTraits : ScalarTraits<int32_t, VLong, VK_LONG> {
    static Raw From(const VValueSingle& inValue) { return inValue.GetLong(); }
    static void To(VValueSingle& outValue, Raw inRaw) { outValue.FromLong(inRaw); }
};
struct Long8Traits : ScalarTraits<int64_t, VLong8, VK_LONG8> {
    static Raw From(const VValueSingle& inValue) { return inValue.GetLong8(); }
    static void To(VValueSingle& outValue, Raw inRaw) { outValue.FromLong8(inRaw); }
};
struct RealTraits : ScalarTraits<double, VReal, VK_REAL> {
    static Raw From(const VValueSingle& inValue) { return inValue.GetReal(); }
    static void To(VValueSingle& outValue, Raw inRaw) { outValue.FromReal(inRaw); }
};
struct TimeTraits : ScalarTraits<uint64_t, VTime, VK_TIME> {
    static Raw From(const VValueSingle& inValue)
    {
        VTime time;
        inValue.GetTime(time);
        return time.GetStamp();
    }
    static void To(VValueSingle& outValue, Raw inRaw) { outValue.FromTime(VTime(inRaw)); }
};
struct DurationTraits : ScalarTraits<int64_t, VDuration, VK_DURATION> {
    static Raw From(const VValueSingle& inValue)
    {
        VDuration duration;
        inValue.GetDuration(duration);
        return duration.ConvertToMilliseconds();
    }
    static void To(VValueSingle& outValue, Raw inRaw) { outValue.FromDuration(VDuration(inRaw)); }
};

// Bulk stream transfers of raw numbers.
inline VError PutItems(VStream* inStream, const int8_t* inItems, int32_t inCount)
{
    return inStream->PutData(inItems, static_cast<uint32_t>(inCount));
}
inline VError PutItems(VStream* inStream, const int16_t* inItems, int32_t inCount)
{
    return inStream->PutWords(inItems, inCount);
}
inline VError PutItems(VStream* inStream, const int32_t* inItems, int32_t inCount)
{
    return inStream->PutLongs(inItems, inCount);
}
inline VError PutItems(VStream* inStream, const int64_t* inItems, int32_t inCount)
{
    return inStream->PutLong8s(inItems, inCount);
}
inline VError PutItems(VStream* inStream, const uint64_t* inItems, int32_t inCount)
{
    return inStream->PutLong8s(inItems, inCount);
}
inline VError PutItems(VStream* inStream, const double* inItems, int32_t inCount)
{
    return inStream->PutReals(inItems, inCount);
}
inline VError GetItems(VStream* inStream, int8_t* outItems, int32_t* ioCount)
{
    uint32_t got = 0;
    VError err = inStream->GetData(outItems, static_cast<uint32_t>(*ioCount), &got);
    *ioCount = static_cast<int32_t>(got);
    return err;
}
inline VError GetItems(VStream* inStream, int16_t* outItems, int32_t* ioCount)
{
    return inStream->GetWords(outItems, ioCount);
}
inline VError GetItems(VStream* inStream, int32_t* outItems, int32_t* ioCount)
{
    return inStream->GetLongs(outItems, ioCount);
}
inline VError GetItems(VStream* inStream, int64_t* outItems, int32_t* ioCount)
{
    return inStream->GetLong8s(outItems, ioCount);
}
inline VError GetItems(VStream* inStream, uint64_t* outItems, int32_t* ioCount)
{
    return inStream->GetLong8s(outItems, ioCount);
}
inline VError GetItems(VStream* inStream, double* outItems, int32_t* ioCount)
{
    return inStream->GetReals(outItems, ioCount);
}

// Three-way order of two raw numbers; reals that are not numbers go last.
template <class Raw>
int32_t CompareRaw(Raw inA, Raw inB)
{
    if constexpr (std::is_floating_point_v<Raw>)
        return CompareRealsForSort(inA, inB);
    else
        return inA < inB ? CR_SMALLER : (inB < inA ? CR_BIGGER : CR_EQUAL);
}

// Whether an element meets a search method against a value (exact, so a
// real that is not a number meets none).
template <class T>
bool Meets(const T& inElement, const T& inValue, CompareMethod inMethod)
{
    switch (inMethod) {
    case CM_Equal:
        return inElement == inValue;
    case CM_Smaller:
        return inElement < inValue;
    case CM_SmallerOrEqual:
        return inElement <= inValue;
    case CM_BiggerOrEqual:
        return inElement >= inValue;
    case CM_Bigger:
        return inElement > inValue;
    }
    return false;
}

// The linear search of every array: from inStart toward the end or toward
// 1, the first position whose element meets the test; -1 when the start is
// outside 1 ... count or nothing meets it.
template <class Test>
int32_t FindPosition(int32_t inCount, int32_t inStart, bool inForward, Test inTest)
{
    if (inCount <= 0 || inStart < 1 || inStart > inCount)
        return -1;
    const int32_t step = inForward ? 1 : -1;
    for (int32_t position = inStart; position >= 1 && position <= inCount; position += step)
        if (inTest(position))
            return position;
    return -1;
}

// Whether a search method is one of the five; any other answers the start.
inline bool IsKnownMethod(CompareMethod inMethod)
{
    return inMethod == CM_Equal || inMethod == CM_Smaller || inMethod == CM_SmallerOrEqual ||
           inMethod == CM_BiggerOrEqual || inMethod == CM_Bigger;
}

// Binary search over positions 1 ... count of an ascending array: inCompare
// answers the element at a position against the value sought.
template <class Compare>
int32_t BinarySearch(int32_t inCount, Compare inCompare)
{
    int32_t lo = 1, hi = inCount;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t order = inCompare(mid);
        if (order == CR_EQUAL)
            return mid;
        if (order > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

} // namespace array_p

// The common part of the arrays of fixed-size numbers. A is the array class
// (for its descriptor and copies).
template <class A, class Traits>
class VArrayScalar : public VArrayValue {
public:
    using Raw = typename Traits::Raw;

    const VValueInfo* GetValueInfo() const override { return &A::sInfo; }
    VValue* Clone() const override { return new A(static_cast<const A&>(*this)); }
    ValueKind GetElemValueKind() const override { return Traits::kElemKind; }

    // The element, 0 outside 1 ... count.
    Raw Get(int32_t inPosition) const { return ValidIndex(inPosition) ? Items()[inPosition - 1] : Raw(0); }
    // Stores the element; nothing outside 1 ... count.
    void Set(Raw inValue, int32_t inPosition)
    {
        if (ValidIndex(inPosition))
            Items()[inPosition - 1] = inValue;
    }

    using VArrayValue::Find;
    int32_t Find(const VValueSingle& inValue, int32_t inStart = 1, bool inForward = true,
                 CompareMethod inMethod = CM_Equal) const override
    {
        return Find(Traits::From(inValue), inStart, inForward, inMethod);
    }
    int32_t Find(Raw inValue, int32_t inStart = 1, bool inForward = true, CompareMethod inMethod = CM_Equal) const
    {
        if (fData == nullptr)
            return -1;
        if (!array_p::IsKnownMethod(inMethod))
            return inStart;
        const Raw* items = Items();
        return array_p::FindPosition(fCount, inStart, inForward, [&](int32_t inPosition) {
            return array_p::Meets(items[inPosition - 1], inValue, inMethod);
        });
    }
    // Binary search of an array sorted ascending: a position holding the
    // value, or -1.
    int32_t QuickFind(Raw inValue) const
    {
        if (fData == nullptr)
            return -1;
        const Raw* items = Items();
        return array_p::BinarySearch(fCount, [&](int32_t inPosition) {
            return array_p::CompareRaw(items[inPosition - 1], inValue);
        });
    }

    void Sort(int32_t inFrom, int32_t inTo, uint8_t inDescending = 0) override
    {
        if (inFrom < 1 || inFrom >= inTo || inTo > fCount)
            return;
        QSort(Items() + (inFrom - 1), inTo - inFrom + 1, inDescending);
    }

    void FromValue(const VValueSingle& inValue, int32_t inPosition) override { Set(Traits::From(inValue), inPosition); }
    void GetValue(VValueSingle& outValue, int32_t inPosition) const override { Traits::To(outValue, Get(inPosition)); }
    VValueSingle* CloneValue(int32_t inPosition) const override
    {
        auto* value = new typename Traits::Single();
        GetValue(*value, inPosition);
        return value;
    }
    CompareResult CompareTo(const VValueSingle& inValue, bool, int32_t inPosition) const override
    {
        return static_cast<CompareResult>(array_p::CompareRaw(Get(inPosition), Traits::From(inValue)));
    }

    void SwapElements(uint8_t* inData, int32_t inA, int32_t inB) override
    {
        Raw* items = reinterpret_cast<Raw*>(inData);
        std::swap(items[inA], items[inB]);
    }
    int32_t CompareElements(uint8_t* inData, int32_t inA, int32_t inB) override
    {
        const Raw* items = reinterpret_cast<const Raw*>(inData);
        return array_p::CompareRaw(items[inA], items[inB]);
    }

    // The count, then the elements in one bulk write.
    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override
    {
        if (WriteStreamHead(inStream, inParam) != VE_OK || fCount == 0)
            return inStream == nullptr ? VE_INVALID_PARAMETER : inStream->GetLastError();
        return array_p::PutItems(inStream, Items(), fCount);
    }
    // Reads a count and the elements. A negative count (3), or a count the
    // stream knows it cannot deliver (200), leaves the array as it was and
    // allocates nothing; a stream that cannot tell its size gets elements
    // allocated as they arrive; a short stream leaves the elements read.
    VError ReadFromStream(VStream* inStream, int32_t = 0) override
    {
        int32_t count = 0;
        VError err = ReadStreamCount(inStream, sizeof(Raw), count);
        if (err != VE_OK)
            return err;
        SetCount(0);
        int32_t have = 0;
        while (have < count) {
            const int32_t step = ReadStep(inStream, have, count);
            if (!SetCount(have + step))
                return VE_MEMORY_FULL;
            int32_t got = step;
            array_p::GetItems(inStream, Items() + have, &got);
            have += got;
            if (got < step) {
                SetCount(have);
                err = inStream->GetLastError();
                return err != VE_OK ? err : VE_STREAM_EOF;
            }
        }
        return inStream->GetLastError();
    }

protected:
    explicit VArrayScalar(int32_t inCount) : VArrayValue(sizeof(Raw)) { SetCount(inCount); }
    VArrayScalar(const VArrayScalar& inOther) : VArrayValue(inOther) { Copy(inOther); }

    Raw* Items() const { return reinterpret_cast<Raw*>(fData); }

    // The largest and smallest element; on an empty array the smallest and
    // the largest number of the type.
    Raw Max() const
    {
        Raw best = std::numeric_limits<Raw>::min();
        for (int32_t i = 0; i < fCount; ++i)
            best = std::max(best, Items()[i]);
        return best;
    }
    Raw Min() const
    {
        Raw best = std::numeric_limits<Raw>::max();
        for (int32_t i = 0; i < fCount; ++i)
            best = std::min(best, Items()[i]);
        return best;
    }
};

class VArrayByte : public VArrayScalar<VArrayByte, array_p::ByteTraits> {
public:
    explicit VArrayByte(int32_t inCount = 0) : VArrayScalar(inCount) {}
    VArrayByte(const VArrayByte& inOther) = default;

    int8_t GetByte(int32_t inPosition) const { return Get(inPosition); }
    void FromByte(int8_t inValue, int32_t inPosition) override { Set(inValue, inPosition); }
    int8_t GetMax() const { return Max(); }
    int8_t GetMin() const { return Min(); }

    static const VValueInfo_array<VArrayByte, VK_ARRAY_BYTE, char> sInfo;
};

class VArrayWord : public VArrayScalar<VArrayWord, array_p::WordTraits> {
public:
    explicit VArrayWord(int32_t inCount = 0) : VArrayScalar(inCount) {}
    VArrayWord(const VArrayWord& inOther) = default;

    int16_t GetWord(int32_t inPosition) const { return Get(inPosition); }
    void FromWord(int16_t inValue, int32_t inPosition) override { Set(inValue, inPosition); }
    int16_t GetMax() const { return Max(); }
    int16_t GetMin() const { return Min(); }

    static const VValueInfo_array<VArrayWord, VK_ARRAY_WORD, short> sInfo;
};

class VArrayLong : public VArrayScalar<VArrayLong, array_p::LongTraits> {
public:
    explicit VArrayLong(int32_t inCount = 0) : VArrayScalar(inCount) {}
    VArrayLong(const VArrayLong& inOther) = default;
    VArrayLong& operator=(const VArrayLong& inOther)
    {
        Copy(inOther);
        return *this;
    }

    int32_t GetLong(int32_t inPosition) const { return Get(inPosition); }
    void FromLong(int32_t inValue, int32_t inPosition) override { Set(inValue, inPosition); }
    int32_t GetMax() const { return Max(); }
    int32_t GetMin() const { return Min(); }

    static const VValueInfo_array<VArrayLong, VK_ARRAY_LONG, int32_t> sInfo;
};

class VArrayLong8 : public VArrayScalar<VArrayLong8, array_p::Long8Traits> {
public:
    explicit VArrayLong8(int32_t inCount = 0) : VArrayScalar(inCount) {}
    VArrayLong8(const VArrayLong8& inOther) = default;

    int64_t GetLong8(int32_t inPosition) const { return Get(inPosition); }
    void FromLong8(int64_t inValue, int32_t inPosition) override { Set(inValue, inPosition); }

    static const VValueInfo_array<VArrayLong8, VK_ARRAY_LONG8, long long> sInfo;
};

class VArrayReal : public VArrayScalar<VArrayReal, array_p::RealTraits> {
public:
    explicit VArrayReal(int32_t inCount = 0) : VArrayScalar(inCount) {}
    VArrayReal(const VArrayReal& inOther) = default;

    double GetReal(int32_t inPosition) const { return Get(inPosition); }
    void FromReal(double inValue, int32_t inPosition) override { Set(inValue, inPosition); }

    // Statistics; each answers 0 for an empty array.
    double GetSum() const;
    double GetAverage() const;
    // The sum of the squared differences from the average.
    double GetSquareSum() const;
    // The population standard deviation: the square root of GetSquareSum
    // divided by the count.
    double GetStdDev() const;

    static const VValueInfo_array<VArrayReal, VK_ARRAY_REAL, double> sInfo;
};

class VArrayTime : public VArrayScalar<VArrayTime, array_p::TimeTraits> {
public:
    explicit VArrayTime(int32_t inCount = 0) : VArrayScalar(inCount) {}
    VArrayTime(const VArrayTime& inOther) = default;

    // The element; outside 1 ... count the target is left as it is.
    void GetTime(VTime& outValue, int32_t inPosition) const
    {
        if (ValidIndex(inPosition))
            outValue.FromStamp(Get(inPosition));
    }
    void FromTime(const VTime& inValue, int32_t inPosition) override { Set(inValue.GetStamp(), inPosition); }

    static const VValueInfo_array<VArrayTime, VK_ARRAY_TIME, unsigned long long> sInfo;
};

class VArrayDuration : public VArrayScalar<VArrayDuration, array_p::DurationTraits> {
public:
    explicit VArrayDuration(int32_t inCount = 0) : VArrayScalar(inCount) {}
    VArrayDuration(const VArrayDuration& inOther) = default;

    // The element; 0 ms outside 1 ... count.
    void GetDuration(VDuration& outValue, int32_t inPosition) const { outValue.FromNbMilliseconds(Get(inPosition)); }
    void FromDuration(const VDuration& inValue, int32_t inPosition) override
    {
        Set(inValue.ConvertToMilliseconds(), inPosition);
    }

    static const VValueInfo_array<VArrayDuration, VK_ARRAY_DURATION, long long> sInfo;
};

} // namespace qurn
