// RowWindow.cpp - a window of result rows over their received bytes.
#include "RowWindow.h"

#include "ODBCParsing.h"
#include "StringUtils.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VString.h"
#include "VTime.h"
#include "VValueInfo.h"
#include "VValueSingle.h"
#include "VWord.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

using qurn::VValueSingle;

namespace kyvo::wire {

namespace {

// The bytes of the stream form of a value of type inType when they are
// fixed; 0 for a text (a count word, then the units); -1 for a form not
// counted here.
int8_t FixedFormSize(int32_t inType)
{
    switch (inType) {
    case eType_INTEGER: return 4;
    case eType_BIGINT:
    case eType_REAL:
    case eType_DATE:
    case eType_TIMESTAMP: return 8;
    case eType_SMALLINT: return 2;
    case eType_CHAR:
    case eType_WCHAR: return 0;
    default: return -1;
    }
}

// The units of a text form from its count word, or -1 when the form is not
// counted here: a count of 0 is the empty text, a negative count -n is
// followed by n UTF-16 units, a positive count starts a tagged form.
int64_t TextUnits(const uint8_t* inBytes)
{
    // The bytes come at whatever alignment the row gave them, so the word is copied out instead of
    // read through a cast pointer.
    int32_t word;
    std::memcpy(&word, inBytes, sizeof word);
    if (word > 0)
        return -1;
    // Negated in 64 bits, because the lowest 32-bit count has no positive 32-bit counterpart. A
    // word of -3 gives 3 units.
    const auto units = -static_cast<int64_t>(word);
    return units > static_cast<int64_t>(qurn::kMAX_VString_Length) ? -1 : units;
}

} // namespace

// The status byte is not part of the size: a text with count word -3 answers 4 + 3 * 2 = 10. A
// fixed form answers its size without a look at inAvailable, so a positive answer does not mean
// that the bytes are all there; the caller compares.
int64_t StreamFormSize(int32_t inType, const uint8_t* inBytes, uint64_t inAvailable)
{
    const int8_t fixed = FixedFormSize(inType);
    if (fixed != 0)
        return fixed > 0 ? fixed : kNotCounted;
    if (inAvailable < 4)
        return kMoreBytes;
    const int64_t units = TextUnits(inBytes);
    return units < 0 ? kNotCounted : 4 + units * 2;
}

namespace {

// The raw type of Value decides how many bytes are copied. The cast is not checked, so ioValue
// must really be of class Value.
template <class Value>
void ReadScalar(const uint8_t* inBytes, VValueSingle& ioValue)
{
    typename Value::RawType number;
    std::memcpy(&number, inBytes, sizeof number);
    static_cast<Value&>(ioValue).FromStreamValue(number);
}

} // namespace

// Expects the whole form at inBytes and an ioValue of the class that belongs to inType; neither is
// checked here. A text with a positive count word must not come here, as its units would not
// follow the word directly.
bool ReadStreamForm(int32_t inType, const uint8_t* inBytes, VValueSingle& ioValue)
{
    switch (inType) {
    case eType_INTEGER: ReadScalar<qurn::VLong>(inBytes, ioValue); break;
    case eType_BIGINT: ReadScalar<qurn::VLong8>(inBytes, ioValue); break;
    case eType_SMALLINT: ReadScalar<qurn::VWord>(inBytes, ioValue); break;
    case eType_REAL: ReadScalar<qurn::VReal>(inBytes, ioValue); break;
    case eType_DATE:
    case eType_TIMESTAMP: {
        int16_t year;
        int32_t milliseconds;
        std::memcpy(&year, inBytes, sizeof year);
        std::memcpy(&milliseconds, inBytes + 4, sizeof milliseconds);
        static_cast<qurn::VTime&>(ioValue).FromStreamFields(year, inBytes[2], inBytes[3], milliseconds);
        break;
    }
    case eType_CHAR:
    case eType_WCHAR: {
        int32_t word;
        std::memcpy(&word, inBytes, sizeof word);
        auto& text = static_cast<qurn::VString&>(ioValue);
        if (word == 0) {
            text.Clear();
            break;
        }
        const auto units = static_cast<int32_t>(-static_cast<int64_t>(word));
        text.FromUniChars(reinterpret_cast<const uint16_t*>(inBytes + 4), units);
        // The length is the only sign that the text took all its units. On a mismatch the function
        // leaves before SetNull(false), so the null mark is not changed here.
        if (text.GetLength() != units)
            return false;
        break;
    }
    default: return false;
    }
    ioValue.SetNull(false);
    return true;
}

// A blob answers eType_BINARY, a type that FixedFormSize does not count and ReadStreamForm
// refuses, so its bytes cannot be taken in place as a kBytes cell.
int32_t OwnKindType(uint8_t inKind)
{
    switch (inKind) {
    case qurn::VK_LONG: return eType_INTEGER;
    case qurn::VK_LONG8: return eType_BIGINT;
    case qurn::VK_REAL: return eType_REAL;
    case qurn::VK_STRING: return eType_WCHAR;
    case qurn::VK_BLOB: return eType_BINARY;
    default: return eType_None;
    }
}

// --- The window

RowWindow::~RowWindow() { Clear(); }

// Both blocks come from malloc or realloc, so they must go back through free and not delete[].
void RowWindow::FreeBlock::operator()(void* inBlock) const { std::free(inBlock); }

// Cells added by the growth are not initialised: whoever raises fRows must set them. With a
// capacity of 100, a request for 101 reserves max(101, 150) = 150. On failure the old cells and
// the old capacity stay in force.
bool RowWindow::_ReserveCells(size_t inCount)
{
    if (inCount <= fCellCapacity)
        return true;
    // At least half again as many: rows appended one by one (AddRow) grow
    // the cells a few times, not once a row.
    const size_t capacity = std::max(inCount, fCellCapacity + fCellCapacity / 2);
    if (capacity > SIZE_MAX / sizeof(Cell))
        return false;
    void* cells = std::realloc(fCells.get(), capacity * sizeof(Cell));
    if (cells == nullptr)
        return false;
    (void)fCells.release();
    // realloc has already dealt with the old block, so its pointer is released first; a plain
    // reset would free that block a second time.
    fCells.reset(static_cast<Cell*>(cells));
    fCellCapacity = capacity;
    return true;
}

// The slot answered may hold null or a value left by an earlier window, and the caller must reuse
// or delete what it finds. The vector may grow here, so a reference to an element has to be taken
// after this call.
size_t RowWindow::_TakeSlot()
{
    if (fValuesUsed == fValues.size())
        fValues.push_back(nullptr);
    return fValuesUsed++;
}

void RowWindow::Start(const std::vector<int32_t>& inTypes)
{
    fRows = 0;
    fByteCount = 0;
    fWireBytes = 0;
    fValuesUsed = 0;
    // The classes are looked up again only when the types differ from the last window's. The model
    // value serves just to ask for its class info; a type without a class leaves a null entry, on
    // which ValueFor gives up.
    if (inTypes != fTypes) {
        fTypes = inTypes;
        fClasses.assign(fTypes.size(), nullptr);
        for (size_t c = 0; c < fTypes.size(); ++c) {
            std::unique_ptr<VValueSingle> model(ODBCParsing::CreateVValue(fTypes[c]));
            if (model != nullptr)
                fClasses[c] = model->GetValueInfo();
        }
    }
    // Set even when the types are unchanged, since _Widen can have made the rows wider than the
    // list of types.
    fWidth = fTypes.size();
}

void RowWindow::Start(const std::vector<int32_t>& inTypes, uint32_t inRows, bool inPlaces, uint32_t inFirstPlace)
{
    Start(inTypes);
    fForms.resize(fTypes.size());
    // A date becomes 8 | 0x10 = 0x18, which keeps its size in the low bits and sets it apart from
    // a time stamp, which stays 8. An uncounted form stays -1.
    for (size_t c = 0; c < fTypes.size(); ++c)
        fForms[c] = static_cast<int8_t>(FixedFormSize(fTypes[c]) | (fTypes[c] == eType_DATE ? kDateForm : 0));
    fRests.assign(fTypes.size() + 1, 0);
    // Runs from the last column back, as each entry builds on the one after it. For INTEGER,
    // WCHAR, BIGINT the entries are 19, 14, 9 and 0: 1 + 8 for the last, 1 + 4 more for the text,
    // 1 + 4 more for the first. A date or uncounted column gives kNoRest to itself and to the
    // columns before it, while those behind it keep their sums.
    for (size_t c = fTypes.size(); c-- > 0;) {
        const int8_t form = fForms[c];
        const bool walked = form >= 0 && form < kDateForm && fRests[c + 1] != kNoRest;
        fRests[c] = walked ? fRests[c + 1] + 1 + static_cast<uint64_t>(form > 0 ? form : 4) : kNoRest;
    }
    // The cells are set by the reader, row after row: those of the window
    // before are not cleared.
    if (!_ReserveCells(static_cast<size_t>(inRows) * fWidth))
        throw std::bad_alloc();
    // Set only once the room is there: if the reservation throws, the window is left with no rows
    // instead of rows without cells.
    fRows = inRows;
    if (inPlaces && fWidth > 0) {
        for (uint32_t r = 0; r < inRows; ++r) {
            Cell& cell = fCells[static_cast<size_t>(r) * fWidth];
            cell.fKind = ECell::kPlace;
            cell.fOffset = inFirstPlace + r;
        }
    }
}

// Works at two speeds: a tight loop while the bytes at hand cover the rest of the row, and a
// careful step for one cell that checks every length. Whenever it stops, the bytes taken end just
// before the status byte of the cell at ioRow and ioColumn, so the caller can go on from there.
// After the last row ioRow equals the row count, and a further call takes nothing.
uint64_t RowWindow::TakeCells(const uint8_t* inBytes, uint64_t inCount, uint64_t inBase, size_t inFirstColumn,
                              uint32_t& ioRow, size_t& ioColumn, int64_t* ioLongest)
{
    // Offsets are 32 bits: what lies beyond is left to the value's reader.
    if (inBase >= UINT32_MAX || ioRow >= fRows)
        return 0;
    // Shortens the run so that each offset made below fits in 32 bits; a cell reaching past the
    // cut counts as not all there.
    if (inCount > UINT32_MAX - inBase)
        inCount = UINT32_MAX - inBase;
    const uint8_t* p = inBytes;
    const uint8_t* const end = inBytes + inCount;
    // The offset of a value is that of its status byte, plus 1.
    const uint64_t delta = inBase + 1 - reinterpret_cast<uintptr_t>(inBytes);
    const size_t width = fWidth;
    const int8_t* const forms = fForms.data();
    size_t row = ioRow;
    size_t column = ioColumn;
    const uint64_t* const rests = fRests.data();
    Cell* cells = fCells.get() + row * width;
    for (;;) {
        if (column == width) {
            if (++row == fRows)
                break;
            column = inFirstColumn;
            cells += width;
        }
        if (p == end)
            break;
        // kNoRest is larger than any count of bytes, so a column with a date or an uncounted form
        // at or after it goes to the careful step.
        if (static_cast<uint64_t>(end - p) >= rests[column]) {
            // The bytes at hand hold the rest of the row at its shortest:
            // numbers and time stamps need no look at the end, a text one.
            // Before each cell, end - p >= rests[column].
            for (;;) {
                // A null or another status leaves with nothing taken from this cell. The careful
                // step below handles it, and the next round may enter this loop again.
                if (*p != '1')
                    break;
                const int8_t form = forms[column];
                // The sum wraps in 64 bits and comes out as inBase + 1 + (p - inBytes): a status
                // byte 20 bytes in, with inBase 100, gives offset 121.
                const uint32_t offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) + delta);
                // No length check is needed: rests[column] is 1 + form + rests[column + 1], so
                // taking this cell keeps the condition for the next one. Dates cannot get here, so
                // form is a plain size.
                if (form > 0) {
                    p += 1 + form;
                } else {
                    const int64_t units = TextUnits(p + 1);
                    if (units < 0)
                        break;
                    const uint64_t size = 5 + static_cast<uint64_t>(units) * 2;
                    // rests counted this text as empty, so its units must fit on top of the later
                    // columns. With 3 units and 9 bytes for the rest of the row, 11 + 9 = 20 bytes
                    // must be left. If not, the careful step asks only whether this one cell is
                    // whole.
                    if (static_cast<uint64_t>(end - p) < size + rests[column + 1])
                        break;
                    if (ioLongest[column] < units * 4 + 4)
                        ioLongest[column] = units * 4 + 4;
                    p += size;
                }
                cells[column] = Cell{offset, ECell::kBytes};
                if (++column == width)
                    break;
            }
            // A finished row goes back to the top, which moves on to the next row; any other way
            // out of the loop leaves the current cell to the code below.
            if (column == width)
                continue;
        }
        Cell& cell = cells[column];
        const int8_t fixed = forms[column];
        if (*p == '1' && fixed > 0 && fixed < kDateForm) {
            // The common cell: a number or a time stamp.
            if (static_cast<uint64_t>(end - p) <= static_cast<uint64_t>(fixed))
                break;
            cell = Cell{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) + delta), ECell::kBytes};
            p += 1 + fixed;
            ++column;
            continue;
        }
        if (*p == '1') {
            const uint64_t left = static_cast<uint64_t>(end - p) - 1;
            const int8_t form = forms[column];
            uint64_t size;
            if (form > 0) {
                // The mask drops the date mark: 0x18 gives 8.
                size = static_cast<uint64_t>(form & 0x0F);
                if (left < size)
                    break;
                // Tested for dates only; a time stamp with the same bytes stays a kBytes cell. The
                // null still uses up its 9 bytes, or the next status byte would be looked for in
                // the wrong place.
                if ((form & kDateForm) != 0 && IsZeroDate(p + 1)) {
                    cell.fKind = ECell::kNull; // the zero date reads as null
                    p += 1 + size;
                    ++column;
                    continue;
                }
            } else if (form == 0) {
                // The count word itself may be cut by the end of the bytes, so it is read only
                // when all 4 of its bytes are there.
                if (left < 4)
                    break;
                const int64_t units = TextUnits(p + 1);
                if (units < 0)
                    break;
                size = 4 + static_cast<uint64_t>(units) * 2;
                if (left < size)
                    break;
                if (ioLongest[column] < units * 4 + 4)
                    ioLongest[column] = units * 4 + 4;
            } else {
                break;
            }
            cell.fOffset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) + delta);
            cell.fKind = ECell::kBytes;
            p += 1 + size;
            ++column;
        } else if (*p == '0') {
            cell.fKind = ECell::kNull;
            ++p;
            ++column;
        } else {
            break;
        }
    }
    ioRow = static_cast<uint32_t>(row);
    ioColumn = column;
    return static_cast<uint64_t>(p - inBytes);
}

