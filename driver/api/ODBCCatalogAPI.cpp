// Exported catalog functions, wide and narrow: each checks its statement
// handle and its lengths, turns the names into VStrings (null for a name not
// given; narrow names are UTF-8) and calls its internal half.
#include "ODBCFrame_p.h"

#include "CHStatement.h"
#include "CatalogFunctions.h"

#include <array>
#include <optional>

using namespace kyvo;

namespace {

// A name argument: absent for a null pointer.
class Name {
public:
    const qurn::VString* Get() const { return fText ? &*fText : nullptr; }

    // Reads the argument; false after pushing a record.
    template <class Char>
    bool Read(CSQLHandle& ioHandle, const Char* inText, SQLSMALLINT inLength)
    {
        fText.reset();
        if (inText == nullptr)
            return true;
        fText.emplace();
        return TextOf(ioHandle, inText, inLength, *fText);
    }

private:
    std::optional<qurn::VString> fText;
};

// HY090 for a length that is neither SQL_NTS nor 0 or more.
bool BadLengths(CSQLHandle& ioHandle, std::initializer_list<SQLSMALLINT> inLengths)
{
    for (SQLSMALLINT length : inLengths) {
        if (length < 0 && length != SQL_NTS) {
            ioHandle.PushError(kSQLState_HY090);
            return true;
        }
    }
    return false;
}

// One name argument with its length, as the application gave it.
template <class Char>
struct Arg {
    const Char* fText;
    SQLSMALLINT fLength;
};

// Checks the lengths, reads the names and runs the body with them.
template <size_t N, class Char, class Body>
SQLRETURN RunCatalog(SQLHSTMT inStatement, const std::array<Arg<Char>, N>& inArgs, Body&& inBody)
{
    return RunCancellableFrame(inStatement, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        for (const Arg<Char>& arg : inArgs) {
            if (BadLengths(h, {arg.fLength}))
                return h.GetState();
        }
        std::array<Name, N> names;
        for (size_t i = 0; i < N; ++i) {
            if (!names[i].Read(h, inArgs[i].fText, inArgs[i].fLength))
                return h.GetState();
        }
        return inBody(static_cast<CHStatement&>(h), names);
    });
}

template <class Char>
SQLRETURN Tables(SQLHSTMT inStatement, Char* inCatalog, SQLSMALLINT inLength1, Char* inSchema, SQLSMALLINT inLength2,
                 Char* inTable, SQLSMALLINT inLength3, Char* inTypes, SQLSMALLINT inLength4)
{
    const std::array<Arg<Char>, 4> args{{{inCatalog, inLength1}, {inSchema, inLength2}, {inTable, inLength3},
                                         {inTypes, inLength4}}};
    return RunCatalog(inStatement, args, [&](CHStatement& s, const std::array<Name, 4>& n) {
        return CatalogFunctions::Tables(s, n[0].Get(), n[1].Get(), n[2].Get(), n[3].Get());
    });
}

template <class Char>
SQLRETURN Columns(SQLHSTMT inStatement, Char* inCatalog, SQLSMALLINT inLength1, Char* inSchema,
                  SQLSMALLINT inLength2, Char* inTable, SQLSMALLINT inLength3, Char* inColumn, SQLSMALLINT inLength4)
{
    const std::array<Arg<Char>, 4> args{{{inCatalog, inLength1}, {inSchema, inLength2}, {inTable, inLength3},
                                         {inColumn, inLength4}}};
    return RunCatalog(inStatement, args, [&](CHStatement& s, const std::array<Name, 4>& n) {
        return CatalogFunctions::Columns(s, n[2].Get(), n[3].Get());
    });
}

template <class Char>
SQLRETURN PrimaryKeys(SQLHSTMT inStatement, Char* inCatalog, SQLSMALLINT inLength1, Char* inSchema,
                      SQLSMALLINT inLength2, Char* inTable, SQLSMALLINT inLength3)
{
    const std::array<Arg<Char>, 3> args{{{inCatalog, inLength1}, {inSchema, inLength2}, {inTable, inLength3}}};
    return RunCatalog(inStatement, args, [&](CHStatement& s, const std::array<Name, 3>& n) {
        return CatalogFunctions::PrimaryKeys(s, n[2].Get());
    });
}

template <class Char>
SQLRETURN ForeignKeys(SQLHSTMT inStatement, Char* inPKCatalog, SQLSMALLINT inLength1, Char* inPKSchema,
                      SQLSMALLINT inLength2, Char* inPKTable, SQLSMALLINT inLength3, Char* inFKCatalog,
                      SQLSMALLINT inLength4, Char* inFKSchema, SQLSMALLINT inLength5, Char* inFKTable,
                      SQLSMALLINT inLength6)
{
    const std::array<Arg<Char>, 6> args{{{inPKCatalog, inLength1},
                                         {inPKSchema, inLength2},
                                         {inPKTable, inLength3},
                                         {inFKCatalog, inLength4},
                                         {inFKSchema, inLength5},
                                         {inFKTable, inLength6}}};
    return RunCatalog(inStatement, args, [&](CHStatement& s, const std::array<Name, 6>& n) {
        return CatalogFunctions::ForeignKeys(s, n[2].Get(), n[5].Get());
    });
}

