// VStream.h - the abstract byte stream.
//
// A stream moves bytes and fixed-width numbers in phases: a reading phase
// (OpenReading, reads, CloseReading) or a writing phase (OpenWriting, writes,
// CloseWriting); the two never overlap. The base keeps the position, the byte
// order, the phases and the pending error; a subclass supplies the medium
// through the Do... hooks, which read and write at GetPos().
//
// Pending error: the first failure of a data operation is stored on the stream.
// While one is pending, GetData, PutData, SetPos, SetPosByOffset and SetSize
// (and every typed read or write, which go through them) do nothing and return
// it at once. Opening the next phase replaces it with the open hook's result;
// UngetData over a pending end of data (VE_STREAM_EOF) clears it.
//
// Byte order: numbers are written in the processor's order (little-endian) and
// reversed when the stream swaps. Every count of bytes is 32-bit unsigned,
// positions and sizes are signed 64-bit. There is no platform-width integer in
// this interface: a "long" on a stream is always 4 bytes (int32_t).
//
// Optional buffering: a subclass whose hooks are costly per call (a socket) may
// ask for an internal buffer with SetBufferSize. Small writes are then gathered
// and handed to DoPutData in blocks (before Flush, CloseWriting, SetPos, SetSize,
// GetSize and large writes), and small reads are served from blocks read ahead
// with DoGetData. GetPos() always answers the position seen by the caller; while
// a hook runs the buffer is empty, so the hook sees the position of the medium.
//
// A stream has no lock: one task uses it at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "CharSet.h"
#include "VError.h"
#include "VObject.h"

namespace qurn {

class IProgressReporter;
class OpaqueHandle;
class VArrayString;
class VProgressIndicator;
class VString;
class VToUnicodeConverter;
class VFromUnicodeConverter;
class VValue;

// The stream's own error numbers (component 'qurn').
constexpr VError VE_STREAM_EOF = MakeToolboxError(200);              // fewer bytes than asked for
constexpr VError VE_STREAM_NOT_OPENED = MakeToolboxError(201);       // no phase is open
constexpr VError VE_STREAM_ALREADY_OPENED = MakeToolboxError(202);   // a phase is already open
constexpr VError VE_STREAM_NOT_FOR_READ = MakeToolboxError(203);     // no reading phase / write-only
constexpr VError VE_STREAM_NOT_FOR_WRITE = MakeToolboxError(204);    // no writing phase / read-only
constexpr VError VE_STREAM_NO_DATA_BLOCK = MakeToolboxError(205);    // a memory stream without a block
constexpr VError VE_STREAM_USER_ABORTED = MakeToolboxError(206);     // the progress indicator said stop
constexpr VError VE_STREAM_BAD_SIGNATURE = MakeToolboxError(207);    // no byte order matches the signature
constexpr VError VE_STREAM_NO_TEXT_CONVERTER = MakeToolboxError(208); // no converter for the character set
constexpr VError VE_STREAM_TEXT_CONVERSION_FAILURE = MakeToolboxError(210); // text ends inside a character
constexpr VError VE_STREAM_CANNOT_UNGET = MakeToolboxError(211);     // unget of more bytes than were read

class VStream : public VObject {
public:
    // A closed stream: position 0, no pending error, not swapping, neither
    // read-only nor write-only, system default character set, CR line ends.
    VStream();
    ~VStream() override;

    VStream(const VStream&) = delete;
    VStream& operator=(const VStream&) = delete;

    // ---- Phases ----

    // Opens the reading phase at position 0. 202 when a phase is open, 203 when
    // the stream is write-only, 208 when no converter serves the character set
    // (none of these is stored). Otherwise stores and returns DoOpenReading's
    // result; the phase is open when that is 0.
    VError OpenReading();
    // Opens reading and chooses the byte order from a 32-bit signature at the
    // head of the data: read in the current order it matches, or read reversed
    // it matches and the stream's order is reversed. Otherwise returns 207 (not
    // stored) and leaves the phase open at position 0; with fewer than four
    // bytes of data, 207 with end of data pending.
    VError OpenReading(uint32_t inSignature);
    // Ends the reading phase through DoCloseReading; returns the pending error
    // (203, not stored, when not reading). Bytes read ahead are dropped.
    VError CloseReading();