// The emptied type list makes the next Start with columns look up the classes anew. The capacities
// stay untouched because the two blocks they describe are kept.
void RowWindow::Clear()
{
    for (VValueSingle* value : fValues)
        delete value;
    fValues.clear();
    fValuesUsed = 0;
    fTypes.clear();
    fClasses.clear();
    fForms.clear();
    fRests.clear();
    fWidth = 0;
    fRows = 0;
    fByteCount = 0;
    fWireBytes = 0;
}

// Only pointers and counts change hands, so typed values and byte pointers handed out earlier stay
// valid but now belong to the other window. A new member must be added here too, or the two
// windows would mix their states.
void RowWindow::Swap(RowWindow& ioOther) noexcept
{
    fTypes.swap(ioOther.fTypes);
    fClasses.swap(ioOther.fClasses);
    fForms.swap(ioOther.fForms);
    fRests.swap(ioOther.fRests);
    std::swap(fWidth, ioOther.fWidth);
    std::swap(fRows, ioOther.fRows);
    fCells.swap(ioOther.fCells);
    std::swap(fCellCapacity, ioOther.fCellCapacity);
    fValues.swap(ioOther.fValues);
    std::swap(fValuesUsed, ioOther.fValuesUsed);
    fBytes.swap(ioOther.fBytes);
    std::swap(fByteCount, ioOther.fByteCount);
    std::swap(fByteCapacity, ioOther.fByteCapacity);
    std::swap(fWireBytes, ioOther.fWireBytes);
}

