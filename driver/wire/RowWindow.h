// RowWindow.h - the rows of one window of a result, kept as the server sent
// them: the received bytes of the window in one block, and per row one cell
// per column (column 0 the bookmark) that tells whether the value is null,
// where its stream form starts in the block, or which typed value holds it.
//
// Typed values are made from the bytes only when something asks for them
// (SQLGetData, bookmarks, positioned operations, the general conversion of a
// bound column), and are kept in the cell from then on; the common bound
// columns are written straight from the bytes by their conversion plan
// (ColumnPlan). Reading window after window allocates nothing once the
// largest window is in: the block, the cells and the typed values are
// reused. The block and the cells grow in place (realloc): a window twice
// the last touches only its new pages, where a fresh block would fault in
// all of them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qurn {
class VValueInfo;
class VValueSingle;
} // namespace qurn

namespace kyvo::wire {

enum class ECell : uint8_t {
    kNull,  // SQL NULL
    kBytes, // the value's stream form starts at fOffset in the window's bytes
    kValue, // the typed value of slot fOffset of the window's values
    kPlace  // the row's 0-based place in the result (fOffset), a 32-bit integer
};

struct Cell {
    uint32_t fOffset = 0;
    ECell fKind = ECell::kNull;
};

// The bytes of the stream form of a value of the canonical type inType that
// starts at inBytes, of which inAvailable are at hand. Counted here are the
// forms of the integers (32, 64 and 16 bits), reals, dates, time stamps and
// untagged texts: kMoreBytes when the count word of a text is not at hand
// yet, kNotCounted for every other form (the value's own stream reader must
// read it).
constexpr int64_t kMoreBytes = -1;
constexpr int64_t kNotCounted = -2;
int64_t StreamFormSize(int32_t inType, const uint8_t* inBytes, uint64_t inAvailable);

// Whether the stream form of a date or time stamp (8 bytes: year in 16 bits,
// month, day, milliseconds in 32 bits) is the zero date, which a date column
// reads as null.
inline bool IsZeroDate(const uint8_t* inBytes)
{
    return inBytes[0] == 0 && inBytes[1] == 0 && inBytes[2] == 0 && inBytes[3] == 0;
}

// The canonical type whose values read the stream form of a value that came
// in a kind of its own (the toolbox's kind number inKind: a 32- or 64-bit
// integer, a real, a text or a blob), eType_None for any other kind.
int32_t OwnKindType(uint8_t inKind);

// Reads a counted stream form into a value of the class that
// ODBCParsing::CreateVValue makes for inType, and marks it not null. False
// when the value could not take it (memory).
bool ReadStreamForm(int32_t inType, const uint8_t* inBytes, qurn::VValueSingle& ioValue);

class RowWindow {
public:
    RowWindow() = default;
    ~RowWindow();
    RowWindow(const RowWindow&) = delete;
    RowWindow& operator=(const RowWindow&) = delete;

    // Empties the window for rows of the canonical types inTypes (one per
    // column from 0; 0 for a column without values from the server). The
    // block, the cells and the typed values are kept for the next rows.
    void Start(const std::vector<int32_t>& inTypes);
    // The same, and makes room for inRows rows whose cells the reader sets;
    // with inPlaces, column 0 of row r holds the place inFirstPlace + r.
    void Start(const std::vector<int32_t>& inTypes, uint32_t inRows, bool inPlaces, uint32_t inFirstPlace);
    // Empties the window of its rows, keeping its column types.
    void Empty()
    {
        fRows = 0;
        fByteCount = 0;
        fWireBytes = 0;
        fValuesUsed = 0;
    }
    // Empties the window for another result: its typed values are freed,
    // its byte block and cells are kept (a block given up and taken again
    // on every result costs the fresh pages' faults each time).
    void Clear();
    // Exchanges everything with another window: rows, bytes, cells and
    // typed values (a window is kept aside while another is read).
    void Swap(RowWindow& ioOther) noexcept;

    size_t RowCount() const { return fRows; }
    // Cells per row.
    size_t Width() const { return fWidth; }
    int32_t TypeOf(size_t inColumn) const { return inColumn < fTypes.size() ? fTypes[inColumn] : 0; }

    // Appends a row of null cells.
    void AddRow();
    Cell& At(size_t inRow, size_t inColumn) { return fCells[inRow * fWidth + inColumn]; }
    const Cell& At(size_t inRow, size_t inColumn) const { return fCells[inRow * fWidth + inColumn]; }
    const uint8_t* BytesOf(const Cell& inCell) const { return fBytes.get() + inCell.fOffset; }

