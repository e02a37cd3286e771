// The descriptors of the eleven array kinds, registered at load time in the
// order of their kinds, and what the fixed-size arrays do out of line.
#include <cmath>

#include "VArrayBoolean.h"
#include "VArrayFloat.h"
#include "VArrayImage.h"
#include "VArrayScalar.h"
#include "VArrayString.h"

namespace qurn {

// Objects in one source file are constructed in the order of their definitions, so reordering
// these lines would change the registration order.
const VValueInfo_array<VArrayBoolean, VK_ARRAY_BOOLEAN, unsigned char> VArrayBoolean::sInfo;
const VValueInfo_array<VArrayByte, VK_ARRAY_BYTE, char> VArrayByte::sInfo;
const VValueInfo_array<VArrayWord, VK_ARRAY_WORD, short> VArrayWord::sInfo;
const VValueInfo_array<VArrayLong, VK_ARRAY_LONG, int32_t> VArrayLong::sInfo;
const VValueInfo_array<VArrayLong8, VK_ARRAY_LONG8, long long> VArrayLong8::sInfo;
const VValueInfo_array<VArrayReal, VK_ARRAY_REAL, double> VArrayReal::sInfo;
const VValueInfo_array<VArrayFloat, VK_ARRAY_FLOAT, char> VArrayFloat::sInfo;
const VValueInfo_array<VArrayTime, VK_ARRAY_TIME, unsigned long long> VArrayTime::sInfo;
const VValueInfo_array<VArrayDuration, VK_ARRAY_DURATION, long long> VArrayDuration::sInfo;
const VValueInfo_array<VArrayString, VK_ARRAY_STRING, char> VArrayString::sInfo;
const VValueInfo_array<VArrayImage, VK_ARRAY_IMAGE, char> VArrayImage::sInfo;

const VValueInfo* VArrayBoolean::GetValueInfo() const
{
    return &sInfo;
}

const VValueInfo* VArrayImage::GetValueInfo() const
{
    return &sInfo;
}

double VArrayReal::GetSum() const
{
    double sum = 0.0;
    for (int32_t i = 0; i < fCount; ++i)
        sum += Items()[i];
    return sum;
}

double VArrayReal::GetAverage() const
{
    // The test avoids 0.0 / 0, which would give a result that is not a number.
    return fCount == 0 ? 0.0 : GetSum() / fCount;
}

// Goes over the elements twice, because the average must be known before differences can be taken.
// For 2, 4, 4, 4, 5, 5, 7, 9 the average is 40 / 8 = 5 and the result is 9 + 1 + 1 + 1 + 0 + 0 + 4
// + 16 = 32.
double VArrayReal::GetSquareSum() const
{
    if (fCount == 0)
        return 0.0;
    const double average = GetAverage();
    double sum = 0.0;
    for (int32_t i = 0; i < fCount; ++i) {
        const double difference = Items()[i] - average;
        sum += difference * difference;
    }
    return sum;
}

// For the eight numbers above, 32 / 8 = 4 gives 2. A single finite element gives 0, since it
// equals its own average.
double VArrayReal::GetStdDev() const
{
    return fCount == 0 ? 0.0 : std::sqrt(GetSquareSum() / fCount);
}

} // namespace qurn