void RowWindow::AddRow()
{
    const size_t end = (fRows + 1) * fWidth;
    if (!_ReserveCells(end))
        throw std::bad_alloc();
    // The room may hold cells of an earlier window or memory never set, so the row is made null
    // cell by cell before it counts.
    for (size_t i = fRows * fWidth; i < end; ++i)
        fCells[i] = Cell{};
    ++fRows;
}

// With a null inBytes the space is only set aside, and the caller fills it through the pointer
// answered. A refusal leaves the block and its count as they were.
uint8_t* RowWindow::AppendBytes(const uint8_t* inBytes, uint64_t inCount)
{
    // Written as a subtraction so that a huge inCount cannot wrap the sum; fByteCount itself stays
    // within 32 bits.
    if (inCount > UINT32_MAX - fByteCount)
        return nullptr;
    if (fByteCount + inCount > fByteCapacity) {
        // Doubles from 4096 up: a need of 10000 bytes ends at 16384. The cap below still leaves
        // enough, since the sum was held to UINT32_MAX above.
        uint64_t capacity = fByteCapacity < 4096 ? 4096 : fByteCapacity;
        while (capacity < fByteCount + inCount)
            capacity *= 2;
        if (capacity > UINT32_MAX)
            capacity = UINT32_MAX;
        // Grown in place where it can be: a large block is moved by the
        // system's page tables, its pages already touched kept.
        void* bytes = std::realloc(fBytes.get(), capacity);
        if (bytes == nullptr)
            return nullptr;
        (void)fBytes.release();
        fBytes.reset(static_cast<uint8_t*>(bytes));
        fByteCapacity = capacity;
    }
    // Taken after the growth, which may have moved the block. Pointers answered earlier are then
    // stale, while cells stay good because they hold offsets.
    uint8_t* place = fBytes.get() + fByteCount;
    if (inBytes != nullptr && inCount != 0)
        std::memcpy(place, inBytes, inCount);
    fByteCount += inCount;
    return place;
}

