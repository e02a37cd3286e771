/*
 * Carries out the part of a byte stream that does not depend on the medium: it checks the phase
 * and the pending error, moves bytes through an optional buffer, and leaves the real transfer to
 * the subclass's Do... hooks. Arrays, hexadecimal text, values and handles are built on GetData
 * and PutData, so those two decide how errors, progress and position are kept. fPosition follows
 * the medium, while fBufferEnd and fBufferIndex tell how far the caller is from it; a change to
 * one of them has to keep GetPos() right. A phase must be opened before data move, and gathered
 * output must be written out while the writing phase is still open.
 */
#include "VStream.h"

#include <algorithm>
#include <limits>

#include "IProgressReporter.h"
#include "VCppMemMgr.h"
#include "VErrorBase.h"
#include "VMemory.h"
#include "VMemoryMgr.h"
#include "VFromUnicodeConverter.h"
#include "VTextConverters.h"
#include "VToUnicodeConverter.h"
#include "VValue.h"
#include "VString.h"
#include "VValueInfo.h"

namespace qurn {

namespace {

// PutContentInto moves data through one block of this size on the stack.
constexpr uint32_t kCopyBlockSize = 4096;

const char kHexDigits[] = "0123456789ABCDEF";

// A handle of unknown length is first given this much room, then doubled as
// its bytes arrive, so a peer's claimed size never allocates more than twice
// what it really sent.
constexpr uint32_t kHandleFirstRoom = 64 * 1024;

constexpr int32_t kStreamTag = 'stm ';

// Gives a block back to the process allocator that SetBufferSize took it from; null is accepted,
// as an unbuffered stream holds no block.
void FreeBlock(void* inBlock)
{
    if (inBlock != nullptr)
        VCppMemMgr::GetProcessMemMgr()->Free(inBlock);
}

// Whether count items of itemSize bytes fit one 32-bit byte count.
bool ItemBytesFit(int32_t inCount, size_t inItemSize)
{
    // The product is formed in 64 bits so that it cannot wrap before the comparison. For 8-byte
    // items 536870911 fit (4294967288 bytes), while 536870912 make exactly 2^32 and are refused.
    return inCount >= 0 &&
           static_cast<uint64_t>(inCount) * inItemSize <= std::numeric_limits<uint32_t>::max();
}

} // namespace

VStream::VStream() = default;

// Calls no hook, since the subclass part is already destroyed when this runs. Gathered output is
// therefore not written here: CloseWriting has to come first.
VStream::~VStream()
{
    ReleaseConverters();
    // Detaching ends a session that is still open and gives up the stream's reference to the
    // indicator.
    SetProgressReporter(nullptr);
    FreeBlock(fBuffer);
}

// ---- Text converters ----

bool VStream::RetainConverter(bool inForReading)
{
    if (inForReading)
    {
        // A converter already held is used again, so it lasts over several phases until
        // ReleaseConverters. One that is held but not valid keeps giving false until then.
        if (fToUnicode == nullptr)
            fToUnicode = VTextConverters::Get()->RetainToUnicodeConverter(fCharSet);
        return fToUnicode != nullptr && fToUnicode->IsValid();
    }
    if (fFromUnicode == nullptr)
        fFromUnicode = VTextConverters::Get()->RetainFromUnicodeConverter(fCharSet);
    return fFromUnicode != nullptr && fFromUnicode->IsValid();
}

// Both pointers are cleared after the release, because RetainConverter takes a new converter only
// when it finds null.
void VStream::ReleaseConverters()
{
    if (fFromUnicode != nullptr)
        fFromUnicode->Release();
    fFromUnicode = nullptr;
    if (fToUnicode != nullptr)
        fToUnicode->Release();
    fToUnicode = nullptr;
}

VError VStream::SetCharSet(CharSet inCharSet)
{
    if (fError != VE_OK)
        return fError;
    // Both converters belong to the old character set. Without this release RetainConverter would
    // find them and go on using them for the new one.
    ReleaseConverters();
    fCharSet = inCharSet;
    // With no phase open nothing is taken yet; the next OpenReading or OpenWriting does it. A
    // reading phase also resets the converter, so no state of earlier text carries over.
    if ((fReading || fWriting) && !RetainConverter(fReading))
        Fail(VE_STREAM_NO_TEXT_CONVERTER, true);
    else if (fReading)
        fToUnicode->ResetState();
    return fError;
}

// ---- Errors and progress ----

VError VStream::Fail(VError inError, bool inStore)
{
    _ThrowError(inError);
    if (inStore)
        fError = inError;
    return inError;
}

// For callers that need a full count: without a buffer GetData passes on a short delivery with no
// error when the hook reports none, and the caller turns it into end of data here.
VError VStream::ShortRead()
{
    return Fail(VE_STREAM_EOF, true);
}

void VStream::BeginProgress(int64_t inMaximum, const char* inMessage)
{
    if (fIndicator == nullptr)
        return;
    fIndicator->BeginReportSession(inMaximum, VString(inMessage));
    // Remembers that the session is this stream's own, so EndProgress does not end one on an
    // indicator for which none was begun.
    fProgressSessionOpen = true;
}

bool VStream::ReportProgress(uint32_t inCount)
{
    return fIndicator == nullptr || fIndicator->ReportIncrement(inCount);
}

void VStream::EndProgress()
{
    if (!fProgressSessionOpen)
        return;
    // Cleared before the call, so a second EndProgress for the same session does nothing.
    fProgressSessionOpen = false;
    if (fIndicator != nullptr)
        fIndicator->EndReportSession();
}

void VStream::SetProgressReporter(IProgressReporter* inReporter)
{
    if (inReporter == fIndicator)
        return;
    // Must run while fIndicator is still the old indicator, the one on which the session was
    // begun.
    EndProgress();
    // The new indicator is retained before the old one is released, and the old one is released
    // only after fIndicator has moved on, so the field does not point at an object already given
    // up.
    if (inReporter != nullptr)
        inReporter->Retain();
    IProgressReporter* old = fIndicator;
    fIndicator = inReporter;
    if (old != nullptr)
        old->Release();
}

// ---- Buffer ----

VError VStream::SetBufferSize(uint32_t inSize)
{
    // Changing the block during a phase would lose gathered output or read-ahead, so the size is
    // fixed while one is open.
    if (fReading || fWriting)
        return Fail(VE_STREAM_ALREADY_OPENED, false);
    // The old block goes first. When the new one cannot be had, the stream is left unbuffered but
    // consistent: null block, size 0, both indexes 0.
    FreeBlock(fBuffer);
    fBuffer = nullptr;
    fBufferSize = 0;
    fBufferEnd = 0;
    fBufferIndex = 0;
    if (inSize == 0)
        return VE_OK;
    VCppMemMgr* allocator = VCppMemMgr::GetProcessMemMgr();
    if (allocator != nullptr)
        fBuffer = static_cast<uint8_t*>(allocator->Malloc(inSize, false, kStreamTag));
    if (fBuffer == nullptr)
        return Fail(VE_MEMORY_FULL, false);
    fBufferSize = inSize;
    return VE_OK;
}

// Writing adds what is gathered: fPosition 100 with 20 bytes waiting gives 120. Reading takes off
// what is not yet handed out: fPosition 4096 with fBufferEnd 4096 and fBufferIndex 10 gives 10.
int64_t VStream::GetPos() const
{
    if (fWriting)
        return fPosition + fBufferEnd;
    return fPosition - static_cast<int64_t>(fBufferEnd - fBufferIndex);
}

VError VStream::WriteOutBuffer()
{
    // Outside a writing phase this only answers the pending error, so SetPos and GetSize may call
    // it while reading without harm to the read-ahead.
    if (!fWriting || fBufferEnd == 0)
        return fError;
    uint32_t count = fBufferEnd;
    // The hook sees an empty buffer, hence GetPos() is where these bytes go.
    fBufferEnd = 0;
    // With an error pending the gathered bytes are dropped, not kept for another try. They are
    // dropped as well when DoPutData fails, and fPosition then stays where it was.
    if (fError != VE_OK)
        return fError;
    fError = DoPutData(fBuffer, count);
    if (fError == VE_OK)
        fPosition += count;
    return fError;
}

// Brings fPosition back to the caller's place: at 4096 with 4086 bytes unread it becomes 10, and
// GetPos() answers 10 before and after. The held-back error goes too, because it belongs to bytes
// that will be read again.
void VStream::DropReadAhead()
{
    if (fReading)
        fPosition -= static_cast<int64_t>(fBufferEnd - fBufferIndex);
    fBufferEnd = 0;
    fBufferIndex = 0;
    fReadAheadError = VE_OK;
}

// Fills the request from the read-ahead, refilling it as often as needed, and returns the count
// delivered; failure is told through fError. With a buffer of 1024 and 100 bytes held, a request
// for 3000 takes the 100 and then asks the hook for 2900 directly. If 2000 arrive, the last 900 go
// through the buffer.
uint32_t VStream::GetDataBuffered(uint8_t* outBuffer, uint32_t inCount)
{
    uint32_t got = 0;
    while (got < inCount)
    {
        uint32_t held = fBufferEnd - fBufferIndex;
        if (held > 0)
        {
            uint32_t take = std::min(held, inCount - got);
            std::memcpy(outBuffer + got, fBuffer + fBufferIndex, take);
            fBufferIndex += take;
            got += take;
            continue;
        }
        // Reached only with the read-ahead empty. An error that came with the last block is stored
        // now, when the caller asks for more than that block held.
        if (fReadAheadError != VE_OK)
        {
            // The bytes that came with the error are used up: now it counts.
            fError = fReadAheadError;
            fReadAheadError = VE_OK;
            break;
        }
        fBufferEnd = 0;
        fBufferIndex = 0;
        uint32_t wanted = inCount - got;
        if (wanted >= fBufferSize)
        {
            // Large reads go straight to the caller's memory.
            uint32_t delivered = wanted;
            VError err = DoGetData(outBuffer + got, delivered);
            // The count is cut to what was asked for, so got cannot run past inCount whatever the
            // hook reports.
            delivered = std::min(delivered, wanted);
            fPosition += delivered;
            got += delivered;
            if (err != VE_OK)
            {
                fError = err;
                break;
            }
            if (delivered == 0)
            {
                Fail(VE_STREAM_EOF, true);
                break;
            }
            continue;
        }
        uint32_t delivered = fBufferSize;
        VError err = DoGetData(fBuffer, delivered);
        delivered = std::min(delivered, fBufferSize);
        fPosition += delivered;
        fBufferEnd = delivered;
        // The error is held back because the block may still carry good bytes. If 300 bytes come
        // with end of data, a request for 4 succeeds, and the error shows only when byte 301 is
        // wanted.
        if (err != VE_OK)
            fReadAheadError = err;
        else if (delivered == 0)
        {
            Fail(VE_STREAM_EOF, true);
            break;
        }
    }
    return got;
}

// ---- Phases ----

VError VStream::OpenReading()
{
    if (fReading || fWriting)
        return Fail(VE_STREAM_ALREADY_OPENED, false);
    if (fWriteOnly)
        return Fail(VE_STREAM_NOT_FOR_READ, false);
    if (!RetainConverter(true))
        return Fail(VE_STREAM_NO_TEXT_CONVERTER, false);
    fToUnicode->ResetState(); // a new reading phase starts a new text
    fPosition = 0;
    fBufferEnd = 0;
    fBufferIndex = 0;
    fReadAheadError = VE_OK;
    // The hook's result replaces any error left from the previous phase. fReading is set only on
    // success, so a failed open leaves the stream closed with the error stored.
    fError = DoOpenReading();
    if (fError == VE_OK)
    {
        fReading = true;
        // The size is asked for only when somebody shows it, which spares the medium a call.
        if (fIndicator != nullptr)
            BeginProgress(DoGetSize(), "Reading From Stream");
    }
    return fError;
}

VError VStream::OpenReading(uint32_t inSignature)
{
    VError err = OpenReading();
    if (err != VE_OK)
        return err;
    uint8_t head[4];
    uint32_t got = 0;
    // The result is judged by the count, since all four bytes may arrive while an error is stored,
    // for example when the indicator asks to stop. That is why the matches below return fError and
    // not a plain 0.
    GetData(head, sizeof head, &got);
    if (got == sizeof head)
    {
        uint32_t stored;
        std::memcpy(&stored, head, sizeof stored);
        // Head bytes 01 02 03 04 load as 0x04030201 on a little-endian processor. Without
        // swapping, a signature of 0x01020304 fails the first test and matches when reversed, so
        // fNeedSwap is turned over for all later numbers.
        uint32_t inOrder = fNeedSwap ? ByteSwapped(stored) : stored;
        if (inOrder == inSignature)
            return fError;
        if (ByteSwapped(inOrder) == inSignature)
        {
            // The data are in the other order than the one assumed.
            fNeedSwap = !fNeedSwap;
            return fError;
        }
    }
    // After a short head end of data is pending and SetPos would refuse, so the rewind is tried
    // only without an error.
    if (fError == VE_OK)
        SetPos(0);
    return Fail(VE_STREAM_BAD_SIGNATURE, false);
}

// Ends the session and clears phase and buffer state, but leaves fError and fPosition alone, so
// GetLastError() still tells how the phase went.
void VStream::ClosePhase()
{
    EndProgress();
    fReading = false;
    fWriting = false;
    fBufferEnd = 0;
    fBufferIndex = 0;
    fReadAheadError = VE_OK;
}

VError VStream::CloseReading()
{
    if (!fReading)
        return Fail(VE_STREAM_NOT_FOR_READ, false);
    // Done before the hook, so that DoCloseReading sees the position the caller reached and not
    // the end of the read-ahead.
    DropReadAhead();
    DoCloseReading();
    ClosePhase();
    return fError;
}

VError VStream::OpenWriting()
{
    if (fReading || fWriting)
        return Fail(VE_STREAM_ALREADY_OPENED, false);
    if (fReadOnly)
        return Fail(VE_STREAM_NOT_FOR_WRITE, false);
    if (!RetainConverter(false))
        return Fail(VE_STREAM_NO_TEXT_CONVERTER, false);
    fPosition = 0;
    fBufferEnd = 0;
    fBufferIndex = 0;
    fError = DoOpenWriting();
    if (fError == VE_OK)
    {
        fWriting = true;
        if (fIndicator != nullptr)
            BeginProgress(-1, "Writing to Stream");
    }
    return fError;
}

VError VStream::CloseWriting(bool inSetSize)
{
    if (!fWriting)
        return Fail(VE_STREAM_NOT_FOR_WRITE, false);
    // Must come before ClosePhase, because WriteOutBuffer does nothing once fWriting is false.
    // DoFlush is skipped after a failure, yet DoCloseWriting below still runs so that the medium
    // is released.
    if (fError == VE_OK && WriteOutBuffer() == VE_OK)
        fError = DoFlush();
    fBufferEnd = 0;
    DoCloseWriting(inSetSize);
    ClosePhase();
    return fError;
}

VError VStream::Flush()
{
    if (!fWriting)
        return Fail(VE_STREAM_NOT_FOR_WRITE, false);
    // A pending error stays: flushing must not report lost data as written.
    if (fError != VE_OK || WriteOutBuffer() != VE_OK)
        return fError;
    fError = DoFlush();
    return fError;
}

VError VStream::SetReadOnly(bool inReadOnly)
{
    fReadOnly = inReadOnly;
    return VE_OK;
}

VError VStream::SetWriteOnly(bool inWriteOnly)
{
    fWriteOnly = inWriteOnly;
    return VE_OK;
}

// ---- Bytes ----

VError VStream::GetData(void* outBuffer, uint32_t inCount, uint32_t* outCountRead)
{
    if (outCountRead != nullptr)
        *outCountRead = 0;
    if (fError != VE_OK)
        return fError;
    if (!fReading)
        return Fail(VE_STREAM_NOT_FOR_READ, true);
    if (inCount > 0 && outBuffer == nullptr)
        return Fail(VE_INVALID_PARAMETER, true);

    uint32_t got;
    // Without a buffer the hook fills the caller's memory in one call. Its error is stored at
    // once, and the bytes that came with it still count in fPosition and in outCountRead.
    if (fBufferSize == 0)
    {
        got = inCount;
        VError err = DoGetData(outBuffer, got);
        got = std::min(got, inCount);
        fError = err;
        fPosition += got;
    }
    else
        got = GetDataBuffered(static_cast<uint8_t*>(outBuffer), inCount);

    if (outCountRead != nullptr)
        *outCountRead = got;
    // A stop request does not cover up an error from the read itself. The bytes have been
    // delivered and counted by then.
    if (got > 0 && fIndicator != nullptr && !ReportProgress(got) && fError == VE_OK)
        Fail(VE_STREAM_USER_ABORTED, true);
    return fError;
}

VError VStream::PutData(const void* inBuffer, uint32_t inCount)
{
    if (fError != VE_OK)
        return fError;
    if (!fWriting)
        return Fail(VE_STREAM_NOT_FOR_WRITE, true);
    if (inCount == 0)
        return VE_OK;
    if (inBuffer == nullptr)
        return Fail(VE_INVALID_PARAMETER, true);

    // Three ways, shown with a buffer of 1024 holding 1000 bytes: 20 more are simply gathered; 100
    // do not fit, so the 1000 are written out and the 100 gathered; 2000 go to the hook directly
    // after the 1000. The order of the bytes is kept in each case.
    if (fBufferSize != 0 && inCount <= fBufferSize - fBufferEnd)
    {
        std::memcpy(fBuffer + fBufferEnd, inBuffer, inCount);
        fBufferEnd += inCount;
    }
    else
    {
        if (WriteOutBuffer() != VE_OK)
            return fError;
        // Without a buffer fBufferSize is 0, so this test fails and the bytes go to DoPutData.
        if (inCount < fBufferSize)
        {
            std::memcpy(fBuffer, inBuffer, inCount);
            fBufferEnd = inCount;
        }
        else
        {
            fError = DoPutData(inBuffer, inCount);
            if (fError != VE_OK)
                return fError;
            fPosition += inCount;
        }
    }
    if (fIndicator != nullptr && !ReportProgress(inCount))
        Fail(VE_STREAM_USER_ABORTED, true);
    return fError;
}

// Giving back nothing returns before any change, so a pending end of data stays pending.
VError VStream::UngetData(const void* inBuffer, uint32_t inCount)
{
    if (fError != VE_OK && fError != VE_STREAM_EOF)
        return fError;
    if (inCount == 0)
        return fError;
    if (!fReading)
        return Fail(VE_STREAM_NOT_FOR_READ, true);
    if (static_cast<int64_t>(inCount) > GetPos())
        return Fail(VE_STREAM_CANNOT_UNGET, true);
    // Only the index moves and inBuffer is not looked at: the bytes must be the ones just read.
    // With fBufferIndex 10, giving back 4 makes it 6.
    if (inCount <= fBufferIndex)
    {
        // The bytes are still in the read-ahead.
        fBufferIndex -= inCount;
        fError = VE_OK;
        return fError;
    }
    // The bytes reach back before this block. With fPosition 2048, fBufferEnd 1024 and
    // fBufferIndex 3 the caller is at 1027; dropping the read-ahead puts fPosition there, and
    // giving back 8 leads to 1019.
    DropReadAhead();
    fError = DoUngetData(inBuffer, inCount);
    if (fError == VE_OK)
        fPosition -= inCount;
    return fError;
}

VError VStream::SetPos(int64_t inPosition)
{
    if (fError != VE_OK)
        return fError;
    if (!fReading && !fWriting)
        return Fail(VE_STREAM_NOT_OPENED, true);
    if (inPosition < 0)
        return Fail(VE_INVALID_PARAMETER, true);
    // Gathered bytes belong to the old position, so they are written before the move.
    if (WriteOutBuffer() != VE_OK)
        return fError;
    // fPosition is at the caller's place before the hook is asked. If the hook refuses, GetPos()
    // is unchanged and only the read-ahead is lost.
    DropReadAhead();
    fError = DoSetPos(inPosition);
    if (fError == VE_OK)
        fPosition = inPosition;
    return fError;
}

VError VStream::SetPosByOffset(int64_t inOffset)
{
    if (fError != VE_OK)
        return fError;
    if (!fReading && !fWriting)
        return Fail(VE_STREAM_NOT_OPENED, true);
    int64_t position = GetPos();
    // Both bounds are tested without forming the sum, which could overflow. At position 10 an
    // offset of -10 gives 0 and -11 is refused.
    if (inOffset < -position || (inOffset > 0 && position > std::numeric_limits<int64_t>::max() - inOffset))
        return Fail(VE_INVALID_PARAMETER, true);
    return SetPos(position + inOffset);
}

int64_t VStream::GetSize()
{
    // The result is not looked at here, but a failed write stays pending in fError.
    WriteOutBuffer();
    return DoGetSize();
}

VError VStream::SetSize(int64_t inSize)
{
    if (fError != VE_OK)
        return fError;
    if (!fWriting)
        return Fail(VE_STREAM_NOT_FOR_WRITE, true);
    if (inSize < 0)
        return Fail(VE_INVALID_PARAMETER, true);
    // Once the buffer is written out, fPosition is the caller's position and can be compared with
    // the new size.
    if (WriteOutBuffer() != VE_OK)
        return fError;
    fError = DoSetSize(inSize);
    if (fError == VE_OK && fPosition > inSize)
        fPosition = inSize;
    return fError;
}

int64_t VStream::GetSizeLeft()
{
    int64_t size = GetSize();
    int64_t position = GetPos();
    // Size 0 counts as unknown too. CheckLengthToRead then lets the length pass, and the read
    // itself finds the end.
    if (size <= 0 || position > size)
        return -1;
    return size - position;
}

VError VStream::CheckLengthToRead(uint64_t inLength)
{
    if (fError != VE_OK)
        return fError;
    int64_t left = GetSizeLeft();
    // With size 100 and position 90 a length of 10 passes and 11 is refused.
    if (left >= 0 && inLength > static_cast<uint64_t>(left))
        return Fail(VE_STREAM_EOF, true);
    return VE_OK;
}

VError VStream::PutContentInto(VStream* inDestination)
{
    if (inDestination == nullptr)
        return Fail(VE_INVALID_PARAMETER, false);
    VError err = OpenReading();
    if (err != VE_OK)
        return err;
    if (fError == VE_OK)
        fError = DoSetPos(0);

    VError result = VE_OK;
    bool ended = false;
    int64_t left = DoGetSize();
    uint8_t block[kCopyBlockSize];
    VStream& destination = *inDestination;
    while (left > 0)
    {
        uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>(left, kCopyBlockSize));
        uint32_t got = 0;
        err = GetData(block, wanted, &got);
        if (err == VE_OK && got == 0)
            err = ShortRead();
        if (err != VE_OK)
        {
            result = err;
            ended = true;
            break;
        }
        // The destination is checked for each block, and its errors are stored on the destination,
        // not on this stream. Only a failed read counts as an error of the source.
        if (destination.fError != VE_OK)
        {
            result = destination.fError;
            ended = true;
            break;
        }
        if (!destination.fWriting)
        {
            result = destination.Fail(VE_STREAM_NOT_FOR_WRITE, true);
            ended = true;
            break;
        }
        // Bytes the destination gathered go first.
        if (destination.WriteOutBuffer() != VE_OK)
        {
            result = destination.fError;
            ended = true;
            break;
        }
        // This goes past PutData and the destination's buffer, so the position and the progress
        // step that PutData would have kept are kept by hand below.
        destination.fError = destination.DoPutData(block, got);
        if (destination.fError != VE_OK)
        {
            result = destination.fError;
            ended = true;
            break;
        }
        destination.fPosition += got;
        if (destination.fIndicator != nullptr && !destination.ReportProgress(got))
        {
            result = destination.Fail(VE_STREAM_USER_ABORTED, true);
            ended = true;
            break;
        }
        left -= got;
    }

