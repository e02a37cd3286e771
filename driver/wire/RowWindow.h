// RowWindow.h - the rows of one window of a result, kept as the server sent
// them: the received bytes of the window in one block, and per row one cell
// per column (column 0 the bookmark) that tells whether the value is null,
// where its stream form starts in the block, or which typed value holds it.
//
// Typed values are made from the bytes only when something asks for them
// (SQLGetData, bookmarks, positioned operations, the general conversion of a
// bound column), and are kept in the cell from then on; the common bound
// columns are written straight from the bytes by their conversion plan
// (ColumnPlan). Reading window after window allocates nothing once the first
// window is in: the block, the cells and the typed values are reused.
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
    kValue, // the typed value of the cell's slot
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
    }
    // Empties the window for another result: its typed values are freed,
    // its byte block and cells are kept (a block given up and taken again
    // on every result costs the fresh pages' faults each time).
    void Clear();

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

    // A typed value of the column's class for the cell (the slot's own when
    // it has that class), which becomes a kValue cell; the value is null
    // until it is read into. Null when the column has no class.
    qurn::VValueSingle* ValueFor(size_t inRow, size_t inColumn);
    // The typed value of the cell, made from its bytes the first time. Null
    // for a null cell, and when the value cannot be made (memory).
    const qurn::VValueSingle* Value(size_t inRow, size_t inColumn);

    // Appends a row of values, which the window takes (results the driver
    // makes itself); null entries are null cells.
    void AppendValues(std::vector<qurn::VValueSingle*>& ioValues);

private:
    // Lays the cells out for rows of inWidth cells (rows kept).
    void _Widen(size_t inWidth);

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
    // fRows * fWidth cells in use; the rest are kept for the next rows.
    std::vector<Cell> fCells;
    // One slot per cell; owned values, kept for reuse after their cell is gone.
    std::vector<qurn::VValueSingle*> fValues;
    std::unique_ptr<uint8_t[]> fBytes;
    uint64_t fByteCount = 0;
    uint64_t fByteCapacity = 0;
};

} // namespace kyvo::wire
