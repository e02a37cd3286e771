// The stream forms of every value kind of this library, byte for byte, in
// both byte orders, and their reading back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "ValueTestSupport_p.h"
#include "VBlobWithPtr.h"
#include "VBoolean.h"
#include "VByte.h"
#include "VDuration.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VTime.h"
#include "VUUID.h"
#include "VWord.h"

namespace qurn {
namespace {

using testing_p::Bytes;
using testing_p::ReadBytes;
using testing_p::StreamBytes;

struct FormCase {
    const char* fName;
    std::function<VValue*()> fMake;
    Bytes fLittle;
    Bytes fSwapped;
};

VUUIDBuffer Counting()
{
    VUUIDBuffer b;
    for (int i = 0; i < 16; ++i)
        b.fBytes[i] = static_cast<uint8_t>(i * 0x11);
    return b;
}

std::vector<FormCase> Cases()
{
    Bytes uuid(16);
    for (int i = 0; i < 16; ++i)
        uuid[i] = static_cast<uint8_t>(i * 0x11);
    return {
        {"boolean true", [] { return new VBoolean(true); }, {0x01, 0x00}, {0x00, 0x01}},
        {"boolean false", [] { return new VBoolean(false); }, {0x00, 0x00}, {0x00, 0x00}},
        {"byte -1", [] { return new VByte(-1); }, {0xFF, 0xFF}, {0xFF, 0xFF}},
        {"byte 127", [] { return new VByte(127); }, {0x7F, 0x00}, {0x00, 0x7F}},
        {"byte -128", [] { return new VByte(-128); }, {0x80, 0xFF}, {0xFF, 0x80}},
        {"word", [] { return new VWord(0x1234); }, {0x34, 0x12}, {0x12, 0x34}},
        {"long", [] { return new VLong(0x12345678); }, {0x78, 0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 0x78}},
        {"long -2", [] { return new VLong(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"long8",
         [] { return new VLong8(0x0102030405060708LL); },
         {8, 7, 6, 5, 4, 3, 2, 1},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"real 1.0", [] { return new VReal(1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"duration -2",
         [] { return new VDuration(-2); },
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"time 2024-03-05T01:02:03.004Z",
         [] {
             VTime* t = new VTime();
             t->FromUTCTime(2024, 3, 5, 1, 2, 3, 4);
             return t;
         },
         {0xE8, 0x07, 0x03, 0x05, 0xFC, 0xCE, 0x38, 0x00},
         {0x07, 0xE8, 0x03, 0x05, 0x00, 0x38, 0xCE, 0xFC}},
        {"uuid", [] { return new VUUID(Counting()); }, uuid, uuid},
        {"blob",
         [] {
             static const uint8_t kBytes[] = {1, 2, 3};
             return new VBlobWithPtr(kBytes, 3);
         },
         {3, 0, 0, 0, 1, 2, 3},
         {0, 0, 0, 3, 1, 2, 3}},
        {"empty blob", [] { return new VBlobWithPtr(); }, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
}

TEST(VValueStreamForms, WrittenByteForByteAndReadBack)
{
    for (const FormCase& c : Cases()) {
        for (bool swap : {false, true}) {
            std::unique_ptr<VValue> value(c.fMake());
            const Bytes& expected = swap ? c.fSwapped : c.fLittle;
            EXPECT_EQ(StreamBytes(*value, swap), expected) << c.fName << (swap ? " swapped" : "");

            // Read back into a fresh value of the kind: same content, flags untouched.
            std::unique_ptr<VValue> read(VValue::NewValueFromValueKind(value->GetValueInfo()->GetKind()));
            ASSERT_NE(read, nullptr) << c.fName;
            read->SetDirty(false);
            bool wasNull = read->IsNull();
            EXPECT_EQ(ReadBytes(*read, expected, swap), VE_OK) << c.fName;
            // Reading changes neither flag, except for an identifier, which
            // the stream makes not null and dirty.
            if (value->GetValueInfo()->GetKind() != VK_UUID) {
                EXPECT_FALSE(read->IsDirty()) << c.fName;
                EXPECT_EQ(read->IsNull(), wasNull) << c.fName;
            } else {
                EXPECT_FALSE(read->IsNull());
            }
            EXPECT_EQ(StreamBytes(*read, swap), expected) << c.fName << " read back";
        }
    }
}

TEST(VValueStreamForms, ShortReadsLeaveZeroAndReturnEndOfData)
{
    VLong value(99);
    EXPECT_EQ(ReadBytes(value, {1, 2}), MakeToolboxError(200));
    EXPECT_EQ(value.GetLong(), 0);
    VReal real(5.0);
    EXPECT_EQ(ReadBytes(real, {}), MakeToolboxError(200));
    EXPECT_EQ(real.GetReal(), 0.0);
}

TEST(VValueStreamForms, BooleanKeepsItsByteOnTheStream)
{
    VBoolean b;
    b.FromByte(5);
    EXPECT_EQ(b.GetLong(), 5);
    uint8_t raw = 0xAA;
    b.WriteToPtr(&raw);
    EXPECT_EQ(raw, 1);
    EXPECT_EQ(StreamBytes(b), (Bytes{5, 0}));
    VBoolean read;
    ReadBytes(read, {5, 0});
    EXPECT_EQ(read.GetLong(), 1);
}

TEST(VValueStreamForms, RegisteredKinds)
{
    struct Kind {
        ValueKind fKind;
        bool fNull;
    };
    for (Kind k : {Kind{VK_BOOLEAN, false}, Kind{VK_BYTE, false}, Kind{VK_WORD, false}, Kind{VK_LONG, false},
                   Kind{VK_LONG8, false}, Kind{VK_REAL, false}, Kind{VK_TIME, false}, Kind{VK_DURATION, false},
                   Kind{VK_BLOB, false}, Kind{VK_UUID, true}}) {
        std::unique_ptr<VValue> v(VValue::NewValueFromValueKind(k.fKind));
        ASSERT_NE(v, nullptr) << k.fKind;
        EXPECT_EQ(v->GetValueInfo()->GetKind(), k.fKind);
        EXPECT_EQ(v->IsNull(), k.fNull) << k.fKind;
        EXPECT_TRUE(v->IsDirty());
    }
}

// Decoders that read a stream form in place set what ReadFromStream would.
TEST(VValueStreamFormsTest, InPlaceSettersMatchTheStreamRead)
{
    VTime written;
    written.FromUTCTime(2024, 2, 29, 23, 59, 58, 997);
    const Bytes form = StreamBytes(written);
    ASSERT_EQ(form.size(), 8u);
    int16_t year;
    int32_t milliseconds;
    std::memcpy(&year, form.data(), 2);
    std::memcpy(&milliseconds, form.data() + 4, 4);
    VTime read;
    ASSERT_EQ(ReadBytes(read, form), VE_OK);
    VTime inPlace;
    inPlace.SetNull(true);
    inPlace.FromStreamFields(year, form[2], form[3], milliseconds);
    EXPECT_TRUE(inPlace.IsNull()); // the flags are the caller's
    EXPECT_EQ(inPlace.GetStamp(), read.GetStamp());

    VLong8 number;
    number.SetNull(true);
    number.FromStreamValue(-5000000000LL);
    EXPECT_TRUE(number.IsNull());
    EXPECT_EQ(number.GetLong8(), -5000000000LL);
}

} // namespace
} // namespace qurn
