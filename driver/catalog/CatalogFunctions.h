// CatalogFunctions.h - the internal halves of the ten ODBC catalog functions.
//
// Each answers with a result that the driver builds itself: an empty result
// of the standard shape, filled (for tables, columns, keys and row
// identifiers) from internal queries on the server's system tables
// _USER_TABLES, _USER_VIEWS, _USER_COLUMNS, _USER_VIEW_COLUMNS,
// _USER_CONSTRAINTS and _USER_CONS_COLUMNS. Catalogs and schemas do not exist
// on the server: their arguments are ignored (SQLTablesW warns about them).
//
// Name arguments arrive as VStrings (null for an argument the application did
// not give) and go into the SQL as quoted literals, every apostrophe doubled,
// so that a name can never change what the query does. Names are matched
// exactly, case included.
//
// Every function answers the statement's state; the caller holds the driver
// lock and has cleared the statement's records.
#pragma once

#include "ColumnDescriptor.h"
#include "VString.h"

#include <cstdint>

class CHStatement;

// The shapes of the ten results.
struct CatalogShape {
    const ColumnDescriptor* fColumns;
    int16_t fCount;
};

class CatalogFunctions {
public:
    CatalogFunctions() = delete;

    static const CatalogShape kTables;
    static const CatalogShape kColumns;
    static const CatalogShape kPrimaryKeys;
    static const CatalogShape kForeignKeys;
    static const CatalogShape kSpecialColumns;
    static const CatalogShape kStatistics;
    static const CatalogShape kProcedures;
    static const CatalogShape kProcedureColumns;
    static const CatalogShape kTablePrivileges;
    static const CatalogShape kColumnPrivileges;

    // --- The SQL of the internal queries (also read by tests)

    // The quoted literal of a name: apostrophes around, each apostrophe
    // inside doubled. The text is taken as it is (no trimming, no brackets
    // dropped).
    static qurn::VString Literal(const qurn::VString& inName);

    // Non-temporary tables and their temporary flag: one table when
    // inTableLiteral is not empty, else all of them by name.
    static qurn::VString TablesQuery(const qurn::VString& inTableLiteral);
    static qurn::VString ViewsQuery(const qurn::VString& inViewLiteral);
    // Table (or view) name, column name, value kind, nullable, column id,
    // data length, and with inWithDates (a server that offered DATE-COLUMNS)
    // whether the column holds dates; a column literal narrows to one column.
    static qurn::VString TableColumnsQuery(const qurn::VString& inTableLiteral, const qurn::VString& inColumnLiteral,
                                           bool inWithDates = false);
    static qurn::VString ViewColumnsQuery(const qurn::VString& inViewLiteral, const qurn::VString& inColumnLiteral,
                                          bool inWithDates = false);
    // Table name, column name, place in the key of the table's primary key.
    static qurn::VString PrimaryKeysQuery(const qurn::VString& inTableLiteral);
    // Referenced table and column, referencing table and column, place in
    // the key; either literal may be empty (not narrowed).
    static qurn::VString ForeignKeysQuery(const qurn::VString& inPKTableLiteral, const qurn::VString& inFKTableLiteral);
    // Value kind, column name and column id of the columns of the table's
    // key constraints (and whether each holds dates, with inWithDates); only
    // non-nullable columns when asked.
    static qurn::VString SpecialColumnsQuery(const qurn::VString& inTableLiteral, bool inNoNulls,
                                             bool inWithDates = false);

    // --- The internal halves

    // Tables then views by name; temporary tables are never listed. The
    // types text picks TABLE and/or VIEW ("SYSTEM TABLE" alone: nothing);
    // a lone "%" name is every table; "%" as the only type with empty names
    // lists the table types. A catalog or schema gives 01000.
    static int16_t Tables(CHStatement& ioStatement, const qurn::VString* inCatalog, const qurn::VString* inSchema,
                          const qurn::VString* inTable, const qurn::VString* inTableTypes);
    // Table columns, and view columns when no table has the name (or no
    // name is given); ORDINAL_POSITION counts from 1 in each table or view.
    static int16_t Columns(CHStatement& ioStatement, const qurn::VString* inTable, const qurn::VString* inColumn);
    // HY009 without a table name.
    static int16_t PrimaryKeys(CHStatement& ioStatement, const qurn::VString* inTable);
    // HY009 when neither table is named.
    static int16_t ForeignKeys(CHStatement& ioStatement, const qurn::VString* inPKTable,
                               const qurn::VString* inFKTable);
    // SQL_BEST_ROWID: the columns of the table's key constraints, each once;
    // SQL_ROWVER: an empty result. HY097/HY098/HY099 for an identifier type,
    // scope or nullable out of range, HY009 without a table name.
    static int16_t SpecialColumns(CHStatement& ioStatement, int16_t inIdentifierType, const qurn::VString* inTable,
                                  int16_t inScope, int16_t inNullable);
    // An empty result of one of the five shapes that the server has nothing
    // for (statistics, procedures, procedure columns, privileges).
    static int16_t EmptyResult(CHStatement& ioStatement, const CatalogShape& inShape);
};
