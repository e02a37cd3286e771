// TextTable.h - a result set printed as an aligned text table.
//
//   id | name  | city
//   ---+-------+------
//    1 | Alice | Paris
//    2 | Bob   | NULL
//   (2 rows)
//
// Columns are as wide as their widest cell; numbers are aligned right, other
// values left. A null value prints as NULL. Control characters in values are
// shown escaped (\n, \t, \r, \xNN) so that a value can neither break the
// layout nor send commands to the terminal.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kyvo::query {

class TextTable {
public:
    void AddColumn(const std::string& inName, bool inAlignRight);
    // One cell per column, UTF-8; std::nullopt is a null value.
    void AddRow(std::vector<std::optional<std::string>> inCells);

    size_t RowCount() const { return fRows.size(); }
    void Print(std::ostream& outStream) const;

    // The text shown for a value: control characters escaped.
    static std::string Escape(const std::string& inValue);

private:
    struct Column {
        std::string name;
        bool alignRight = false;
    };
    std::vector<Column> fColumns;
    std::vector<std::vector<std::optional<std::string>>> fRows;
};

} // namespace kyvo::query