    // Opens the writing phase at position 0: 202 when a phase is open, 204 when
    // read-only, 208 without a converter for the character set (none stored);
    // otherwise stores and returns DoOpenWriting's result.
    VError OpenWriting();
    // Ends the writing phase: when no error is pending, writes out the buffer and
    // calls DoFlush (result stored); then DoCloseWriting(inSetSize). Returns the
    // pending error (204, not stored, when not writing).
    VError CloseWriting(bool inSetSize = true);
    // Writes out buffered bytes and calls DoFlush. 204 (not stored) when not
    // writing; a pending error is returned without flushing, so it is never lost.
    VError Flush();

    bool IsReading() const { return fReading; }
    bool IsWriting() const { return fWriting; }

    VError SetReadOnly(bool inReadOnly = true);
    VError SetWriteOnly(bool inWriteOnly = true);
    bool IsReadOnly() const { return fReadOnly; }
    bool IsWriteOnly() const { return fWriteOnly; }

    // ---- Byte order ----

    void SetNeedSwap(bool inNeedSwap) { fNeedSwap = inNeedSwap; }
    bool NeedSwap() const { return fNeedSwap; }
    // The processor is little-endian: big-endian data swap.
    void SetBigEndian() { fNeedSwap = true; }
    void SetLittleEndian() { fNeedSwap = false; }

    // ---- State ----

    // The position of the next byte read or written.
    int64_t GetPos() const;
    // The pending error, 0 when none.
    VError GetLastError() const { return fError; }

    CharSet GetCharSet() const { return fCharSet; }
    // Changes the character set of text on the stream. With an error pending,
    // returns it and changes nothing. Otherwise drops both converters and, when
    // a phase is open, takes the one it needs; none for the set stores 208.
    VError SetCharSet(CharSet inCharSet);
    ECarriageReturnMode GetCarriageReturnMode() const { return fCarriageReturnMode; }
    void SetCarriageReturnMode(ECarriageReturnMode inMode) { fCarriageReturnMode = inMode; }

    // ---- Text ----
    //
    // Text is read and written in the stream's character set through the
    // converters the phase took. Every text read returns the pending error
    // afterwards; an error pending on entry is returned at once. End of data
    // ends text and lines normally.