VValueSingle* RowWindow::ValueFor(size_t inRow, size_t inColumn)
{
    const qurn::VValueInfo* type = inColumn < fClasses.size() ? fClasses[inColumn] : nullptr;
    if (type == nullptr)
        return nullptr;
    const size_t index = _TakeSlot();
    VValueSingle*& slot = fValues[index];
    // A value left in the slot is reused when its class fits, which spares an allocation;
    // otherwise it is replaced.
    if (slot == nullptr || slot->GetValueInfo() != type) {
        delete slot;
        slot = ODBCParsing::CreateVValue(fTypes[inColumn]);
        if (slot == nullptr)
            return nullptr;
    }
    slot->SetNull(true);
    // This overwrites the cell's old offset, so a caller that still needs the bytes must copy the
    // cell beforehand, as Value does.
    At(inRow, inColumn) = Cell{static_cast<uint32_t>(index), ECell::kValue};
    return slot;
}

VValueSingle* RowWindow::ValueOfType(size_t inRow, size_t inColumn, int32_t inType)
{
    // Made before a slot is taken, so that a failure changes neither the cell nor the slots in
    // use.
    std::unique_ptr<VValueSingle> made(ODBCParsing::CreateVValue(inType));
    if (made == nullptr || inRow >= fRows || inColumn >= fWidth)
        return nullptr;
    const size_t index = _TakeSlot();
    VValueSingle*& slot = fValues[index];
    delete slot;
    slot = made.release();
    At(inRow, inColumn) = Cell{static_cast<uint32_t>(index), ECell::kValue};
    return slot;
}