    // Runs however the loop ended, so the reading phase opened above does not stay open.
    if (fReading)
    {
        DropReadAhead();
        DoCloseReading();
        ClosePhase();
    }
    return ended ? result : destination.fError;
}

// ---- Typed data ----

template <class T>
VError VStream::PutItems(const T* inItems, int32_t inCount)
{
    if (fError != VE_OK)
        return fError;
    if (!ItemBytesFit(inCount, sizeof(T)))
        return Fail(VE_INVALID_PARAMETER, true);
    uint32_t bytes = static_cast<uint32_t>(inCount) * sizeof(T);
    // When nothing needs reversing the items go out in one call. A null pointer takes this way
    // too, so that PutData judges it before the loop could read through it.
    if (!fNeedSwap || bytes == 0 || inItems == nullptr)
        return PutData(inItems, bytes);

    // Reversed a block at a time, so no allocation can fail.
    constexpr int32_t kBlockItems = kCopyBlockSize / sizeof(T);
    T block[kBlockItems];
    for (int32_t done = 0; done < inCount;)
    {
        // A block holds 1024 items of 4 bytes, so 3000 of them go out as 1024, 1024 and 952. The
        // caller's array is left as it was.
        int32_t n = std::min(kBlockItems, inCount - done);
        for (int32_t i = 0; i < n; ++i)
            block[i] = ByteSwapped(inItems[done + i]);
        if (PutData(block, static_cast<uint32_t>(n) * sizeof(T)) != VE_OK)
            break;
        done += n;
    }
    return fError;
}