    // Reads up to four bytes and chooses the character set from a byte-order
    // mark (UTF-8, UTF-32 in either order, then UTF-16 in either order), or
    // without a mark from four bytes X 0 Y 0 (UTF-16 native) or 0 X 0 Y
    // (UTF-16 big-endian), or, when the default is a UTF-16 set and the four
    // bytes are all in 1 ... 127, UTF-8; else the default. The bytes after a
    // mark, or all of them without one, are given back. Returns SetCharSet's
    // result; a stream holding only a mark, or nothing, keeps end of data
    // pending and its character set.
    VError GuessCharSetFromLeadingBytes(CharSet inDefault);
    // Writes the byte-order mark of the character set (sets 1, 2, 3, 4 and 7
    // have one; others write nothing).
    VError WriteBOM();
    // Appends all the remaining text to ioText (not cleared first). Bytes that
    // make no character store 210 after the text before them is appended;
    // nothing after them is. They are a value of UTF-32 above U+10FFFF or a
    // surrogate, and bytes at the end of the data that make no whole
    // character: an odd last byte of UTF-16, the start of a unit of the 32-bit
    // sets, of a character of UTF-8 or of a double-byte set, of an escape
    // sequence or a character of ISO-2022-JP, and a base64 run of UTF-7 that
    // ends inside a unit or whose bits left over are not zero (its whole units
    // are text before them). The sets of one byte a character have none.
    VError GetText(VString& ioText);
    // Appends up to inCount UTF-16 units. No pass converts more units than
    // are still wanted, except that with inAllowMore a character of two units
    // may end one past inCount, and that a call that reads nothing else
    // reads its first character whole when it takes more units than the
    // count (a surrogate pair, or a code of a Mac set that stands for three
    // or four units): never nothing, so that reading a unit or two at a time
    // ends. Bytes read but not converted are given back;
    // the end of data before inCount units leaves end of data pending. Bytes
    // that make no character (as for GetText above, at the end of the data
    // too) store 210 once the text before them is read (in as many calls as
    // the count needs), never end of data, and nothing after them is read:
    // every count reads the text and the status that a reading of the whole
    // gives. 100 when the string cannot make room.
    VError GetText(VString& ioText, int32_t inCount, bool inAllowMore = false);
    // Replaces outLine with the next line. Line ends are CR, LF and CR LF, or
    // only inLineEnd when given. Units are compared whole: 16-bit for UTF-16,
    // 32-bit for the 4-byte sets (3 to 6), bytes otherwise; characters cut by
    // a block boundary are carried over whole. In a set with a state (UTF-7,
    // ISO-2022-JP) the line end is converted with the line, as in a reading
    // of the whole text: it ends a base64 run and returns to ASCII there, so
    // the line and the next read as those parts of the whole text. With
    // inKeepLineEnd the line end is appended as one CR (a given line end as
    // itself). The last line of a text returns 0; the call after it returns
    // end of data with an empty line. The lines are those of a reading of
    // the whole text (GetText above), its status included: bytes after the
    // last line end that make no text (a shift sequence) make no line, and
    // bytes that make no character, inside the data or at its end, end the
    // text: the text before them in their line is the last line (0), the
    // call after it gives 210 with an empty line, and nothing after them is
    // read.
    VError GetTextLine(VString& outLine, bool inKeepLineEnd = false, std::optional<UniChar> inLineEnd = std::nullopt);
    // Reads a line and splits it at tabs into outFields (emptied first): an
    // empty line gives one empty field. Returns the line's result. Defined
    // with the string array, in the layer of the typed arrays.
    VError GetTTRLine(VArrayString& outFields);
    // Writes the text in the character set, its line ends converted to the
    // carriage-return mode (kept as they are in mode 1); no mark, no terminator.
    VError PutText(const VString& inText);
    // Formats with VString::VPrintf, then PutText.
    VError PutPrintf(const char* inFormat, ...);
    VError PutVPrintf(const char* inFormat, va_list inArgs);

    // ---- Progress ----
    //
    // With an indicator attached, opening the reading phase begins a session
    // on it whose maximum is the stream's size ("Reading From Stream"),
    // opening the writing phase an undetermined one ("Writing to Stream"),
    // every transfer adds the bytes it moved to the session, and closing the
    // phase ends it. When the indicator answers that the work must stop, the
    // transfer stores 206 (VE_STREAM_USER_ABORTED).

    // Attaches an indicator (null detaches): the stream retains it and
    // releases the one it held. A session this stream began on the earlier
    // indicator is ended first; the new one takes part from the next phase.
    // Defined with the indicator, in the layer above the stream.
    void SetProgressIndicator(VProgressIndicator* inIndicator);
    // The attached indicator, not retained; null when none.
    VProgressIndicator* GetProgressIndicator() const;

    // ---- Bytes ----

    // Reads up to inCount bytes. 203 when not reading. The position advances by
    // the bytes delivered, also when the hook fails; fewer bytes than asked leave
    // end of data (200) pending. outCountRead, when given, receives the count.
    VError GetData(void* outBuffer, uint32_t inCount, uint32_t* outCountRead = nullptr);
    // Writes inCount bytes as they are. 204 when not writing.
    VError PutData(const void* inBuffer, uint32_t inCount);
    // Gives back the last inCount bytes read so that they are read again. Works
    // over a pending end of data, which a successful unget clears; any other
    // pending error is returned at once. 203 when not reading, 211 when inCount
    // exceeds the position. A buffering stream gives back bytes still held in its
    // read-ahead itself; beyond that, the unread read-ahead and the bytes are
    // taken back by moving the position, then DoUngetData is asked.
    VError UngetData(const void* inBuffer, uint32_t inCount);

    // Moves to a position (201 when no phase is open, 3 when negative). The
    // position changes only when DoSetPos accepts it.
    VError SetPos(int64_t inPosition);
    // Moves by a signed offset: 201 when no phase is open, 3 when it would fall before 0.
    VError SetPosByOffset(int64_t inOffset);