template <class Char>
SQLRETURN SpecialColumns(SQLHSTMT inStatement, SQLUSMALLINT inIdentifierType, Char* inCatalog, SQLSMALLINT inLength1,
                         Char* inSchema, SQLSMALLINT inLength2, Char* inTable, SQLSMALLINT inLength3,
                         SQLUSMALLINT inScope, SQLUSMALLINT inNullable)
{
    const std::array<Arg<Char>, 3> args{{{inCatalog, inLength1}, {inSchema, inLength2}, {inTable, inLength3}}};
    return RunCatalog(inStatement, args, [&](CHStatement& s, const std::array<Name, 3>& n) {
        return CatalogFunctions::SpecialColumns(s, static_cast<int16_t>(inIdentifierType), n[2].Get(),
                                                static_cast<int16_t>(inScope), static_cast<int16_t>(inNullable));
    });
}

// The catalog functions whose results are always empty: only their lengths
// are checked.
SQLRETURN Empty(SQLHSTMT inStatement, std::initializer_list<SQLSMALLINT> inLengths, const CatalogShape& inShape)
{
    return RunCancellableFrame(inStatement, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        if (BadLengths(h, inLengths))
            return h.GetState();
        return CatalogFunctions::EmptyResult(static_cast<CHStatement&>(h), inShape);
    });
}

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                         SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                         SQLSMALLINT NameLength3, SQLWCHAR* TableType, SQLSMALLINT NameLength4)
{
    KYVO_TRACE_ENTRY;
    return Tables(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, TableType,
                  NameLength4);
}

KYVO_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                                        SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                        SQLSMALLINT NameLength3, SQLCHAR* TableType, SQLSMALLINT NameLength4)
{
    KYVO_TRACE_ENTRY;
    return Tables(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, TableType,
                  NameLength4);
}

KYVO_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                          SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                          SQLSMALLINT NameLength3, SQLWCHAR* ColumnName, SQLSMALLINT NameLength4)
{
    KYVO_TRACE_ENTRY;
    return Columns(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3,
                   ColumnName, NameLength4);
}

KYVO_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                                         SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                         SQLSMALLINT NameLength3, SQLCHAR* ColumnName, SQLSMALLINT NameLength4)
{
    KYVO_TRACE_ENTRY;
    return Columns(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3,
                   ColumnName, NameLength4);
}

KYVO_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName,
                                              SQLSMALLINT NameLength1, SQLWCHAR* SchemaName, SQLSMALLINT NameLength2,
                                              SQLWCHAR* TableName, SQLSMALLINT NameLength3)
{
    KYVO_TRACE_ENTRY;
    return PrimaryKeys(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3);
}

KYVO_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                                             SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                             SQLSMALLINT NameLength3)
{
    KYVO_TRACE_ENTRY;
    return PrimaryKeys(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3);
}

KYVO_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT StatementHandle, SQLWCHAR* PKCatalogName,
                                              SQLSMALLINT NameLength1, SQLWCHAR* PKSchemaName,
                                              SQLSMALLINT NameLength2, SQLWCHAR* PKTableName, SQLSMALLINT NameLength3,
                                              SQLWCHAR* FKCatalogName, SQLSMALLINT NameLength4,
                                              SQLWCHAR* FKSchemaName, SQLSMALLINT NameLength5,
                                              SQLWCHAR* FKTableName, SQLSMALLINT NameLength6)
{
    KYVO_TRACE_ENTRY;
    return ForeignKeys(StatementHandle, PKCatalogName, NameLength1, PKSchemaName, NameLength2, PKTableName,
                       NameLength3, FKCatalogName, NameLength4, FKSchemaName, NameLength5, FKTableName, NameLength6);
}

KYVO_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT StatementHandle, SQLCHAR* PKCatalogName, SQLSMALLINT NameLength1,
                                             SQLCHAR* PKSchemaName, SQLSMALLINT NameLength2, SQLCHAR* PKTableName,
                                             SQLSMALLINT NameLength3, SQLCHAR* FKCatalogName, SQLSMALLINT NameLength4,
                                             SQLCHAR* FKSchemaName, SQLSMALLINT NameLength5, SQLCHAR* FKTableName,
                                             SQLSMALLINT NameLength6)
{
    KYVO_TRACE_ENTRY;
    return ForeignKeys(StatementHandle, PKCatalogName, NameLength1, PKSchemaName, NameLength2, PKTableName,
                       NameLength3, FKCatalogName, NameLength4, FKSchemaName, NameLength5, FKTableName, NameLength6);
}

