// RandomStatements.h - random SQL statements that SQLite takes, over a small
// schema of two tables, for the tests that run each statement two ways (as
// written and rewritten; through SQLite and through the driver and its
// server) and compare what they do: operators of every kind in sequences,
// numbers, literals, CASE, IN, subqueries, CAST, COLLATE, parameters, names
// repeated as their alias or given another item's alias, blanks and
// comments of every kind between tokens, texts that read as numbers (under
// a column declared DECIMAL, too), and numbers that name an item of
// the select list wherever SQL reads them so (ORDER BY, ORDER BY of a
// compound SELECT, GROUP BY), and in a window's ORDER BY (where SQLite reads
// them as constants). An item that is not a column alone has an alias,
// since the name SQLite gives such an item is its text.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>

namespace kyvo::test {

// The database the random statements run on.
inline constexpr char kRandomStatementSchema[] =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT, c REAL, text TEXT, m DECIMAL(10,2));"
    "INSERT INTO t VALUES (1, 5, 'x_1', 2.5, 'text', 1.5), (2, -3, 'it''s', NULL, NULL, 7), (3, 10, '5', 0.5, 'a', NULL),"
    " (4, NULL, 'A', -1.0, 'b', -0.25);"
    "CREATE TABLE u (k INTEGER, e TEXT);"
    "INSERT INTO u VALUES (1, 'x'), (5, '5'), (10, NULL), (-3, 'A');";

class StatementMaker {
public:
    explicit StatementMaker(uint32_t inSeed)
        : fRandom(inSeed)
    {
    }

    // A statement of any kind: an update, an insert, a delete or a query.
    std::string Statement()
    {
        switch (Pick(7)) {
        case 0:
            return "UPDATE t SET a" + Gap() + '=' + Gap() + Expression(Scope::kT, 2) + ", b = " +
                   Expression(Scope::kT, 1) + Where(Scope::kT);
        case 1:
            return "INSERT INTO t (a, b, c) VALUES (" + Expression(Scope::kNone, 2) + ',' + Gap() +
                   Expression(Scope::kNone, 1) + ", " + Expression(Scope::kNone, 1) + ')';
        case 2:
            return "DELETE FROM t" + Where(Scope::kT);
        case 3:
            return Wrapped();
        default:
            return Select();
        }
    }

    // A query: a SELECT, alone or read through a subquery or a WITH. The
    // order of its rows is that of its ORDER BY where it has one, which
    // orders all that tell its rows apart (or rows that differ in t's row),
    // and otherwise that of the tables' rows as stored.
    std::string Query() { return Pick(4) == 0 ? Wrapped() : Select(); }

private:
    enum class Scope { kNone, kT, kU, kTU }; // which tables' columns an expression may name

    uint32_t Pick(uint32_t inCount) { return fRandom() % inCount; }

    template <size_t N>
    const char* OneOf(const char* const (&inItems)[N])
    {
        return inItems[Pick(N)];
    }

    // The names of the select's result read through *.
    std::string Wrapped()
    {
        return Pick(2) == 0 ? "SELECT * FROM (" + Select() + ") s" : "WITH w AS (" + Select() + ") SELECT * FROM w";
    }

    // What stands between two tokens: never nothing, so that two signs never
    // make a third ("- -" is not "--").
    std::string Gap()
    {
        static const char* const kGaps[] = {" ", " ",  " ",         "  ",     "\t", "\n",
                                            " ", "\r\n", " /* c */ ", "/**/", " -- c\n"};
        return OneOf(kGaps);
    }

    std::string Column(Scope inScope)
    {
        // t's rowid last: a join with u, which has one too, cannot name it alone.
        static const char* const kT[] = {"a",  "b",  "c",     "[a]",  "\"b\"", "`c`", "t.a",
                                         "[t].[b]", "text", "m", "t.m", "id", "rowid", "[OID]"};
        static const char* const kU[] = {"k", "e", "[k]", "\"e\"", "`k`", "u.k"};
        if (inScope == Scope::kU || (inScope == Scope::kTU && Pick(2) == 0))
            return OneOf(kU);
        return kT[Pick(static_cast<uint32_t>(std::size(kT)) - (inScope == Scope::kTU ? 2 : 0))];
    }

