// Exported catalog functions: each checks its statement handle and its
// lengths, turns the wide names into VStrings (null for a name not given) and
// calls its internal half.
#include "ODBCFrame_p.h"

#include "CHStatement.h"
#include "CatalogFunctions.h"

#include <optional>

using namespace kyvo;

namespace {

// A name argument: absent for a null pointer.
class Name {
public:
    Name(const SQLWCHAR* inText, SQLSMALLINT inLength)
    {
        if (inText != nullptr)
            fText = FromWide(inText, inLength);
    }
    const qurn::VString* Get() const { return fText ? &*fText : nullptr; }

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

template <class Body>
SQLRETURN RunCatalog(SQLHSTMT inStatement, std::initializer_list<SQLSMALLINT> inLengths, Body&& inBody)
{
    return RunFrame(SQL_HANDLE_STMT, inStatement, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        if (BadLengths(h, inLengths))
            return h.GetState();
        return inBody(static_cast<CHStatement&>(h));
    });
}

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                         SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                         SQLSMALLINT NameLength3, SQLWCHAR* TableType, SQLSMALLINT NameLength4)
{
    return RunCatalog(StatementHandle, {NameLength1, NameLength2, NameLength3, NameLength4}, [&](CHStatement& s) {
        return CatalogFunctions::Tables(s, Name(CatalogName, NameLength1).Get(), Name(SchemaName, NameLength2).Get(),
                                        Name(TableName, NameLength3).Get(), Name(TableType, NameLength4).Get());
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                          SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                          SQLSMALLINT NameLength3, SQLWCHAR* ColumnName, SQLSMALLINT NameLength4)
{
    (void)CatalogName;
    (void)SchemaName;
    return RunCatalog(StatementHandle, {NameLength1, NameLength2, NameLength3, NameLength4}, [&](CHStatement& s) {
        return CatalogFunctions::Columns(s, Name(TableName, NameLength3).Get(), Name(ColumnName, NameLength4).Get());
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName,
                                              SQLSMALLINT NameLength1, SQLWCHAR* SchemaName, SQLSMALLINT NameLength2,
                                              SQLWCHAR* TableName, SQLSMALLINT NameLength3)
{
    (void)CatalogName;
    (void)SchemaName;
    return RunCatalog(StatementHandle, {NameLength1, NameLength2, NameLength3}, [&](CHStatement& s) {
        return CatalogFunctions::PrimaryKeys(s, Name(TableName, NameLength3).Get());
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT StatementHandle, SQLWCHAR* PKCatalogName,
                                              SQLSMALLINT NameLength1, SQLWCHAR* PKSchemaName,
                                              SQLSMALLINT NameLength2, SQLWCHAR* PKTableName, SQLSMALLINT NameLength3,
                                              SQLWCHAR* FKCatalogName, SQLSMALLINT NameLength4,
                                              SQLWCHAR* FKSchemaName, SQLSMALLINT NameLength5,
                                              SQLWCHAR* FKTableName, SQLSMALLINT NameLength6)
{
    (void)PKCatalogName;
    (void)PKSchemaName;
    (void)FKCatalogName;
    (void)FKSchemaName;
    return RunCatalog(StatementHandle, {NameLength1, NameLength2, NameLength3, NameLength4, NameLength5, NameLength6},
                      [&](CHStatement& s) {
                          return CatalogFunctions::ForeignKeys(s, Name(PKTableName, NameLength3).Get(),
                                                               Name(FKTableName, NameLength6).Get());
                      });
}

KYVO_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                                 SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                                 SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                                 SQLSMALLINT NameLength3, SQLUSMALLINT Scope, SQLUSMALLINT Nullable)
{
    (void)CatalogName;
    (void)SchemaName;
    return RunCatalog(StatementHandle, {NameLength1, NameLength2, NameLength3}, [&](CHStatement& s) {
        return CatalogFunctions::SpecialColumns(s, static_cast<int16_t>(IdentifierType),
                                                Name(TableName, NameLength3).Get(), static_cast<int16_t>(Scope),
                                                static_cast<int16_t>(Nullable));
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT NameLength1, SQLWCHAR*,
                                             SQLSMALLINT NameLength2, SQLWCHAR*, SQLSMALLINT NameLength3,
                                             SQLUSMALLINT, SQLUSMALLINT)
{
    return RunCatalog(StatementHandle, {NameLength1, NameLength2, NameLength3}, [&](CHStatement& s) {
        return CatalogFunctions::EmptyResult(s, CatalogFunctions::kStatistics);
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT NameLength1, SQLWCHAR*,
                                             SQLSMALLINT NameLength2, SQLWCHAR*, SQLSMALLINT NameLength3)
{
    return RunCatalog(StatementHandle, {NameLength1, NameLength2, NameLength3}, [&](CHStatement& s) {
        return CatalogFunctions::EmptyResult(s, CatalogFunctions::kProcedures);
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT NameLength1,
                                                   SQLWCHAR*, SQLSMALLINT NameLength2, SQLWCHAR*,
                                                   SQLSMALLINT NameLength3, SQLWCHAR*, SQLSMALLINT NameLength4)
{
    return RunCatalog(StatementHandle, {NameLength1, NameLength2, NameLength3, NameLength4}, [&](CHStatement& s) {
        return CatalogFunctions::EmptyResult(s, CatalogFunctions::kProcedureColumns);
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT NameLength1,
                                                  SQLWCHAR*, SQLSMALLINT NameLength2, SQLWCHAR*,
                                                  SQLSMALLINT NameLength3)
{
    return RunCatalog(StatementHandle, {NameLength1, NameLength2, NameLength3}, [&](CHStatement& s) {
        return CatalogFunctions::EmptyResult(s, CatalogFunctions::kTablePrivileges);
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT NameLength1,
                                                   SQLWCHAR*, SQLSMALLINT NameLength2, SQLWCHAR*,
                                                   SQLSMALLINT NameLength3, SQLWCHAR*, SQLSMALLINT NameLength4)
{
    return RunCatalog(StatementHandle, {NameLength1, NameLength2, NameLength3, NameLength4}, [&](CHStatement& s) {
        return CatalogFunctions::EmptyResult(s, CatalogFunctions::kColumnPrivileges);
    });
}
