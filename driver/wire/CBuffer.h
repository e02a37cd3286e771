// CBuffer.h - the receive buffer of one requester (a statement, or the
// connection for its own requests).
//
// Bytes read from the socket are placed behind the unread ones; the reply
// header reader takes exactly the header out of it, and the reply data that
// came in the same socket reads stays for the statement that sent the request.
#pragma once

#include <cstdint>

namespace qurn {
class VString;
}

class CBuffer;

// What reads through a buffer (the connection): told when the buffer goes.
class IBufferReader {
public:
    virtual void _ForgetRequestBuffer(CBuffer* inBuffer) = 0;

protected:
    ~IBufferReader() = default;
};

class CBuffer {
public:
    CBuffer() = default;
    // Frees the data block and the identifier; a connection that still reads
    // through this buffer forgets it.
    ~CBuffer();

    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Zeroes every field (nothing is freed).
    void _Init();
    // Drops the unread bytes and gives the buffer a data block of inCapacity
    // bytes (the present one when it has that size). True for capacity 0 (no
    // block); false when the block cannot be allocated (capacity 0 then).
    bool SetSize(int32_t inCapacity);
    // Frees the data block and zeroes the counts; the identifier stays.
    void _Flush();

    // Where the next received bytes go, and how many fit there.
    char* GetWritableBuffer();
    int32_t GetWritableSize() const;
    // Counts inCount more received bytes (at most the free space); answers
    // the count added.
    int32_t AddFilledChunk(int32_t inCount);
    // Hands out up to inCount unread bytes; answers the count copied.
    int32_t CopyBytesTo(char* outBuffer, int32_t inCount);
    // How many unread bytes belong to a reply header: 0 when nothing is
    // unread, 1 when the first unread byte is LF, 2 when it is CR, else the
    // bytes up to and including the first CR LF CR LF wholly inside the
    // unread bytes, or all unread bytes when there is none.
    int32_t GetAnswerSize() const;

    // The next inCount unread bytes in place when that many are unread, else
    // null; Consume drops inCount unread bytes (at most those unread).
    const char* PeekUnread(int32_t inCount) const
    {
        return fData != nullptr && inCount > 0 && inCount <= fUnreadCount ? fData + fReadPosition : nullptr;
    }
    void Consume(int32_t inCount)
    {
        if (inCount <= 0 || fData == nullptr)
            return;
        if (inCount > fUnreadCount)
            inCount = fUnreadCount;
        fReadPosition += inCount;
        fUnreadCount -= inCount;
        if (fUnreadCount == 0)
            fReadPosition = 0;
    }

    int32_t GetUnreadCount() const { return fUnreadCount; }
    int32_t GetCapacity() const { return fCapacity; }

    // The identifier of the last request sent with this buffer (connection
    // number, ".", request number, one blank). AdoptRequestID takes ownership
    // (null allowed); GetRequestID clears outID then copies it when there is one.
    void AdoptRequestID(qurn::VString* inID);
    void GetRequestID(qurn::VString& outID) const;

    // The longest wait in seconds for bytes of a reply read with this buffer
    // while the connection is logged in; 0 for no limit. A statement sets its
    // SQL_ATTR_QUERY_TIMEOUT here before it sends a request.
    void SetTimeLimit(int32_t inSeconds) { fTimeLimit = inSeconds < 0 ? 0 : inSeconds; }
    int32_t GetTimeLimit() const { return fTimeLimit; }

    // Kept by the connection that reads through this buffer.
    void _SetReader(IBufferReader* inReader) { fReader = inReader; }
    IBufferReader* _GetReader() const { return fReader; }

private:
    int32_t fUnreadCount = 0;
    int32_t fReadPosition = 0;
    int32_t fCapacity = 0;
    char* fData = nullptr;
    qurn::VString* fRequestID = nullptr;
    int32_t fTimeLimit = 0;
    IBufferReader* fReader = nullptr;
};