    std::string Atom(Scope inScope)
    {
        static const char* const kNumbers[] = {"0", "1", "2", "5", "10", "007", "2.5", ".5", "1e2", "0x1F",
                                               "9223372036854775807"};
        // Texts that read as numbers too: under a column of numbers (a
        // compound SELECT's first branch) they stay texts.
        static const char* const kLiterals[] = {"'x'", "'it''s'", "''", "'5'", "'a'", "'- -'", "'--'", "'/*'",
                                                "'a a'", "'x_1'", "'007'", "'1.50'", "' 12'", "'-0'"};
        switch (Pick(inScope == Scope::kNone ? 4 : 6)) {
        case 0:
            return OneOf(kNumbers);
        case 1:
            return OneOf(kLiterals);
        case 2:
            return Pick(2) == 0 ? "?" : "NULL";
        case 3:
            return Pick(2) == 0 ? "TRUE" : "FALSE";
        default:
            return Column(inScope);
        }
    }

    std::string Expression(Scope inScope, int inDepth)
    {
        static const char* const kPrefixes[] = {"-", "+", "~", "NOT", "- -", "~ ~", "NOT NOT", "- + -", "-/**/-"};
        static const char* const kInfixes[] = {"||", "*",  "/",  "%",  "+",  "-",  "<<", ">>",  "&",  "|",
                                               "<",  "<=", ">",  ">=", "=",  "==", "!=", "<>",  "IS", "IS NOT",
                                               "AND", "OR", "LIKE", "GLOB", "- -", "+ -", "* -", "- ~", "|| -",
                                               "IS DISTINCT FROM", "IS NOT DISTINCT FROM"};
        static const char* const kPostfixes[] = {"ISNULL", "NOTNULL", "IS NULL", "IS NOT NULL", "COLLATE NOCASE",
                                                 "COLLATE binary"};
        static const char* const kTypes[] = {"INTEGER", "TEXT", "REAL", "NUMERIC", "BLOB"};
        static const char* const kCalls[] = {"abs", "length", "typeof", "lower", "quote"};
        if (inDepth <= 0)
            return Atom(inScope);
        const int d = inDepth - 1;
        switch (Pick(13)) {
        case 0:
        case 1:
            return Atom(inScope);
        case 2:
            return std::string(OneOf(kPrefixes)) + Gap() + Expression(inScope, d);
        case 3:
        case 4:
            return Expression(inScope, d) + Gap() + OneOf(kInfixes) + Gap() + Expression(inScope, d);
        case 5:
            return Expression(inScope, d) + Gap() + OneOf(kPostfixes);
        case 6:
            return '(' + Expression(inScope, d) + ')';
        case 7:
            return Pick(2) == 0 ? "CASE WHEN " + Expression(inScope, d) + " THEN " + Expression(inScope, d) +
                                      " ELSE " + Expression(inScope, d) + " END"
                                : "CASE " + Expression(inScope, d) + " WHEN " + Expression(inScope, d) + " THEN " +
                                      Expression(inScope, d) + " END";
        case 8:
            return "CAST(" + Expression(inScope, d) + " AS " + OneOf(kTypes) + ')';
        case 9:
            return std::string(OneOf(kCalls)) + '(' + Expression(inScope, d) + ')';
        case 10:
            return Expression(inScope, d) + (Pick(2) == 0 ? " IN (" : " NOT IN (") +
                   (Pick(2) == 0 ? Expression(inScope, d) + ", " + Expression(inScope, d)
                                 : "SELECT " + Item(Scope::kU, d, 0) + " FROM u") +
                   ')';
        case 11:
            return '(' + Expression(inScope, d) + ") BETWEEN (" + Expression(inScope, d) + ") AND (" +
                   Expression(inScope, d) + ')';
        default:
            // A scalar subquery over u, which may name the columns outside.
            return "(SELECT " + Item(Scope::kU, d, 0) + " FROM u" +
                   (Pick(2) == 0 ? " u" : "") + Where(inScope == Scope::kT ? Scope::kTU : Scope::kU) +
                   " ORDER BY 1 LIMIT 1)";
        }
    }

    // One item of a select list; inAlias numbers its alias when it needs one.
    std::string Item(Scope inScope, int inDepth, int inAlias)
    {
        switch (Pick(6)) {
        case 0: {
            // A column and its name again, written alike.
            const std::string column = Column(inScope);
            if (column.find('.') != std::string::npos)
                return column + Gap() + column.substr(column.find('.') + 1);
            return column + Gap() + column;
        }
        case 1:
            return Column(inScope);
        case 2: {
            // The alias of a column given to another item, as SQLite matches it.
            static const char* const kNames[] = {"a", "A", "[a]", "'a'", "\"a\"", "k", "K", "e"};
            return Expression(inScope, inDepth) + (Pick(2) == 0 ? " AS " : Gap()) + OneOf(kNames);
        }
        default:
            return Expression(inScope, inDepth) + (Pick(2) == 0 ? " AS " : Gap()) + 'x' + std::to_string(inAlias);
        }
    }