const VValueSingle* RowWindow::Value(size_t inRow, size_t inColumn)
{
    if (inRow >= fRows || inColumn >= fWidth)
        return nullptr;
    // A copy and not a reference: ValueFor turns the cell into a kValue cell, and the old one is
    // needed to find the bytes and to put back on failure.
    const Cell cell = At(inRow, inColumn);
    switch (cell.fKind) {
    case ECell::kNull: return nullptr;
    case ECell::kValue: return fValues[cell.fOffset];
    case ECell::kBytes:
    case ECell::kPlace: {
        // A place has no bytes in the block, so this local stands in as its 4-byte integer form.
        // The column's own type must then be one whose class reads eType_INTEGER, because ValueFor
        // makes the value from the column's type.
        int32_t place = static_cast<int32_t>(cell.fOffset);
        const uint8_t* bytes = cell.fKind == ECell::kPlace ? reinterpret_cast<const uint8_t*>(&place) : BytesOf(cell);
        const int32_t type = cell.fKind == ECell::kPlace ? eType_INTEGER : fTypes[inColumn];
        VValueSingle* value = ValueFor(inRow, inColumn);
        if (value == nullptr || !ReadStreamForm(type, bytes, *value)) {
            At(inRow, inColumn) = cell; // left as it was
            return nullptr;
        }
        return value;
    }
    }
    return nullptr;
}