// The items are read into the caller's array and reversed in place. The count is set to 0 first,
// so each early return reports no items.
template <class T>
VError VStream::GetItems(T* outItems, int32_t* ioCount)
{
    if (ioCount == nullptr)
        return fError != VE_OK ? fError : Fail(VE_INVALID_PARAMETER, true);
    int32_t wanted = *ioCount;
    *ioCount = 0;
    if (fError != VE_OK)
        return fError;
    if (!ItemBytesFit(wanted, sizeof(T)))
        return Fail(VE_INVALID_PARAMETER, true);
    uint32_t got = 0;
    GetData(outItems, static_cast<uint32_t>(wanted) * sizeof(T), &got);
    // Only whole items count: 10 bytes of 4-byte numbers give 2, and the 2 bytes left over are
    // consumed but not reversed.
    int32_t items = static_cast<int32_t>(got / sizeof(T));
    if (fNeedSwap)
    {
        for (int32_t i = 0; i < items; ++i)
            outItems[i] = ByteSwapped(outItems[i]);
    }
    *ioCount = items;
    return fError;
}

// These overloads are the way into the item templates, whose bodies are defined in this file
// alone; a new item type needs its own overload here.
VError VStream::PutWords(const int16_t* inItems, int32_t inCount) { return PutItems(inItems, inCount); }
VError VStream::PutWords(const uint16_t* inItems, int32_t inCount) { return PutItems(inItems, inCount); }
VError VStream::GetWords(int16_t* outItems, int32_t* ioCount) { return GetItems(outItems, ioCount); }
VError VStream::GetWords(uint16_t* outItems, int32_t* ioCount) { return GetItems(outItems, ioCount); }
VError VStream::PutLongs(const int32_t* inItems, int32_t inCount) { return PutItems(inItems, inCount); }
VError VStream::PutLongs(const uint32_t* inItems, int32_t inCount) { return PutItems(inItems, inCount); }
VError VStream::GetLongs(int32_t* outItems, int32_t* ioCount) { return GetItems(outItems, ioCount); }
VError VStream::GetLongs(uint32_t* outItems, int32_t* ioCount) { return GetItems(outItems, ioCount); }
VError VStream::PutLong8s(const int64_t* inItems, int32_t inCount) { return PutItems(inItems, inCount); }
VError VStream::PutLong8s(const uint64_t* inItems, int32_t inCount) { return PutItems(inItems, inCount); }
VError VStream::GetLong8s(int64_t* outItems, int32_t* ioCount) { return GetItems(outItems, ioCount); }
VError VStream::GetLong8s(uint64_t* outItems, int32_t* ioCount) { return GetItems(outItems, ioCount); }
VError VStream::PutReals(const double* inItems, int32_t inCount) { return PutItems(inItems, inCount); }
VError VStream::GetReals(double* outItems, int32_t* ioCount) { return GetItems(outItems, ioCount); }

