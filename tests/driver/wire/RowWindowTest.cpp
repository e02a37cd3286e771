// A window of rows read in place from received bytes: the cells found do not
// depend on where the bytes were cut into reads, the reader stops before
// anything it must leave to the value's own stream reader, and the typed
// values made from the bytes are those the stream reader makes.
#include "RowWindow.h"

#include "ODBCParsing.h"
#include "VLong.h"
#include "VConstPtrStream.h"
#include "VString.h"
#include "VTime.h"
#include "VValueSingle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using kyvo::wire::Cell;
using kyvo::wire::ECell;
using kyvo::wire::RowWindow;

namespace {

void PutInt32(std::string& ioBytes, int32_t inValue) { ioBytes.append(reinterpret_cast<const char*>(&inValue), 4); }

// The stream form of a text: the count word -n, then n UTF-16 units.
std::string TextForm(const std::u16string& inText)
{
    std::string bytes;
    PutInt32(bytes, -static_cast<int32_t>(inText.size()));
    bytes.append(reinterpret_cast<const char*>(inText.data()), inText.size() * 2);
    return bytes;
}

std::string TimeForm(int16_t inYear, uint8_t inMonth, uint8_t inDay, int32_t inMilliseconds)
{
    std::string bytes(reinterpret_cast<const char*>(&inYear), 2);
    bytes += static_cast<char>(inMonth);
    bytes += static_cast<char>(inDay);
    PutInt32(bytes, inMilliseconds);
    return bytes;
}

// Rows of (integer, text, date) with a leading bookmark column made from the
// row's place.
const std::vector<int32_t> kTypes = {eType_INTEGER, eType_INTEGER, eType_WCHAR, eType_DATE};

std::string Rows()
{
    std::string bytes;
    auto value = [&](const std::string& inForm) { bytes += '1' + inForm; };
    std::string number;
    PutInt32(number, -7);
    value(number);
    value(TextForm(u"r\u00e9sum\u00e9"));
    value(TimeForm(2024, 2, 29, 0));
    bytes += '0'; // a null number
    value(TextForm(u""));
    value(TimeForm(0, 0, 0, 0)); // the zero date
    number.clear();
    PutInt32(number, 123456);
    value(number);
    value(TextForm(u"x\U0001F600"));
    bytes += '0';
    return bytes;
}

struct Taken {
    std::vector<ECell> kinds;
    std::vector<std::string> forms; // the bytes of each value cell
    std::vector<int64_t> longest;
};

// Takes three rows from the bytes cut into pieces at inCuts, appending each
// piece as the reader would.
Taken TakeInPieces(RowWindow& ioWindow, const std::string& inBytes, const std::vector<size_t>& inCuts)
{
    ioWindow.Start(kTypes, 3, true, 10);
    Taken taken;
    taken.longest.assign(kTypes.size(), -1);
    uint32_t row = 0;
    size_t column = 1;
    size_t at = 0;
    std::vector<size_t> ends = inCuts;
    ends.push_back(inBytes.size());
    for (size_t end : ends) {
        // What a read left untaken comes again at the start of the next one.
        const auto* bytes = reinterpret_cast<const uint8_t*>(inBytes.data()) + at;
        const uint64_t used = ioWindow.TakeCells(bytes, end - at, ioWindow.ByteCount(), 1, row, column,
                                                 taken.longest.data());
        EXPECT_NE(ioWindow.AppendBytes(bytes, used), nullptr);
        at += used;
    }
    EXPECT_EQ(at, inBytes.size());
    EXPECT_EQ(row, 3u);
    for (uint32_t r = 0; r < 3; ++r) {
        for (size_t c = 0; c < kTypes.size(); ++c) {
            const Cell& cell = ioWindow.At(r, c);
            taken.kinds.push_back(cell.fKind);
            if (cell.fKind == ECell::kBytes) {
                const int64_t size = kyvo::wire::StreamFormSize(kTypes[c], ioWindow.BytesOf(cell), 1 << 20);
                taken.forms.emplace_back(reinterpret_cast<const char*>(ioWindow.BytesOf(cell)),
                                         static_cast<size_t>(size));
            }
        }
    }
    return taken;
}

} // namespace

