// TextTable.cpp - column widths and the printed form of a result.
#include "TextTable.h"

#include "WideText.h"

#include <algorithm>
#include <cstdio>

namespace kyvo::query {

namespace {

// Collects column names and rows, then prints them aligned under a header. Names and cells are
// escaped as they are added, so Print measures and writes the same text. Nothing is written before
// Print, since a column's width depends on its widest cell, so the whole result stays in memory.
// Columns have to be added before rows, because AddRow fits each row to the columns known at that
// moment.
const std::string kNull = "NULL";

void Pad(std::ostream& outStream, size_t inCount)
{
    for (size_t i = 0; i < inCount; ++i)
        outStream << ' ';
}

} // namespace

void TextTable::AddColumn(const std::string& inName, bool inAlignRight)
{
    fColumns.push_back({Escape(inName), inAlignRight});
}

void TextTable::AddRow(std::vector<std::optional<std::string>> inCells)
{
    // A short row is filled up with nulls and surplus cells are dropped, so Print can index the
    // widths by cell.
    inCells.resize(fColumns.size());
    for (std::optional<std::string>& cell : inCells)
        if (cell)
            *cell = Escape(*cell);
    fRows.push_back(std::move(inCells));
}

std::string TextTable::Escape(const std::string& inValue)
{
    std::string shown;
    shown.reserve(inValue.size());
    // Unsigned, because where char is signed the bytes of a multi-byte UTF-8 character would be
    // negative, pass the test for below 0x20 and be escaped.
    for (unsigned char c : inValue) {
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

void TextTable::Print(std::ostream& outStream) const
{
    std::vector<size_t> widths;
    for (const Column& column : fColumns)
        widths.push_back(DisplayWidth(column.name));
    for (const auto& row : fRows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i] ? *row[i] : kNull));

    // Cells are separated by " | "; the last cell of a line is not padded
    // on its right, so lines carry no trailing blanks.
    const auto printLine = [&](const std::vector<const std::string*>& inCells) {
        for (size_t i = 0; i < inCells.size(); ++i) {
            if (i > 0)
                outStream << " | ";
            // Cannot wrap below zero: the widths were taken over these same names and cells, NULL
            // included.
            const size_t gap = widths[i] - DisplayWidth(*inCells[i]);
            const bool last = i + 1 == inCells.size();
            if (fColumns[i].alignRight)
                Pad(outStream, gap);
            outStream << *inCells[i];
            if (!fColumns[i].alignRight && !last)
                Pad(outStream, gap);
        }
        outStream << '\n';
    };

    std::vector<const std::string*> cells;
    for (const Column& column : fColumns)
        cells.push_back(&column.name);
    printLine(cells);
    // "-+-" is as wide as " | ", so the plus signs stand under the bars: widths 2 and 5 give
    // ---+------.
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i > 0)
            outStream << "-+-";
        outStream << std::string(widths[i], '-');
    }
    outStream << '\n';
    for (const auto& row : fRows) {
        cells.clear();
        for (const std::optional<std::string>& cell : row)
            cells.push_back(cell ? &*cell : &kNull);
        printLine(cells);
    }
    outStream << '(' << fRows.size() << (fRows.size() == 1 ? " row)" : " rows)") << '\n';
}

} // namespace kyvo::query