VError VStream::PutHexBytes(const void* inBytes, uint32_t inCount)
{
    if (fError != VE_OK)
        return fError;
    if (inCount > 0 && inBytes == nullptr)
        return Fail(VE_INVALID_PARAMETER, true);
    const uint8_t* bytes = static_cast<const uint8_t*>(inBytes);
    char text[512];
    for (uint32_t done = 0; done < inCount;)
    {
        // Two digits a byte, so the 512 characters take 256 bytes at a time. The byte 0x3A becomes
        // the characters 3 and A.
        uint32_t n = std::min<uint32_t>(sizeof text / 2, inCount - done);
        for (uint32_t i = 0; i < n; ++i)
        {
            text[2 * i] = kHexDigits[bytes[done + i] >> 4];
            text[2 * i + 1] = kHexDigits[bytes[done + i] & 0x0F];
        }
        if (PutData(text, 2 * n) != VE_OK)
            break;
        done += n;
    }
    return fError;
}

// ---- Typed values ----

VError VStream::PutValue(const VValue& inValue, bool inWithKind)
{
    if (inWithKind)
    {
        const VValueInfo* info = inValue.GetValueInfo();
        if (info == nullptr)
            return fError != VE_OK ? fError : Fail(VE_INVALID_PARAMETER, true);
        if (Put(static_cast<uint16_t>(info->GetKind())) != VE_OK)
            return fError;
    }
    VError err = inValue.WriteToStream(this, 0);
    // A value that ignores the stream's answer must not hide a failed write.
    return err != VE_OK ? err : fError;
}