    std::string Where(Scope inScope) { return Pick(3) == 0 ? "" : " WHERE" + Gap() + Expression(inScope, 2); }

    // The numbers 1 to inCount in a random order, each one with a direction
    // when inDirections: an ORDER BY of them orders every row that differs
    // in one of the items they name.
    std::string Ordinals(int inCount, bool inDirections)
    {
        std::string numbers[8];
        for (int i = 0; i < inCount; ++i)
            numbers[i] = std::to_string(i + 1);
        for (int i = inCount - 1; i > 0; --i)
            std::swap(numbers[i], numbers[Pick(static_cast<uint32_t>(i) + 1)]);
        static const char* const kDirections[] = {"", " ASC", " DESC"};
        std::string list;
        for (int i = 0; i < inCount; ++i)
            list += (i == 0 ? "" : ", ") + numbers[i] + (inDirections ? OneOf(kDirections) : "");
        return list;
    }

    // A window function over the rows of the select, whose window's ORDER
    // BY and PARTITION BY are numbers: constants there, every row its
    // peers', so that its value does not depend on the rows' order.
    std::string Window(Scope inScope, int inItems)
    {
        static const char* const kCalls[] = {"sum", "count", "max", "min", "total"};
        const std::string number = std::to_string(1 + Pick(static_cast<uint32_t>(inItems)));
        return std::string(OneOf(kCalls)) + '(' + Column(inScope) + ") OVER (" +
               (Pick(3) == 0 ? "PARTITION BY " + number + ' ' : std::string()) + "ORDER BY " + number +
               (Pick(2) == 0 ? " DESC" : "") + ')';
    }

    std::string Select()
    {
        const int items = 1 + static_cast<int>(Pick(3));
        const bool join = Pick(4) == 0;
        const Scope scope = join ? Scope::kTU : Scope::kT;
        // A grouped select: its items are its groups, named by their numbers,
        // and a count of each group's rows follows them.
        const bool grouped = Pick(6) == 0;
        const bool distinct = !grouped && Pick(4) == 0;
        std::string sql = distinct ? "SELECT DISTINCT " : "SELECT ";
        bool x0 = false; // the first item's alias is x0
        for (int i = 0; i < items; ++i) {
            const std::string item = Item(scope, 2, i);
            x0 = x0 || (i == 0 && item.ends_with("x0"));
            sql += (i == 0 ? "" : "," + Gap()) + item;
        }
        int listed = items;
        if (grouped) {
            sql += ", count(*) AS n";
            ++listed;
        } else if (Pick(5) == 0) {
            sql += ", " + Window(scope, items) + " AS w";
            ++listed;
        }
        static const char* const kTables[] = {"t", "t t", "[t] [t]", "t/**/t", "`t`\n`t`", "t AS t"};
        sql += " FROM " + std::string(OneOf(kTables));
        if (join)
            sql += Pick(2) == 0 ? " JOIN u u ON " + Expression(scope, 1) : ", u";
        sql += Where(scope);
        if (grouped)
            sql += " GROUP BY " + Ordinals(items, false);
        if (listed == items && Pick(3) == 0) {
            // The same number of items over u, ordered by the result's columns.
            sql += Pick(2) == 0 ? " UNION ALL SELECT " : " UNION SELECT ";
            for (int i = 0; i < items; ++i)
                sql += (i == 0 ? "" : ", ") + Item(Scope::kU, 1, i);
            sql += " FROM u u" + Where(Scope::kU) + " ORDER BY " + Ordinals(items, true);
        } else if (grouped || Pick(3) == 0) {
            // Ordered by the numbers of the items, maybe cut short.
            sql += " ORDER BY " + Ordinals(listed, true);
            if (Pick(3) == 0)
                sql += " LIMIT " + std::to_string(1 + Pick(3));
        } else if (Pick(2) == 0) {
            static const char* const kOrders[] = {"a", "A", "[a]", "k", "x0", "1", "b COLLATE NOCASE", "- a"};
            std::string order = OneOf(kOrders);
            if ((order == "k" && !join) || (order == "x0" && !x0))
                order = "a";
            // Ties in order of t's rows and u's, wherever the terms lead.
            sql += " ORDER BY " + order + (!distinct ? join ? ", t.id, u.k" : ", t.id" : "");
        }
        return sql;
    }

    std::mt19937 fRandom;
};

} // namespace kyvo::test
