/*
 * Keeps received bytes in one heap block, where the unread ones form a single run of fUnreadCount
 * bytes starting at fReadPosition. SetSize has to supply the block first; a receiver then writes
 * at GetWritableBuffer and reports the amount through AddFilledChunk, while CopyBytesTo takes
 * bytes off the front of the run. Room in front of the run is regained only when the run empties
 * or the block is reset, so position plus unread count stays within fCapacity.
 */
#include "CBuffer.h"

#include "VString.h"

#include <cstdlib>
#include <cstring>

CBuffer::~CBuffer()
{
    // The reader is told first, while the block and the identifier still exist.
    if (fReader != nullptr)
        fReader->_ForgetRequestBuffer(this);
    std::free(fData);
    delete fRequestID;
}

void CBuffer::_Init()
{
    fUnreadCount = 0;
    fReadPosition = 0;
    fCapacity = 0;
    fData = nullptr;
    fRequestID = nullptr;
    fTimeLimit = 0;
    fReader = nullptr;
}

bool CBuffer::SetSize(int32_t inCapacity)
{
    if (fData != nullptr && inCapacity == fCapacity) {
        // The same room again (every request and every refill asks for it):
        // the block is kept, so that a packet-sized buffer is not given back
        // to the system and mapped again each time.
        fUnreadCount = 0;
        fReadPosition = 0;
        return true;
    }
    _Flush();
    if (inCapacity <= 0)
        return true;
    fData = static_cast<char*>(std::malloc(static_cast<size_t>(inCapacity)));
    if (fData == nullptr)
        return false;
    fCapacity = inCapacity;
    return true;
}

void CBuffer::_Flush()
{
    std::free(fData);
    fData = nullptr;
    fUnreadCount = 0;
    fReadPosition = 0;
    fCapacity = 0;
}

char* CBuffer::GetWritableBuffer()
{
    return fData == nullptr ? nullptr : fData + fReadPosition + fUnreadCount;
}

int32_t CBuffer::GetWritableSize() const
{
    // With a capacity of 100, 60 bytes read and 10 unread, 30 fit: the room of the bytes already
    // read does not count.
    return fData == nullptr ? 0 : fCapacity - fUnreadCount - fReadPosition;
}

int32_t CBuffer::AddFilledChunk(int32_t inCount)
{
    if (fData == nullptr || inCount <= 0)
        return 0;
    const int32_t added = inCount < GetWritableSize() ? inCount : GetWritableSize();
    fUnreadCount += added;
    return added;
}

int32_t CBuffer::CopyBytesTo(char* outBuffer, int32_t inCount)
{
    if (fData == nullptr || outBuffer == nullptr || inCount <= 0 || fUnreadCount == 0)
        return 0;
    const int32_t copied = inCount < fUnreadCount ? inCount : fUnreadCount;
    std::memcpy(outBuffer, fData + fReadPosition, static_cast<size_t>(copied));
    fReadPosition += copied;
    fUnreadCount -= copied;
    // Going back to the start makes the whole block writable again without moving a byte.
    if (fUnreadCount == 0)
        fReadPosition = 0;
    return copied;
}

int32_t CBuffer::GetAnswerSize() const
{
    if (fData == nullptr || fUnreadCount == 0)
        return 0;
    const char* unread = fData + fReadPosition;
    // A header terminator split over two reads: its last byte or two come first.
    if (unread[0] == '\n')
        return 1;
    if (unread[0] == '\r')
        return 2 <= fUnreadCount ? 2 : 1;
    // The bound keeps i + 3 inside the unread bytes. "A: 1" followed by CR LF CR LF matches at i =
    // 4 and answers 8.
    for (int32_t i = 0; i + 3 < fUnreadCount; ++i) {
        if (unread[i] == '\r' && unread[i + 1] == '\n' && unread[i + 2] == '\r' && unread[i + 3] == '\n')
            return i + 4;
    }
    return fUnreadCount;
}

void CBuffer::AdoptRequestID(qurn::VString* inID)
{
    // Adopting the identifier already held must not delete it.
    if (inID != fRequestID)
        delete fRequestID;
    fRequestID = inID;
}

void CBuffer::GetRequestID(qurn::VString& outID) const
{
    outID.Clear();
    if (fRequestID != nullptr)
        outID.FromString(*fRequestID);
}