VValue* VStream::GetValue()
{
    uint16_t kind = 0;
    if (Get(kind) != VE_OK)
        return nullptr;
    const VValueInfo* info = VValue::ValueInfoFromValueKind(kind);
    // The two bytes of the kind number are already consumed here, so the next read starts right
    // after them.
    if (info == nullptr)
        return nullptr;
    VValue* value = info->Generate();
    if (value == nullptr)
    {
        Fail(VE_MEMORY_FULL, true);
        return nullptr;
    }
    value->ReadFromStream(this, 0);
    return value;
}

// ---- Memory handles ----

VError VStream::PutHandle(OpaqueHandle* inHandle)
{
    if (fError != VE_OK)
        return fError;
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (inHandle != nullptr && manager == nullptr)
        return Fail(VE_INVALID_PARAMETER, true);
    // A null handle has size 0 and does not touch the manager, which may itself be null in that
    // case.
    size_t size = inHandle != nullptr ? manager->GetHandleSize(inHandle) : 0;
    if (size > std::numeric_limits<uint32_t>::max())
        return Fail(VE_INVALID_PARAMETER, true);
    if (Put(static_cast<uint32_t>(size)) != VE_OK || size == 0)
        return fError;
    void* bytes = manager->LockHandle(inHandle);
    if (bytes == nullptr)
        return Fail(VE_INVALID_PARAMETER, true);
    // The result is left to fError so that the handle is unlocked on failure as well.
    PutData(bytes, static_cast<uint32_t>(size));
    manager->UnlockHandle(inHandle);
    return fError;
}