TEST(RowWindowTest, CellsDoNotDependOnWhereTheReadsEnd)
{
    const std::string bytes = Rows();
    RowWindow window;
    const Taken whole = TakeInPieces(window, bytes, {});
    const std::vector<ECell> kinds = {ECell::kPlace, ECell::kBytes, ECell::kBytes, ECell::kBytes,
                                      ECell::kPlace, ECell::kNull,  ECell::kBytes, ECell::kNull,
                                      ECell::kPlace, ECell::kBytes, ECell::kBytes, ECell::kNull};
    EXPECT_EQ(whole.kinds, kinds);
    ASSERT_EQ(whole.forms.size(), 6u);
    EXPECT_EQ(whole.forms[1], TextForm(u"r\u00e9sum\u00e9"));
    EXPECT_EQ(whole.forms[5], TextForm(u"x\U0001F600"));
    EXPECT_EQ(whole.longest[2], 6 * 4 + 4);
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Taken split = TakeInPieces(window, bytes, {cut});
        EXPECT_EQ(split.kinds, whole.kinds);
        EXPECT_EQ(split.forms, whole.forms);
        EXPECT_EQ(split.longest, whole.longest);
    }
}

TEST(RowWindowTest, StopsBeforeWhatTheValueReaderMustRead)
{
    std::string tagged;
    PutInt32(tagged, 5); // a positive count word starts a tagged text
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a row error status", std::string("2")},
        {"the stop status", std::string("\xFF")},
        {"an unknown status", std::string("7")},
        {"a tagged text", "1" + std::string(4, '\0') + "1" + tagged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RowWindow window;
        window.Start({0, eType_INTEGER, eType_CHAR}, 1, true, 0);
        std::vector<int64_t> longest(3, -1);
        uint32_t row = 0;
        size_t column = 1;
        const uint64_t used = window.TakeCells(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), 0,
                                               1, row, column, longest.data());
        EXPECT_EQ(row, 0u);
        EXPECT_EQ(used, c.bytes.size() > 5 ? 5u : 0u);
        EXPECT_EQ(column, used == 0 ? 1u : 2u);
    }
    // A column whose values only their own reader reads.
    RowWindow window;
    window.Start({0, eType_BINARY}, 1, true, 0);
    std::vector<int64_t> longest(2, -1);
    uint32_t row = 0;
    size_t column = 1;
    const std::string blob = "1" + std::string(8, '\0');
    EXPECT_EQ(window.TakeCells(reinterpret_cast<const uint8_t*>(blob.data()), blob.size(), 0, 1, row, column,
                               longest.data()),
              0u);
}

TEST(RowWindowTest, ValuesMadeFromTheBytesAreThoseOfTheStreamReader)
{
    const std::string bytes = Rows();
    RowWindow window;
    TakeInPieces(window, bytes, {});
    // Each value cell against the value read from its bytes by the value's
    // own stream reader.
    for (uint32_t r = 0; r < 3; ++r) {
        for (size_t c = 1; c < kTypes.size(); ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
            const ECell kind = window.At(r, c).fKind;
            const std::string form =
                kind == ECell::kBytes
                    ? std::string(reinterpret_cast<const char*>(window.BytesOf(window.At(r, c))),
                                  static_cast<size_t>(kyvo::wire::StreamFormSize(kTypes[c], window.BytesOf(window.At(r, c)),
                                                                                 1 << 20)))
                    : std::string();
            const qurn::VValueSingle* value = window.Value(r, c);
            if (kind == ECell::kNull) {
                EXPECT_EQ(value, nullptr);
                continue;
            }
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(window.At(r, c).fKind, ECell::kValue);
            EXPECT_FALSE(value->IsNull());
            std::unique_ptr<qurn::VValueSingle> read(ODBCParsing::CreateVValue(kTypes[c]));
            qurn::VConstPtrStream stream(form.data(), static_cast<uint32_t>(form.size()));
            ASSERT_EQ(stream.OpenReading(), qurn::VE_OK);
            ASSERT_EQ(read->ReadFromStream(&stream), qurn::VE_OK);
            stream.CloseReading();
            read->SetNull(false);
            EXPECT_TRUE(value->EqualToSameKind(read.get(), true)) << "the value differs from the stream reader's";
            // Asked again, the same value.
            EXPECT_EQ(window.Value(r, c), value);
        }
        // The bookmark is the row's place.
        const qurn::VValueSingle* bookmark = window.Value(r, 0);
        ASSERT_NE(bookmark, nullptr);
        EXPECT_EQ(bookmark->GetLong(), static_cast<int32_t>(10 + r));
    }
}

TEST(RowWindowTest, LocalRowsOfAnyWidth)
{
    RowWindow window;
    std::vector<qurn::VValueSingle*> first = {nullptr, new qurn::VLong(1)};
    window.AppendValues(first);
    std::vector<qurn::VValueSingle*> wider = {nullptr, new qurn::VLong(2), new qurn::VString("two")};
    window.AppendValues(wider);
    ASSERT_EQ(window.RowCount(), 2u);
    ASSERT_EQ(window.Width(), 3u);
    EXPECT_EQ(window.Value(0, 1)->GetLong(), 1);
    EXPECT_EQ(window.Value(0, 2), nullptr);
    EXPECT_EQ(window.Value(1, 1)->GetLong(), 2);
    qurn::VString text;
    window.Value(1, 2)->GetString(text);
    EXPECT_TRUE(text.EqualToString(qurn::VString("two"), true));
    EXPECT_EQ(window.Value(1, 0), nullptr);
    EXPECT_EQ(window.Value(2, 1), nullptr);
}

