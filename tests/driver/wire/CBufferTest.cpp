/*
 * Drives a CBuffer through its cycle: SetSize provides the block, bytes are written straight into
 * the writable area, AddFilledChunk makes them readable, and CopyBytesTo hands them out and moves
 * the read position. GetAnswerSize looks only at the unread bytes to find where a reply header
 * ends. The request identifier is kept apart from the bytes and outlives a flush.
 */
#include "CBuffer.h"

#include "VString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A buffer holding exactly the given unread bytes, behind inConsumed bytes
// already handed out.
void Fill(CBuffer& buffer, const std::string& bytes, int32_t consumed = 0)
{
    // The consumed and unread bytes together must fit into these 64, since the memcpy below does
    // not check. A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(buffer.SetSize(64));
    std::string all = std::string(static_cast<size_t>(consumed), 'x') + bytes;
    std::memcpy(buffer.GetWritableBuffer(), all.data(), all.size());
    ASSERT_EQ(buffer.AddFilledChunk(static_cast<int32_t>(all.size())), static_cast<int32_t>(all.size()));
    std::string sink(static_cast<size_t>(consumed), '\0');
    ASSERT_EQ(buffer.CopyBytesTo(sink.data(), consumed), consumed);
}

} // namespace

TEST(CBufferTest, AnswerSizeTakesExactlyTheHeader)
{
    // The size runs up to and including the first blank line: "1.0 OK" is 6 bytes and the
    // terminator 4, giving 10. Without a terminator all unread bytes count, here 23 with a
    // trailing CR, so the next bytes may begin with the missing LF, which then counts as 1.
    struct Case {
        const char* name;
        std::string unread;
        int32_t consumed;
        int32_t expected;
    } cases[] = {
        {"nothing unread", "", 0, 0},
        {"LF ending a split terminator", "\nDATA", 0, 1},
        {"CR LF ending a split terminator", "\r\nDATA", 0, 2},
        {"header then data", "1.0 OK\r\n\r\nDATA", 0, 10},
        {"header after consumed bytes", "1.0 OK\r\n\r\nDATA", 5, 10},
        {"no terminator yet", "1.0 OK\r\nRow-Count: 3\r\n\r", 0, 23},
        {"terminator inside data is the first one", "a\r\n\r\nb\r\n\r\n", 0, 5},
    };
    for (const Case& c : cases) {
        CBuffer buffer;
        Fill(buffer, c.unread, c.consumed);
        EXPECT_EQ(buffer.GetAnswerSize(), c.expected) << c.name;
    }
    CBuffer empty;
    EXPECT_EQ(empty.GetAnswerSize(), 0) << "no block";
}

TEST(CBufferTest, ChunksAreCappedAndReadPositionReturnsToZero)
{
    CBuffer buffer;
    EXPECT_EQ(buffer.GetWritableSize(), 0);
    EXPECT_EQ(buffer.AddFilledChunk(5), 0) << "no block";
    ASSERT_TRUE(buffer.SetSize(8));
    std::memcpy(buffer.GetWritableBuffer(), "abcdefgh", 8);
    EXPECT_EQ(buffer.AddFilledChunk(100), 8) << "never more than the free space";
    EXPECT_EQ(buffer.GetWritableSize(), 0);

    char out[8] = {};
    EXPECT_EQ(buffer.CopyBytesTo(out, 3), 3);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(buffer.GetWritableSize(), 0) << "free space is behind the unread bytes only";
    // A null destination copies nothing and must leave the read position alone, as the next copy
    // still starts at 'd'.
    EXPECT_EQ(buffer.CopyBytesTo(nullptr, 3), 0);
    EXPECT_EQ(buffer.CopyBytesTo(out, 100), 5);
    EXPECT_EQ(std::string(out, 5), "defgh");
    EXPECT_EQ(buffer.GetWritableSize(), 8) << "emptied: the read position is back at 0";
    EXPECT_EQ(buffer.CopyBytesTo(out, 1), 0);

    ASSERT_TRUE(buffer.SetSize(0));
    EXPECT_EQ(buffer.GetCapacity(), 0);
}

TEST(CBufferTest, RequestIdentifierIsOwnedAndCopied)
{
    CBuffer buffer;
    qurn::VString id("x");
    buffer.GetRequestID(id);
    EXPECT_TRUE(id.IsEmpty()) << "cleared when there is none";
    // The buffer takes over the allocated strings, so the test does not delete them. A second
    // identifier replaces the first.
    buffer.AdoptRequestID(new qurn::VString("3.4 "));
    buffer.AdoptRequestID(new qurn::VString("3.5 "));
    buffer.GetRequestID(id);
    EXPECT_TRUE(id.EqualToStringRaw(qurn::VString("3.5 ")));
    buffer._Flush();
    buffer.GetRequestID(id);
    EXPECT_TRUE(id.EqualToStringRaw(qurn::VString("3.5 "))) << "flushing keeps the identifier";
}