VError VStream::GetHandle(OpaqueHandle*& outHandle)
{
    outHandle = nullptr;
    uint32_t size = 0;
    if (Get(size) != VE_OK)
        return fError;
    // Tested before any memory is taken, so a false size on a medium of known length costs
    // nothing.
    if (CheckLengthToRead(size) != VE_OK)
        return fError;
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (manager == nullptr)
        return Fail(VE_MEMORY_FULL, true);

    // Checked above: a stream that knows its size holds all the bytes.
    uint32_t room = GetSizeLeft() >= 0 ? size : std::min(size, kHandleFirstRoom);
    OpaqueHandle* handle = manager->NewHandle(room, 0);
    if (handle == nullptr)
        return Fail(VE_MEMORY_FULL, true);
    uint32_t have = 0;
    while (have < size)
    {
        if (have == room)
        {
            // Doubled in 64 bits, since twice a room of 2 GiB or more would wrap in 32. A size of
            // 200000 on a stream of unknown length gets room for 65536, then 131072, then 200000
            // bytes.
            room = static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t{room} * 2));
            if (!manager->SetHandleSize(handle, room))
            {
                Fail(VE_MEMORY_FULL, true);
                break;
            }
        }
        // Locked anew in each round and unlocked before the next resize, so no address is kept
        // across SetHandleSize.
        uint8_t* bytes = static_cast<uint8_t*>(manager->LockHandle(handle));
        if (bytes == nullptr)
        {
            Fail(VE_MEMORY_FULL, true);
            break;
        }
        uint32_t got = 0;
        GetData(bytes + have, room - have, &got);
        manager->UnlockHandle(handle);
        have += got;
        // Without this a hook that delivers nothing and reports no error would keep the loop
        // running for ever.
        if (fError == VE_OK && got == 0)
            ShortRead();
        if (fError != VE_OK)
            break;
    }
    // A partly filled handle is disposed of here, so the caller gets either the whole handle or
    // null. For size 0 the loop is skipped and an empty handle is returned, also where a null one
    // was written.
    if (fError != VE_OK)
    {
        manager->DisposeHandle(handle);
        return fError;
    }
    outHandle = handle;
    return VE_OK;
}

// ---- Default hooks ----

VError VStream::DoCloseWriting(bool)
{
    return VE_OK;
}

VError VStream::DoUngetData(const void*, uint32_t)
{
    return VE_OK;
}

// Accepts every position the base lets through. That is enough for a medium whose hooks read and
// write at GetPos(); one with a file pointer of its own has to move it here.
VError VStream::DoSetPos(int64_t)
{
    return VE_OK;
}

} // namespace qurn