// Windows of random sizes one after the other, their values typed values
// made for some cells and nulls in others, as a reader makes them, then rows
// the driver makes itself, some wider: every cell answers its own value,
// however the cells and the values' slots were grown and reused.
TEST(RowWindowTest, TypedValuesStayWithTheirCells)
{
    std::mt19937 random(20261215);
    RowWindow window;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const size_t width = 1 + random() % 5;
        const auto rows = static_cast<uint32_t>(1 + random() % (round % 3 == 0 ? 3000 : 40));
        const auto firstPlace = static_cast<uint32_t>(random() % 100000);
        if (random() % 4 == 0)
            window.Clear();
        else
            window.Empty();
        // Column 0 the bookmark, the row's place.
        const std::vector<int32_t> types(width + 1, eType_INTEGER);
        window.Start(types, rows, true, firstPlace);
        // Per cell: 0 for null, else the number its value holds.
        std::vector<int64_t> expected(static_cast<size_t>(rows) * (width + 1), 0);
        for (uint32_t r = 0; r < rows; ++r) {
            for (size_t c = 1; c <= width; ++c) {
                const int32_t number = static_cast<int32_t>(random() % 1000000) + 1;
                if (random() % 3 == 0) {
                    window.At(r, c) = Cell{};
                    continue;
                }
                qurn::VValueSingle* value = window.ValueFor(r, c);
                ASSERT_NE(value, nullptr);
                value->FromLong(number);
                value->SetNull(false);
                expected[r * (width + 1) + c] = number;
            }
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const qurn::VValueSingle* place = window.Value(r, 0);
            ASSERT_NE(place, nullptr);
            ASSERT_EQ(place->GetLong(), static_cast<int32_t>(firstPlace + r));
            for (size_t c = 1; c <= width; ++c) {
                const qurn::VValueSingle* value = window.Value(r, c);
                const int64_t number = expected[r * (width + 1) + c];
                if (number == 0) {
                    ASSERT_EQ(value, nullptr) << r << " " << c;
                } else {
                    ASSERT_NE(value, nullptr) << r << " " << c;
                    ASSERT_EQ(value->GetLong(), number) << r << " " << c;
                }
            }
        }
    }
    // Rows the driver makes, widening as they come.
    window.Clear();
    std::vector<std::vector<int64_t>> made;
    for (int r = 0; r < 500; ++r) {
        const size_t width = 1 + random() % (r < 250 ? 3 : 7);
        std::vector<qurn::VValueSingle*> row(width, nullptr);
        std::vector<int64_t> numbers(width, 0);
        for (size_t c = 0; c < width; ++c) {
            if (random() % 3 == 0)
                continue;
            numbers[c] = static_cast<int32_t>(random() % 1000000) + 1;
            row[c] = new qurn::VLong(static_cast<int32_t>(numbers[c]));
        }
        window.AppendValues(row);
        made.push_back(numbers);
    }
    ASSERT_EQ(window.RowCount(), made.size());
    for (size_t r = 0; r < made.size(); ++r) {
        for (size_t c = 0; c < window.Width(); ++c) {
            const int64_t number = c < made[r].size() ? made[r][c] : 0;
            const qurn::VValueSingle* value = window.Value(r, c);
            if (number == 0) {
                ASSERT_EQ(value, nullptr) << r << " " << c;
            } else {
                ASSERT_NE(value, nullptr) << r << " " << c;
                ASSERT_EQ(value->GetLong(), number) << r << " " << c;
            }
        }
    }
}

// A statement's next result reuses the block of bytes of the last: a big
// window does not cost a fresh block, and its pages, on every execution.
TEST(RowWindowTest, TheNextResultKeepsTheBlockOfBytes)
{
    RowWindow window;
    const std::string bytes(300 * 1024, '\x01');
    window.Start({0, eType_INTEGER});
    const uint8_t* first = window.AppendBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_NE(first, nullptr);
    window.Clear();
    EXPECT_EQ(window.RowCount(), 0u);
    EXPECT_EQ(window.ByteCount(), 0u);
    window.Start({0, eType_INTEGER});
    EXPECT_EQ(window.AppendBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), first);
}