KYVO_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                                 SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                                 SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                                 SQLSMALLINT NameLength3, SQLUSMALLINT Scope, SQLUSMALLINT Nullable)
{
    KYVO_TRACE_ENTRY;
    return SpecialColumns(StatementHandle, IdentifierType, CatalogName, NameLength1, SchemaName, NameLength2,
                          TableName, NameLength3, Scope, Nullable);
}

KYVO_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                                SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                                                SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3,
                                                SQLUSMALLINT Scope, SQLUSMALLINT Nullable)
{
    KYVO_TRACE_ENTRY;
    return SpecialColumns(StatementHandle, IdentifierType, CatalogName, NameLength1, SchemaName, NameLength2,
                          TableName, NameLength3, Scope, Nullable);
}

KYVO_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT NameLength1, SQLWCHAR*,
                                             SQLSMALLINT NameLength2, SQLWCHAR*, SQLSMALLINT NameLength3,
                                             SQLUSMALLINT, SQLUSMALLINT)
{
    KYVO_TRACE_ENTRY;
    return Empty(StatementHandle, {NameLength1, NameLength2, NameLength3}, CatalogFunctions::kStatistics);
}

KYVO_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT NameLength1, SQLCHAR*,
                                            SQLSMALLINT NameLength2, SQLCHAR*, SQLSMALLINT NameLength3, SQLUSMALLINT,
                                            SQLUSMALLINT)
{
    KYVO_TRACE_ENTRY;
    return Empty(StatementHandle, {NameLength1, NameLength2, NameLength3}, CatalogFunctions::kStatistics);
}

KYVO_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT NameLength1, SQLWCHAR*,
                                             SQLSMALLINT NameLength2, SQLWCHAR*, SQLSMALLINT NameLength3)
{
    KYVO_TRACE_ENTRY;
    return Empty(StatementHandle, {NameLength1, NameLength2, NameLength3}, CatalogFunctions::kProcedures);
}

KYVO_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT NameLength1, SQLCHAR*,
                                            SQLSMALLINT NameLength2, SQLCHAR*, SQLSMALLINT NameLength3)
{
    KYVO_TRACE_ENTRY;
    return Empty(StatementHandle, {NameLength1, NameLength2, NameLength3}, CatalogFunctions::kProcedures);
}

KYVO_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT NameLength1,
                                                   SQLWCHAR*, SQLSMALLINT NameLength2, SQLWCHAR*,
                                                   SQLSMALLINT NameLength3, SQLWCHAR*, SQLSMALLINT NameLength4)
{
    KYVO_TRACE_ENTRY;
    return Empty(StatementHandle, {NameLength1, NameLength2, NameLength3, NameLength4},
                 CatalogFunctions::kProcedureColumns);
}

KYVO_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT NameLength1,
                                                  SQLCHAR*, SQLSMALLINT NameLength2, SQLCHAR*, SQLSMALLINT NameLength3,
                                                  SQLCHAR*, SQLSMALLINT NameLength4)
{
    KYVO_TRACE_ENTRY;
    return Empty(StatementHandle, {NameLength1, NameLength2, NameLength3, NameLength4},
                 CatalogFunctions::kProcedureColumns);
}

KYVO_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT NameLength1,
                                                  SQLWCHAR*, SQLSMALLINT NameLength2, SQLWCHAR*,
                                                  SQLSMALLINT NameLength3)
{
    KYVO_TRACE_ENTRY;
    return Empty(StatementHandle, {NameLength1, NameLength2, NameLength3}, CatalogFunctions::kTablePrivileges);
}

KYVO_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT NameLength1, SQLCHAR*,
                                                 SQLSMALLINT NameLength2, SQLCHAR*, SQLSMALLINT NameLength3)
{
    KYVO_TRACE_ENTRY;
    return Empty(StatementHandle, {NameLength1, NameLength2, NameLength3}, CatalogFunctions::kTablePrivileges);
}

KYVO_EXPORT SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT NameLength1,
                                                   SQLWCHAR*, SQLSMALLINT NameLength2, SQLWCHAR*,
                                                   SQLSMALLINT NameLength3, SQLWCHAR*, SQLSMALLINT NameLength4)
{
    KYVO_TRACE_ENTRY;
    return Empty(StatementHandle, {NameLength1, NameLength2, NameLength3, NameLength4},
                 CatalogFunctions::kColumnPrivileges);
}

KYVO_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT NameLength1,
                                                  SQLCHAR*, SQLSMALLINT NameLength2, SQLCHAR*, SQLSMALLINT NameLength3,
                                                  SQLCHAR*, SQLSMALLINT NameLength4)
{
    KYVO_TRACE_ENTRY;
    return Empty(StatementHandle, {NameLength1, NameLength2, NameLength3, NameLength4},
                 CatalogFunctions::kColumnPrivileges);
}