    // The total size of the medium, or a negative number when it cannot tell.
    // Buffered output is written out first so that it counts.
    int64_t GetSize();
    // Sets the medium's size (204 when not writing); a position beyond it moves back to it.
    VError SetSize(int64_t inSize);

    // The bytes that can still be read: size less position, or -1 when the
    // medium cannot tell (no positive size, or a position beyond it).
    int64_t GetSizeLeft();
    // Checks a length read from the stream before anything is allocated for it:
    // when the stream knows it cannot deliver inLength more bytes, stores and
    // returns end of data (200) without reading. A stream that cannot tell
    // answers the pending error; a reader of such a stream must grow its block
    // as the bytes arrive instead of trusting the length.
    VError CheckLengthToRead(uint64_t inLength);

    // Copies the whole of this stream into a stream that is in its writing phase,
    // in blocks of 4096 bytes handed straight to the destination's DoPutData.
    // Opens and closes this stream's reading phase itself. Returns the error that
    // ended the copy, or the destination's pending error.
    VError PutContentInto(VStream* inDestination);

    // ---- Typed data (reversed when swapping) ----

    VError Put(uint8_t inValue) { return PutData(&inValue, 1); }
    VError Put(int8_t inValue) { return PutData(&inValue, 1); }
    VError Put(int16_t inValue) { return PutScalar(inValue); }
    VError Put(uint16_t inValue) { return PutScalar(inValue); }
    VError Put(int32_t inValue) { return PutScalar(inValue); }
    VError Put(uint32_t inValue) { return PutScalar(inValue); }
    VError Put(int64_t inValue) { return PutScalar(inValue); }
    VError Put(uint64_t inValue) { return PutScalar(inValue); }
    VError Put(double inValue) { return PutScalar(inValue); }

    // Reads one number; on failure the value is left as it was.
    VError Get(uint8_t& outValue) { return GetScalar(outValue); }
    VError Get(int8_t& outValue) { return GetScalar(outValue); }
    VError Get(int16_t& outValue) { return GetScalar(outValue); }
    VError Get(uint16_t& outValue) { return GetScalar(outValue); }
    VError Get(int32_t& outValue) { return GetScalar(outValue); }
    VError Get(uint32_t& outValue) { return GetScalar(outValue); }
    VError Get(int64_t& outValue) { return GetScalar(outValue); }
    VError Get(uint64_t& outValue) { return GetScalar(outValue); }
    VError Get(double& outValue) { return GetScalar(outValue); }

    // Arrays of numbers. A put writes count items (a negative count, or one whose
    // bytes overflow 32 bits, stores 3). A get reads up to *ioCount items, sets
    // *ioCount to the whole items delivered (a trailing partial item is consumed
    // but not counted) and returns the pending error.
    VError PutWords(const int16_t* inItems, int32_t inCount);
    VError PutWords(const uint16_t* inItems, int32_t inCount);
    VError GetWords(int16_t* outItems, int32_t* ioCount);
    VError GetWords(uint16_t* outItems, int32_t* ioCount);
    VError PutLongs(const int32_t* inItems, int32_t inCount);
    VError PutLongs(const uint32_t* inItems, int32_t inCount);
    VError GetLongs(int32_t* outItems, int32_t* ioCount);
    VError GetLongs(uint32_t* outItems, int32_t* ioCount);
    VError PutLong8s(const int64_t* inItems, int32_t inCount);
    VError PutLong8s(const uint64_t* inItems, int32_t inCount);
    VError GetLong8s(int64_t* outItems, int32_t* ioCount);
    VError GetLong8s(uint64_t* outItems, int32_t* ioCount);
    VError PutReals(const double* inItems, int32_t inCount);
    VError GetReals(double* outItems, int32_t* ioCount);

    // Writes each byte as two upper-case hexadecimal digits, high half first.
    VError PutHexBytes(const void* inBytes, uint32_t inCount);

    // ---- Typed values ----

    // Writes a value's stream form, preceded when inWithKind by its kind number
    // as an unsigned 16-bit number. Returns the first error of either part.
    VError PutValue(const VValue& inValue, bool inWithKind = true);
    // Reads a kind number and the stream form of a new value of that kind,
    // which the caller owns and deletes. Null when the kind number cannot be
    // read or no kind of that number is registered (then no error is stored);
    // 100 when the value cannot be made. A value is returned whatever its read
    // gave: GetLastError() tells whether it is whole.
    VValue* GetValue();