int64_t RowWindow::LongestUTF8(size_t inColumn) const
{
    // Starting at -1 lets an empty text pass the test below (0 > -1), so a column of empty texts
    // differs from one without texts.
    int64_t longest = -1;
    if (inColumn >= fWidth)
        return longest;
    for (size_t row = 0; row < fRows; ++row) {
        const Cell& cell = At(row, inColumn);
        const void* units = nullptr;
        int64_t count = 0;
        // The bytes are taken as a text without a look at the column's type, so the caller must
        // ask only for text columns.
        if (cell.fKind == ECell::kBytes) {
            // The stream form: the negated count of units, then the units.
            int32_t word;
            std::memcpy(&word, BytesOf(cell), sizeof word);
            units = BytesOf(cell) + 4;
            count = -static_cast<int64_t>(word);
        } else if (const auto* text = cell.fKind == ECell::kValue
                                          ? dynamic_cast<const qurn::VString*>(fValues[cell.fOffset])
                                          : nullptr) {
            units = text->GetCPointer();
            count = text->GetLength();
        } else {
            continue;
        }
        // A unit takes 3 bytes at most: a text that cannot pass is not counted.
        if (count * 3 > longest)
            longest = std::max(longest, StringUtils::UTF8Size(units, static_cast<int32_t>(count)));
    }
    return longest;
}

// The width is the stride of the rows, so cells must move: going from 2 to 3 columns, row 1 column
// 0 goes from index 2 to 3. The new block is filled before the old one is dropped. Added columns
// get no entry in fTypes, and TypeOf answers 0 for them.
void RowWindow::_Widen(size_t inWidth)
{
    // At least one cell, since malloc may answer null for 0 bytes and that would pass for a lack
    // of memory.
    const size_t count = std::max<size_t>(1, fRows * inWidth);
    std::unique_ptr<Cell[], FreeBlock> cells(static_cast<Cell*>(std::malloc(count * sizeof(Cell))));
    if (cells == nullptr)
        throw std::bad_alloc();
    for (size_t r = 0; r < fRows; ++r)
        for (size_t c = 0; c < inWidth; ++c)
            cells[r * inWidth + c] = c < fWidth ? fCells[r * fWidth + c] : Cell{};
    fCells = std::move(cells);
    fCellCapacity = count;
    fWidth = inWidth;
}

void RowWindow::AppendValues(std::vector<VValueSingle*>& ioValues)
{
    if (ioValues.size() > fWidth)
        _Widen(ioValues.size());
    // Comes before any value is taken: if it throws, ioValues still owns them all. It also makes
    // every cell null, which covers null entries and columns beyond the end of ioValues.
    AddRow();
    const size_t first = (fRows - 1) * fWidth;
    for (size_t c = 0; c < ioValues.size(); ++c) {
        if (ioValues[c] == nullptr)
            continue; // a null cell
        const size_t index = _TakeSlot();
        // The slot can still hold a value from an earlier window, which nothing else would free
        // once it is overwritten.
        delete fValues[index];
        fValues[index] = ioValues[c];
        // Cleared at once so that each value has a single owner, even if a later round throws.
        ioValues[c] = nullptr;
        fCells[first + c] = Cell{static_cast<uint32_t>(index), ECell::kValue};
    }
    ioValues.clear();
}

} // namespace kyvo::wire
