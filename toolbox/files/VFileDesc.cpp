/*
 * Passes each call on an open file to fImpl and turns a native failure into an error recorded
 * under the owner file's path. The four data calls share Transfer, which picks the direction and
 * the position, and failures end in Fail, which gathers the numbers for VFileError::Report. The
 * file stays retained for the object's whole life because Fail needs its path.
 */
#include "VFileDesc.h"

#include "VFile.h"
#include "VFileError.h"
#include "VLong8.h"

namespace qurn {

VFileDesc::VFileDesc(const VFile* inFile, int inFD, FileAccess inAccess)
    : fAccess(inAccess), fFile(inFile), fImpl(inFD)
{
    // inFile must not be null, as it is used here without a test.
    fFile->Retain();
}

VFileDesc::~VFileDesc()
{
    fFile->Release();
}

// A null pointer means that the number does not apply: VFileError::Record skips parameters without
// a value, so a failed SetSize carries "size" alone.
VError VFileDesc::Fail(int32_t inNative, VError inAction, const int64_t* inCount, const int64_t* inOffset,
                       const int64_t* inSize) const
{
    const VLong8 count(inCount != nullptr ? *inCount : 0);
    const VLong8 offset(inOffset != nullptr ? *inOffset : 0);
    const VLong8 size(inSize != nullptr ? *inSize : 0);
    return VFileError::Report(fFile->GetPath(), MakeNativeStatus(inNative), inAction,
                              {{"count", inCount != nullptr ? &count : nullptr},
                               {"offset", inOffset != nullptr ? &offset : nullptr},
                               {"size", inSize != nullptr ? &size : nullptr}});
}

VError VFileDesc::GetSize(int64_t& outSize) const
{
    outSize = 0;
    const int32_t status = fImpl.GetSize(outSize);
    return status == 0 ? VE_OK : Fail(status, VE_FILEDESC_CANNOT_GET_SIZE, nullptr, nullptr, nullptr);
}

int64_t VFileDesc::GetSize() const
{
    int64_t size = 0;
    // A 0 can also be the true size of an empty file; a caller that must tell the two apart needs
    // the other overload.
    return GetSize(size) == VE_OK ? size : 0;
}

VError VFileDesc::SetSize(int64_t inSize) const
{
    const int32_t status = fImpl.SetSize(inSize);
    return status == 0 ? VE_OK : Fail(status, VE_FILEDESC_CANNOT_SET_SIZE, nullptr, nullptr, &inSize);
}

VError VFileDesc::Transfer(bool inWrite, void* ioBuffer, int64_t inCount, int64_t inPosition, bool inAtMark,
                           int64_t* outCount) const
{
    // Taken before the transfer, which can move the current position, so that an error names the
    // place where the transfer began.
    const int64_t offset = inAtMark ? fImpl.GetPos() : inPosition;
    int64_t done = 0;
    const int32_t status = inWrite ? fImpl.Write(ioBuffer, inCount, inPosition, inAtMark, done)
                                   : fImpl.Read(ioBuffer, inCount, inPosition, inAtMark, done);
    // Set before the status is tested, so the caller gets the count of a failed transfer too.
    if (outCount != nullptr)
        *outCount = done;
    if (status == 0)
        return VE_OK;
    int64_t size = 0;
    // A size that cannot be read here is just left out, so the transfer's own failure stays the
    // one recorded.
    const bool hasSize = fImpl.GetSize(size) == 0;
    return Fail(status, inWrite ? VE_FILEDESC_CANNOT_WRITE : VE_FILEDESC_CANNOT_READ, &inCount, &offset,
                hasSize ? &size : nullptr);
}

VError VFileDesc::GetData(void* outBuffer, int64_t inCount, int64_t inPosition, int64_t* outCount) const
{
    return Transfer(false, outBuffer, inCount, inPosition, false, outCount);
}

VError VFileDesc::GetDataAtPos(void* outBuffer, int64_t inCount, int64_t inPosition, int64_t* outCount) const
{
    return Transfer(false, outBuffer, inCount, inPosition, true, outCount);
}

VError VFileDesc::PutData(const void* inBytes, int64_t inCount, int64_t inPosition, int64_t* outCount) const
{
    return Transfer(true, const_cast<void*>(inBytes), inCount, inPosition, false, outCount);
}

VError VFileDesc::PutDataAtPos(const void* inBytes, int64_t inCount, int64_t inPosition, int64_t* outCount) const
{
    return Transfer(true, const_cast<void*>(inBytes), inCount, inPosition, true, outCount);
}

int64_t VFileDesc::GetPos() const
{
    return fImpl.GetPos();
}

VError VFileDesc::SetPos(int64_t inOffset, bool inFromStart) const
{
    // Worked out for the error only, before the move: at position 100, an offset of -150 from the
    // current position would be reported as -50.
    const int64_t target = inFromStart ? inOffset : fImpl.GetPos() + inOffset;
    const int32_t status = fImpl.SetPos(inOffset, inFromStart);
    if (status == 0)
        return VE_OK;
    int64_t size = 0;
    const bool hasSize = fImpl.GetSize(size) == 0;
    return Fail(status, VE_FILEDESC_CANNOT_SET_POS, nullptr, &target, hasSize ? &size : nullptr);
}

VError VFileDesc::Flush() const
{
    const int32_t status = fImpl.Flush();
    return status == 0 ? VE_OK : Fail(status, VE_FILEDESC_CANNOT_FLUSH, nullptr, nullptr, nullptr);
}

} // namespace qurn