    // ---- Memory handles (of VMemory::sMemoryMgr) ----

    // Writes the handle's size as a 32-bit number, then its bytes. A null
    // handle is written as size 0; a handle of 4 GiB or more stores 3.
    VError PutHandle(OpaqueHandle* inHandle);
    // Reads a handle written by PutHandle into a new handle that the caller
    // disposes of. outHandle is null unless the whole handle arrived. A size
    // larger than what the stream can still deliver stores end of data without
    // allocating; when the stream cannot tell, the handle grows as bytes arrive.
    // 100 when the handle cannot be made.
    VError GetHandle(OpaqueHandle*& outHandle);

protected:
    // ---- Hooks of the medium. Each returns 0 or an error. ----

    // Prepare the medium; the result becomes the pending error.
    virtual VError DoOpenReading() { return VE_OK; }
    virtual VError DoOpenWriting() { return VE_OK; }
    // Release the medium; the result is ignored. inSetSize is CloseWriting's
    // flag (memory media cut themselves to the written size).
    virtual VError DoCloseReading() { return VE_OK; }
    virtual VError DoCloseWriting(bool inSetSize);
    // Write all inCount bytes at GetPos(), growing the medium as needed.
    virtual VError DoPutData(const void* inBuffer, uint32_t inCount) = 0;
    // Copy up to ioCount bytes from GetPos() and set ioCount to the bytes
    // delivered; deliver what there is and return VE_STREAM_EOF when fewer are
    // available. A buffering stream may also deliver fewer with 0 when that is
    // all that has arrived; delivering nothing with 0 counts as end of data.
    virtual VError DoGetData(void* outBuffer, uint32_t& ioCount) = 0;
    // Take back the last inCount bytes read. Nothing to do for a medium that
    // reads at GetPos(), since the base moves the position back.
    virtual VError DoUngetData(const void* inBuffer, uint32_t inCount);
    // Total size of the medium in bytes, negative when unknown.
    virtual int64_t DoGetSize() = 0;
    virtual VError DoSetSize(int64_t inSize) = 0;
    // Accept a new position; the base moves only when this returns 0.
    virtual VError DoSetPos(int64_t inPosition);
    // Push buffered output of the medium out.
    virtual VError DoFlush() { return VE_OK; }

    // Asks for an internal buffer of inSize bytes (0: none), to gather small
    // reads and writes into few hook calls. Only while no phase is open (202
    // otherwise, not stored); 100 when the buffer cannot be had.
    VError SetBufferSize(uint32_t inSize);
    uint32_t GetBufferSize() const { return fBufferSize; }

    // Reading outside GetData: a subclass that hands the bytes of its medium
    // to a reader directly (a decoder taking values in place) may do so only
    // while this answers true (reading, no pending error, no progress
    // indicator, no read-ahead of the base), and counts what was taken with
    // CountBytesReadDirectly so that GetPos() stays right.
    bool CanReadDirectly() const
    {
        return fReading && fError == VE_OK && fIndicator == nullptr && fBufferEnd == fBufferIndex;
    }
    void CountBytesReadDirectly(uint32_t inCount) { fPosition += inCount; }

private:
    template <class T>
    VError PutScalar(T inValue);
    template <class T>
    VError GetScalar(T& outValue);
    template <class T>
    VError PutItems(const T* inItems, int32_t inCount);
    template <class T>
    VError GetItems(T* outItems, int32_t* ioCount);

    // Takes the converter that the phase needs for the character set, when
    // none is held yet; false when no valid one serves it.
    bool RetainConverter(bool inForReading);
    void ReleaseConverters();

    // Raises an error the base detected itself: throws it into the task's
    // error context and, when inStore, makes it the pending error.
    VError Fail(VError inError, bool inStore);
    // Hands buffered output to DoPutData; returns the pending error.
    VError WriteOutBuffer();
    // Forgets bytes read ahead but not consumed, leaving the medium's position
    // at the caller's position.
    void DropReadAhead();
    uint32_t GetDataBuffered(uint8_t* outBuffer, uint32_t inCount);
    void ClosePhase();
    // A number came short from a hook that reported no error: end of data.
    VError ShortRead();