    // The offset the next bytes appended get.
    uint64_t ByteCount() const { return fByteCount; }
    // The bytes the window's rows took in the reply, as the reader counted
    // them (0 for rows that did not come from a reply). The block holds
    // fewer when a value was read by its own reader into a typed value (a
    // value cut by the end of a socket read is): unlike ByteCount, this does
    // not depend on how the reply was cut into reads.
    uint64_t WireBytes() const { return fWireBytes; }
    void SetWireBytes(uint64_t inBytes) { fWireBytes = inBytes; }
    // Appends inCount bytes (copied when inBytes is not null) and answers
    // where they are, or null when the block cannot hold them (memory, or
    // more than offsets reach).
    uint8_t* AppendBytes(const uint8_t* inBytes, uint64_t inCount);

    // Takes cells in place from inCount received bytes at inBytes, which the
    // window will hold from offset inBase on (the reader appends them after):
    // from row ioRow, column ioColumn on, a null ("0") and a value ("1")
    // whose stream form StreamFormSize counts and that is whole in the bytes
    // become cells, a zero date a null cell; after the last column of a row
    // comes column inFirstColumn of the next. Stops before any other cell (a
    // status of its own, a form the value's reader must read, bytes not all
    // there) and after the last row. Answers the bytes taken; ioLongest[c]
    // grows to 4 bytes a unit, plus 4, of the longest text of column c.
    uint64_t TakeCells(const uint8_t* inBytes, uint64_t inCount, uint64_t inBase, size_t inFirstColumn,
                       uint32_t& ioRow, size_t& ioColumn, int64_t* ioLongest);

    // The bytes of the UTF-8 form (StringUtils::UTF8Size) of the longest
    // text of column inColumn, of texts; -1 when it holds none.
    int64_t LongestUTF8(size_t inColumn) const;

    // A typed value of the column's class for the cell, in a slot of its
    // own (whose value is kept when it has that class), which becomes a
    // kValue cell; the value is null until it is read into. Null when the
    // column has no class.
    qurn::VValueSingle* ValueFor(size_t inRow, size_t inColumn);
    // The same for a value of another class than its column's: one of the
    // canonical type inType (a value that came in a kind of its own). The
    // cell's value then converts as a value of that class. Null when the
    // type has no class, or without memory.
    qurn::VValueSingle* ValueOfType(size_t inRow, size_t inColumn, int32_t inType);
    // The typed value of the cell, made from its bytes the first time. Null
    // for a null cell, and when the value cannot be made (memory).
    const qurn::VValueSingle* Value(size_t inRow, size_t inColumn);

    // Appends a row of values, which the window takes (results the driver
    // makes itself); null entries are null cells.
    void AppendValues(std::vector<qurn::VValueSingle*>& ioValues);

private:
    // Lays the cells out for rows of inWidth cells (rows kept).
    void _Widen(size_t inWidth);
    // Room for inCount cells, the cells there kept; false without memory.
    bool _ReserveCells(size_t inCount);
    // The next free slot of the values.
    size_t _TakeSlot();

    struct FreeBlock {
        void operator()(void* inBlock) const;
    };

    std::vector<int32_t> fTypes;
    std::vector<const qurn::VValueInfo*> fClasses;
    // Per column: the bytes of a counted fixed form (with kDateForm for a
    // date), 0 for a text, -1 for a form not counted.
    static constexpr int8_t kDateForm = 0x10;
    std::vector<int8_t> fForms;
    // Per column c (and one past the last, 0): the fewest bytes that cells
    // c to the row's end take when each is a number, a time stamp or a text
    // (a status byte and the form, a text at its count word); kNoRest when
    // one of them is of another form.
    static constexpr uint64_t kNoRest = UINT64_MAX;
    std::vector<uint64_t> fRests;
    size_t fWidth = 0;
    size_t fRows = 0;
    // fRows * fWidth cells in use, fCellCapacity allocated (malloc): the rest
    // are kept for the next rows.
    std::unique_ptr<Cell[], FreeBlock> fCells;
    size_t fCellCapacity = 0;
    // The typed values of kValue cells, one slot each, the first
    // fValuesUsed in use: as many as the window has typed values (a value
    // cut by the end of a read, one asked for), not one per cell. Owned, and
    // kept for the next windows' values once their cell is gone.
    std::vector<qurn::VValueSingle*> fValues;
    size_t fValuesUsed = 0;
    // The block (malloc), fByteCapacity bytes.
    std::unique_ptr<uint8_t[], FreeBlock> fBytes;
    uint64_t fByteCount = 0;
    uint64_t fByteCapacity = 0;
    uint64_t fWireBytes = 0;
};

} // namespace kyvo::wire
