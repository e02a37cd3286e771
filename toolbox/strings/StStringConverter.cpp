// StStringConverter.cpp
#include "StStringConverter.h"

#include "VCppMemMgr.h"
#include "VFromUnicodeConverter.h"
#include "VString.h"
#include "VTextConverters.h"

#include <cstring>

namespace qurn {

// Converts UTF-16 text to bytes of one character set, followed by as many zero bytes as the caller
// asks for, in a buffer the object owns. The constructor retains the converter; ConvertString
// settles the line ends and passes the units to _ConvertString, which tries the current buffer
// first and turns to a heap block when the text does not fit. Each conversion replaces the
// previous result.
StStringConverterBase::StStringConverterBase(CharSet inCharSet, ECarriageReturnMode inMode)
    : fBuffer(fInlineBuffer)
    , fSize(0)
    , fMode(inMode)
    , fOK(false)
    , fCapacity(kInlineBufferSize)
    , fHeapBuffer(nullptr)
    , fConverter(nullptr)
{
    fInlineBuffer[0] = 0;
    if (VTextConverters* registry = VTextConverters::Get())
        fConverter = registry->RetainFromUnicodeConverter(inCharSet);
}

StStringConverterBase::~StStringConverterBase()
{
    // Tests fHeapBuffer, not fBuffer, which may point at the inline array.
    if (fHeapBuffer != nullptr)
        VCppMemMgr::GetProcessMemMgr()->Free(fHeapBuffer);
    if (fConverter != nullptr)
        fConverter->Release();
}

void StStringConverterBase::ConvertString(const VString& inText, uint32_t inZeroBytes)
{
    if (fMode == eCRM_NATIVE) {
        _ConvertString(inText.GetCPointer(), inText.GetLength(), inZeroBytes);
    } else {
        // The copy shares the text's buffer until the line ends are rewritten.
        VString copy(inText);
        copy.ConvertCarriageReturns(fMode);
        _ConvertString(copy.GetCPointer(), copy.GetLength(), inZeroBytes);
    }
}

void StStringConverterBase::_ConvertString(const UniChar* inUnits, int32_t inCount, uint32_t inZeroBytes)
{
    fSize = 0;
    fOK = false;
    // This also keeps the unsigned fCapacity - inZeroBytes below from wrapping.
    if (inZeroBytes > fCapacity) {
        // More terminator than the buffer holds: nothing sensible can be written.
        return;
    }
    if (fConverter != nullptr && inCount >= 0) {
        int32_t consumed = 0;
        uint32_t produced = 0;
        fOK = fConverter->ConvertToEnd(inUnits, inCount, &consumed, fBuffer, fCapacity - inZeroBytes, &produced);
        // Success with units left over means the buffer was too small.
        if (fOK && consumed == inCount) {
            fSize = produced;
        } else if (fOK) {
            // It does not fit: convert the whole text again into a heap buffer.
            void* heap = fHeapBuffer;
            uint32_t used = 0;
            fOK = fConverter->ConvertRealloc(inUnits, inCount, heap, used, inZeroBytes);
            fHeapBuffer = heap;
            if (fOK) {
                fBuffer = static_cast<char*>(fHeapBuffer);
                // 600 bytes with 2 zeros give 602, which the next conversion tries first.
                fCapacity = used + inZeroBytes;
                fSize = used;
            }
        }
    }
    if (!fOK)
        fSize = 0;
    // After a failure fSize is 0, so the zeros go to the front and hide partial output.
    std::memset(fBuffer + fSize, 0, inZeroBytes);
}

} // namespace qurn