    // Progress reporting: sessions and steps go to the attached indicator.
    void BeginProgress(int64_t inMaximum, const char* inMessage);
    // Adds the bytes moved to the session; false when the indicator asks for
    // the work to stop.
    bool ReportProgress(uint32_t inCount);
    // Ends the session this stream began, if any.
    void EndProgress();
    // Replaces the attached indicator (retained; null detaches).
    void SetProgressReporter(IProgressReporter* inReporter);

    IProgressReporter* fIndicator = nullptr; // retained; always a VProgressIndicator
    bool fProgressSessionOpen = false;       // this stream began a session on fIndicator
    int64_t fPosition = 0; // the medium's position: the caller's, less read-ahead, plus buffered output
    bool fReading = false;
    bool fWriting = false;
    bool fReadOnly = false;
    bool fWriteOnly = false;
    bool fNeedSwap = false;
    VError fError = VE_OK;
    CharSet fCharSet = VTC_DefaultTextExport;
    ECarriageReturnMode fCarriageReturnMode = eCRM_CR;
    VToUnicodeConverter* fToUnicode = nullptr;     // retained; taken when reading opens
    VFromUnicodeConverter* fFromUnicode = nullptr; // retained; taken when writing opens

    uint8_t* fBuffer = nullptr;
    uint32_t fBufferSize = 0;  // capacity; 0 without buffering
    uint32_t fBufferEnd = 0;   // writing: bytes gathered; reading: bytes read ahead
    uint32_t fBufferIndex = 0; // reading: next read-ahead byte to hand out
    VError fReadAheadError = VE_OK; // error of the last read-ahead, pending once its bytes are used
};

// ---- Byte reversal of fixed-width numbers ----

inline uint8_t ByteSwapped(uint8_t inValue) { return inValue; }
inline int8_t ByteSwapped(int8_t inValue) { return inValue; }
inline uint16_t ByteSwapped(uint16_t inValue) { return __builtin_bswap16(inValue); }
inline int16_t ByteSwapped(int16_t inValue)
{
    return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(inValue)));
}
inline uint32_t ByteSwapped(uint32_t inValue) { return __builtin_bswap32(inValue); }
inline int32_t ByteSwapped(int32_t inValue)
{
    return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(inValue)));
}
inline uint64_t ByteSwapped(uint64_t inValue) { return __builtin_bswap64(inValue); }
inline int64_t ByteSwapped(int64_t inValue)
{
    return static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(inValue)));
}
inline double ByteSwapped(double inValue)
{
    uint64_t bits;
    std::memcpy(&bits, &inValue, sizeof bits);
    bits = __builtin_bswap64(bits);
    std::memcpy(&inValue, &bits, sizeof bits);
    return inValue;
}

// Small numbers go straight into and out of the buffer of a buffering stream,
// without a call per number; everything else takes the full path.
template <class T>
inline VError VStream::PutScalar(T inValue)
{
    if (fNeedSwap)
        inValue = ByteSwapped(inValue);
    if (fBufferSize - fBufferEnd >= sizeof(T) && fWriting && fError == VE_OK && fIndicator == nullptr)
    {
        std::memcpy(fBuffer + fBufferEnd, &inValue, sizeof(T));
        fBufferEnd += sizeof(T);
        return VE_OK;
    }
    return PutData(&inValue, sizeof(T));
}

template <class T>
inline VError VStream::GetScalar(T& outValue)
{
    T value;
    if (fBufferEnd - fBufferIndex >= sizeof(T) && fReading && fError == VE_OK && fIndicator == nullptr)
    {
        std::memcpy(&value, fBuffer + fBufferIndex, sizeof(T));
        fBufferIndex += sizeof(T);
    }
    else
    {
        uint32_t got = 0;
        GetData(&value, sizeof(T), &got);
        if (got != sizeof(T))
            return fError != VE_OK ? fError : ShortRead();
    }
    outValue = fNeedSwap ? ByteSwapped(value) : value;
    return fError;
}

} // namespace qurn
