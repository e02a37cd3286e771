// CatalogFunctions.cpp - the catalog results, their internal queries and the
// row callbacks that turn the queries' rows into rows of the results.
#include "CatalogFunctions.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "ODBCParsing.h"
#include "ODBCTypeInfo.h"
#include "StringUtils.h"
#include "VLong.h"
#include "VLong8.h"
#include "VString.h"
#include "VWord.h"

#include <set>
#include <vector>

#include <sql.h>

using qurn::VString;

namespace {

using Row = std::vector<qurn::VValueSingle*>;

// These strings name the value kind of a result column. A row callback must push a value of the
// matching kind at the same place: AddText for kText, AddWord for kWord, AddLong for kLong, or
// AddNull.
constexpr const char* kText = "VK_TEXT";
constexpr const char* kWord = "VK_WORD";
constexpr const char* kLong = "VK_LONG";

// SQLTablesRowCallback and SQLViewsRowCallback push exactly these five values in this order. The
// order here and in the callbacks has to change together, because a row carries values by place
// and not by name.
const ColumnDescriptor kTablesColumns[] = {
    {"TABLE_CAT", kText}, {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText}, {"TABLE_TYPE", kText}, {"REMARKS", kText},
};

// AddColumnRow fills these eighteen columns for tables and views alike. A column added or moved
// here needs the same change among its Add calls.
const ColumnDescriptor kColumnsColumns[] = {
    {"TABLE_CAT", kText},        {"TABLE_SCHEM", kText},       {"TABLE_NAME", kText},
    {"COLUMN_NAME", kText},      {"DATA_TYPE", kWord},         {"TYPE_NAME", kText},
    {"COLUMN_SIZE", kLong},      {"BUFFER_LENGTH", kLong},     {"DECIMAL_DIGITS", kWord},
    {"NUM_PREC_RADIX", kWord},   {"NULLABLE", kWord},          {"REMARKS", kText},
    {"COLUMN_DEF", kText},       {"SQL_DATA_TYPE", kWord},     {"SQL_DATETIME_SUB", kWord},
    {"CHAR_OCTET_LENGTH", kLong}, {"ORDINAL_POSITION", kLong}, {"IS_NULLABLE", kText},
};

const ColumnDescriptor kPrimaryKeysColumns[] = {
    {"TABLE_CAT", kText},   {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText},
    {"COLUMN_NAME", kText}, {"KEY_SEQ", kWord},     {"PK_NAME", kText},
};

// The PK columns describe the referenced table and the FK columns the referencing one;
// SQLForeignKeysCallback pushes fourteen values in this order.
const ColumnDescriptor kForeignKeysColumns[] = {
    {"PKTABLE_CAT", kText},   {"PKTABLE_SCHEM", kText}, {"PKTABLE_NAME", kText}, {"PKCOLUMN_NAME", kText},
    {"FKTABLE_CAT", kText},   {"FKTABLE_SCHEM", kText}, {"FKTABLE_NAME", kText}, {"FKCOLUMN_NAME", kText},
    {"KEY_SEQ", kWord},       {"UPDATE_RULE", kWord},   {"DELETE_RULE", kWord},  {"FKNAME", kText},
    {"PKNAME", kText},        {"DEFERRABILITY", kWord},
};

const ColumnDescriptor kSpecialColumnsColumns[] = {
    {"SCOPE", kWord},         {"COLUMN_NAME", kText},   {"DATA_TYPE", kWord},     {"TYPE_NAME", kText},
    {"COLUMN_SIZE", kLong},   {"BUFFER_LENGTH", kLong}, {"DECIMAL_DIGIT", kWord}, {"PSEUDO_COLUMN", kWord},
};

// No row callback here fills this shape or the four after it, so for them only the column names,
// kinds and order matter.
const ColumnDescriptor kStatisticsColumns[] = {
    {"TABLE_CAT", kText},      {"TABLE_SCHEM", kText},    {"TABLE_NAME", kText},       {"NON_UNIQUE", kWord},
    {"INDEX_QUALIFIER", kText}, {"INDEX_NAME", kText},    {"TYPE", kWord},             {"ORDINAL_POSITION", kWord},
    {"COLUMN_NAME", kText},    {"ASC_OR_DESC", kText},    {"CARDINALITY", kLong},      {"PAGES", kLong},
    {"FILTER_CONDITION", kText},
};

const ColumnDescriptor kProceduresColumns[] = {
    {"PROCEDURE_CAT", kText},     {"PROCEDURE_SCHEM", kText},   {"PROCEDURE_NAME", kText},
    {"NUM_INPUT_PARAMS", kText},  {"NUM_OUTPUT_PARAMS", kText}, {"NUM_RESULT_SETS", kText},
    {"REMARKS", kText},           {"PROCEDURE_TYPE", kWord},
};

const ColumnDescriptor kProcedureColumnsColumns[] = {
    {"PROCEDURE_CAT", kText},     {"PROCEDURE_SCHEM", kText}, {"PROCEDURE_NAME", kText}, {"COLUMN_NAME", kText},
    {"COLUMN_TYPE", kWord},       {"DATA_TYPE", kWord},       {"TYPE_NAME", kText},      {"COLUMN_SIZE", kLong},
    {"BUFFER_LENGTH", kLong},     {"DECIMAL_DIGITS", kWord},  {"NUM_PREC_RADIX", kWord}, {"NULLABLE", kWord},
    {"REMARKS", kText},           {"COLUMN_DEF", kText},      {"SQL_DATA_TYPE", kWord},  {"SQL_DATETIME_SUB", kWord},
    {"CHAR_OCTET_LENGTH", kLong}, {"ORDINAL_POSITION", kLong}, {"IS_NULLABLE", kText},
};

const ColumnDescriptor kTablePrivilegesColumns[] = {
    {"TABLE_CAT", kText}, {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText},   {"GRANTOR", kText},
    {"GRANTEE", kText},   {"PRIVILEGE", kText},   {"IS_GRANTABLE", kText},
};

const ColumnDescriptor kColumnPrivilegesColumns[] = {
    {"TABLE_CAT", kText}, {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText}, {"COLUMN_NAME", kText},
    {"GRANTOR", kText},   {"GRANTEE", kText},     {"PRIVILEGE", kText},  {"IS_GRANTABLE", kText},
};

// Takes the array by reference so that its length N is deduced. A column added to a table above is
// therefore counted without a separate constant to keep in step.
template <size_t N>
constexpr CatalogShape Shape(const ColumnDescriptor (&inColumns)[N])
{
    // Only the pointer is stored, so the array has to outlive the shape. The arrays above have
    // static storage and do.
    return CatalogShape{inColumns, static_cast<int16_t>(N)};
}

// --- Reading the internal query's buffers

// The bound buffers of the internal query's current row (see SQLStuffBuffer).
using Buffers = SQLStuffBuffer* const*;

// Gives an empty text when there are no buffers or the column has none, so a callback can push the
// outcome without checking for null first.
VString TextOf(Buffers inBuffers, int inColumn)
{
    VString text;
    // The buffer's text is passed with the null-terminated marker in place of a length, so its end
    // is found from its terminator.
    if (inBuffers != nullptr && inBuffers[inColumn] != nullptr)
        StringUtils::VStringFromODBCWString(inBuffers[inColumn]->Text(), StringUtils::kNTS, text);
    return text;
}

// A missing buffer reads as 0, which the caller can't tell from a stored 0.
int32_t LongOf(Buffers inBuffers, int inColumn)
{
    return inBuffers != nullptr && inBuffers[inColumn] != nullptr ? inBuffers[inColumn]->Long() : 0;
}

// A missing buffer reads as false and any nonzero byte as true. That makes a flag column without a
// buffer mean "not set".
bool ByteOf(Buffers inBuffers, int inColumn)
{
    return inBuffers != nullptr && inBuffers[inColumn] != nullptr && inBuffers[inColumn]->Byte() != 0;
}

// --- Building result rows

void AddNull(Row& ioRow) { ioRow.push_back(nullptr); }
// The row holds raw pointers to values made with new, and destroying or clearing the vector frees
// none of them. Whoever ends up with the row has to delete its values; a null pointer stands for
// SQL NULL.
void AddText(Row& ioRow, const VString& inText) { ioRow.push_back(new VString(inText)); }
void AddText(Row& ioRow, const char* inText) { ioRow.push_back(new VString(inText)); }
// The value is narrowed to 16 bits, so this suits codes, flags and key places that fit an int16_t.
// Sizes, lengths and column ids go through AddLong.
void AddWord(Row& ioRow, int32_t inValue) { ioRow.push_back(new qurn::VWord(static_cast<int16_t>(inValue))); }
void AddLong(Row& ioRow, int32_t inValue) { ioRow.push_back(new qurn::VLong(inValue)); }

// Concatenates the parts with nothing between them, so each part must bring its own spaces and
// commas.
VString Joined(std::initializer_list<const char*> inParts)
{
    VString text;
    for (const char* part : inParts)
        text.AppendString(VString(part));
    return text;
}

// The row callbacks' context: the statement whose catalog result the rows
// make (for the application's version and flags).
class RowsContext {
public:
    // Holds a plain pointer to the statement, and the callbacks get this object as a void pointer.
    // Both must stay alive until the query that uses them has returned; the callers keep the
    // context on their stack for that long.
    explicit RowsContext(CHStatement& inOwner) : fStatement(&inOwner) {}

    CHStatement* Get() const { return fStatement; }

    // SQLSpecialColumnsW delivers each key column once.
    std::set<int32_t> fDelivered;

private:
    CHStatement* fStatement;
};

// --- Row callbacks

bool SQLTablesRowCallback(Row& ioRow, Buffers inBuffers, void*)
{
    // Returning false drops the row. The test comes before the first Add call, so a dropped row
    // has had no values allocated for it. TablesQuery itself doesn't filter on the flag, which
    // makes this the place where temporary tables are left out.
    if (ByteOf(inBuffers, 1))
        return false; // temporary tables are the connection's own, not the schema's
    AddNull(ioRow);
    AddNull(ioRow);
    AddText(ioRow, TextOf(inBuffers, 0));
    AddText(ioRow, "TABLE");
    AddNull(ioRow);
    return true;
}

// Pushes the same five places as the table callback, since both add rows to one result. The view
// query reads only the name, so there is no temporary flag to test.
bool SQLViewsRowCallback(Row& ioRow, Buffers inBuffers, void*)
{
    AddNull(ioRow);
    AddNull(ioRow);
    AddText(ioRow, TextOf(inBuffers, 0));
    AddText(ioRow, "VIEW");
    AddNull(ioRow);
    return true;
}

// The type of the values of a catalog column of the value kind inKind: a
// time value of a column the server marks as holding dates is a date.
Eodbc3Type ValueTypeOfKind(int32_t inKind, bool inDates)
{
    const Eodbc3Type type = ODBCParsing::GetType(inKind);
    // The date mark counts only for a time value: eType_TIMESTAMP with the mark becomes
    // eType_DATE, while a column of another type keeps its type whatever the mark says.
    return type == eType_TIMESTAMP && inDates ? eType_DATE : type;
}

// The SQL type code of a column whose values are of the canonical type
// inValueType, as results describe it: a real is a double, text SQL_VARCHAR.
int32_t DescribedCode(Eodbc3Type inValueType)
{
    const Eodbc3Type type = ODBCParsing::DescribedType(inValueType);
    // Narrow and wide text both become SQL_VARCHAR here, so the code no longer tells them apart.
    // Callers that need the difference keep the value type beside the code.
    return type == eType_CHAR || type == eType_WCHAR ? SQL_VARCHAR : type;
}

// Buffers: name, column name, value kind, nullable, column id, data length,
// and whether it holds dates (from a server that tells it).
bool AddColumnRow(Row& ioRow, Buffers inBuffers, void* inContext)
{
    // The cast is valid only because Columns passes the address of a RowsContext; a query run with
    // another context type must not use this callback.
    auto* context = static_cast<RowsContext*>(inContext);
    CHStatement* statement = context != nullptr ? context->Get() : nullptr;
    if (statement == nullptr)
        return false;
    // Column 2 is the value kind and column 6 the date mark. These indexes follow the select list
    // of OwnedColumnsQuery, so the two must be changed together.
    const Eodbc3Type valueType = ValueTypeOfKind(LongOf(inBuffers, 2), ByteOf(inBuffers, 6));
    const int32_t code = DescribedCode(valueType);
    const int32_t dataLength = LongOf(inBuffers, 5);
    // The column size in digits or characters, the bytes of the C form; the
    // server keeps text in UTF-16, two bytes a character.
    const ODBCColumnSizes sizes = ODBCParsing::ColumnSizes(ODBCParsing::DescribedType(valueType));
    int32_t columnSize = sizes.fColumnSize;
    int32_t bufferLength = sizes.fOctetLength;
    // Text has no size fixed by its type, so the sizes found above are replaced by ones taken from
    // the column's own data length. Other types keep the sizes of their type.
    if (code == SQL_VARCHAR) {
        // The width test uses valueType because code is SQL_VARCHAR for both kinds of text. For
        // example, wide text with a data length of 80 gets a column size of 40 characters and a
        // buffer length of 80 bytes; narrow text with 80 gets 80 for both.
        columnSize = valueType == eType_WCHAR ? dataLength / 2 : dataLength;
        bufferLength = dataLength;
    }
    // The codes shown to the application depend on the statement as well as on the type, which is
    // why the callback needs the context. DATA_TYPE, SQL_DATA_TYPE and SQL_DATETIME_SUB are all
    // taken from this one answer so that they agree.
    const ShownTypeFields shown = ShowType(*statement, code);
    const bool nullable = ByteOf(inBuffers, 3);

    // From here on the calls follow kColumnsColumns place by place. Catalog and schema are null
    // because the server has neither.
    AddNull(ioRow);
    AddNull(ioRow);
    AddText(ioRow, TextOf(inBuffers, 0));
    AddText(ioRow, TextOf(inBuffers, 1));
    AddWord(ioRow, shown.fDataType);
    AddText(ioRow, ODBCTypeInfo::TypeName(code, valueType));
    AddLong(ioRow, columnSize);
    AddLong(ioRow, bufferLength);
    AddWord(ioRow, sizes.fDecimalDigits);
    AddWord(ioRow, sizes.fRadix);
    AddWord(ioRow, nullable ? 1 : 0);
    AddNull(ioRow);
    AddNull(ioRow);
    AddWord(ioRow, shown.fSQLDataType);
    // Both branches push one entry. Skipping the push when there is no subcode would shift the
    // remaining three values one column to the left.
    if (shown.fHasSubcode)
        AddWord(ioRow, shown.fSubcode);
    else
        AddNull(ioRow);
    AddLong(ioRow, bufferLength);
    // The ordinal position is the server's column id as it stands, not a count kept here.
    // Narrowing the query to one column therefore still gives that column's true place in its
    // table.
    AddLong(ioRow, LongOf(inBuffers, 4));
    // IS_NULLABLE repeats the NULLABLE flag as text; both come from the same local, so they can't
    // disagree.
    AddText(ioRow, nullable ? "YES" : "NO");
    return true;
}

bool SQLColumnsTableCallback(Row& ioRow, Buffers inBuffers, void* inContext)
{
    return AddColumnRow(ioRow, inBuffers, inContext);
}

// The view query reads the same columns as the table query, the column id
// included, so that ORDINAL_POSITION restarts at 1 for each view.
bool SQLColumnsViewCallback(Row& ioRow, Buffers inBuffers, void* inContext)
{
    return AddColumnRow(ioRow, inBuffers, inContext);
}

// Buffers: table name, column name and place in the key, as PrimaryKeysQuery selects them. PK_NAME
// is given as an empty text, not as null.
bool SQLPrimaryKeysCallback(Row& ioRow, Buffers inBuffers, void*)
{
    AddNull(ioRow);
    AddNull(ioRow);
    AddText(ioRow, TextOf(inBuffers, 0));
    AddText(ioRow, TextOf(inBuffers, 1));
    AddWord(ioRow, LongOf(inBuffers, 2));
    AddText(ioRow, VString());
    return true;
}

// Buffers: referenced table and column, referencing table and column, then the place in the key,
// in the order of ForeignKeysQuery. Each pair of names is preceded by its own null catalog and
// schema.
bool SQLForeignKeysCallback(Row& ioRow, Buffers inBuffers, void*)
{
    AddNull(ioRow);
    AddNull(ioRow);
    AddText(ioRow, TextOf(inBuffers, 0));
    AddText(ioRow, TextOf(inBuffers, 1));
    AddNull(ioRow);
    AddNull(ioRow);
    AddText(ioRow, TextOf(inBuffers, 2));
    AddText(ioRow, TextOf(inBuffers, 3));
    AddWord(ioRow, LongOf(inBuffers, 4));
    AddWord(ioRow, 3); // SQL_NO_ACTION
    AddWord(ioRow, 3);
    AddText(ioRow, VString());
    AddText(ioRow, VString());
    AddWord(ioRow, 7); // SQL_NOT_DEFERRABLE
    return true;
}

// Buffers: value kind, column name, column id, and whether it holds dates
// (from a server that tells it).
bool SQLSpecialColumnsCallback(Row& ioRow, Buffers inBuffers, void* inContext)
{
    auto* context = static_cast<RowsContext*>(inContext);
    CHStatement* statement = context != nullptr ? context->Get() : nullptr;
    if (statement == nullptr)
        return false;
    // insert() reports through second whether the column id is new. If ids 1, 2, 2 arrive, the
    // third row is dropped. The check comes before the first Add call, so nothing has been
    // allocated for a dropped row.
    if (!context->fDelivered.insert(LongOf(inBuffers, 2)).second)
        return false; // a column in two constraints is one row identifier column
    const Eodbc3Type valueType = ValueTypeOfKind(LongOf(inBuffers, 0), ByteOf(inBuffers, 3));
    const int32_t code = DescribedCode(valueType);
    const Eodbc3Type type = ODBCParsing::DescribedType(valueType);
    const bool text = code == SQL_VARCHAR;
    Eodbc3Type firstType = text ? eType_CHAR : type;
    int32_t bufferLength = 0;
    // firstType and bufferLength are locals handed over for this call to work on, and only
    // bufferLength is read afterwards. Text of either width is asked for as eType_CHAR, and the
    // statement's open-query flag takes part in the answer.
    ODBCParsing::GetType(VString(), firstType, bufferLength, statement->GetOpenQueryFlag());

    // Each row answers session scope, the widest of the three scopes that SpecialColumns accepts,
    // so it satisfies a request for a narrower one too.
    AddWord(ioRow, 2); // SQL_SCOPE_SESSION
    AddText(ioRow, TextOf(inBuffers, 1));
    AddWord(ioRow, ShowType(*statement, code).fDataType);
    AddText(ioRow, ODBCTypeInfo::TypeName(code, valueType));
    // SpecialColumnsQuery doesn't read the column's data length, so the size of a text column here
    // is a width that depends on the type and the open-query flag. It can differ from the
    // COLUMN_SIZE that AddColumnRow gives for the same column.
    AddLong(ioRow, text ? CHDescriptor::GetColumnDigitsWidth(eType_CHAR, statement->GetOpenQueryFlag())
                        : ODBCParsing::ColumnSizes(type).fColumnSize);
    AddLong(ioRow, bufferLength);
    AddWord(ioRow, ODBCParsing::ColumnSizes(type).fDecimalDigits);
    AddWord(ioRow, 1); // SQL_PC_NOT_PSEUDO
    return true;
}

// Whether the statement's server marks the columns that hold dates (the
// system tables' IS_DATE).
bool OffersDateColumns(CHStatement& inStatement)
{
    // A statement without a connection counts as one whose server doesn't mark dates, so the
    // queries leave IS_DATE out and time values stay timestamps.
    const CHConnection* connection = inStatement.GetConnection();
    return connection != nullptr && connection->OffersDateColumns();
}

// True (after pushing HY010) when the statement has no live connection.
bool NotConnected(CHStatement& ioStatement) { return ioStatement._GetParentIfConnected() == nullptr; }

// A name argument as written by the application: SQLGetInfo announces "\"
// as the search-pattern escape, so "\_", "\%" and "\\" stand for "_", "%"
// and "\".
VString Unescaped(const VString& inName)
{
    VString name;
    const uint16_t* units = inName.GetCPointer();
    const int32_t count = inName.GetLength();
    for (int32_t i = 0; units != nullptr && i < count; ++i) {
        // Only a backslash followed by one of the three characters is dropped. "a\_b" becomes
        // "a_b", while "a\b" and a name ending in a backslash stay as they are. After the extra
        // step the escaped character is appended without being examined again, so "\\_" gives
        // "\_".
        if (units[i] == '\\' && i + 1 < count && (units[i + 1] == '_' || units[i + 1] == '%' || units[i + 1] == '\\'))
            ++i;
        name.AppendUniChar(units[i]);
    }
    return name;
}

// The literal of a name argument, empty for no name.
VString LiteralOrEmpty(const VString* inName)
{
    // Empty means "no condition" to the query builders. A real literal always has at least its two
    // apostrophes, so the two cases can't be confused.
    return inName != nullptr && !inName->IsEmpty() ? CatalogFunctions::Literal(Unescaped(*inName)) : VString();
}

// The literal of a search-pattern argument, empty (no condition) for no
// name, an empty one or a lone "%".
VString PatternLiteral(const VString* inName)
{
    // The lone "%" is tested before unescaping. "%" therefore means no condition, while "\%"
    // passes this test and becomes the literal of a name that is one percent sign.
    return inName != nullptr && inName->EqualToUSASCIICString("%") ? VString() : LiteralOrEmpty(inName);
}

} // namespace

// The shapes point at the file-local arrays above, so other code can reach the column lists only
// through these members.
const CatalogShape CatalogFunctions::kTables = Shape(kTablesColumns);
const CatalogShape CatalogFunctions::kColumns = Shape(kColumnsColumns);
const CatalogShape CatalogFunctions::kPrimaryKeys = Shape(kPrimaryKeysColumns);
const CatalogShape CatalogFunctions::kForeignKeys = Shape(kForeignKeysColumns);
const CatalogShape CatalogFunctions::kSpecialColumns = Shape(kSpecialColumnsColumns);
const CatalogShape CatalogFunctions::kStatistics = Shape(kStatisticsColumns);
const CatalogShape CatalogFunctions::kProcedures = Shape(kProceduresColumns);
const CatalogShape CatalogFunctions::kProcedureColumns = Shape(kProcedureColumnsColumns);
const CatalogShape CatalogFunctions::kTablePrivileges = Shape(kTablePrivilegesColumns);
const CatalogShape CatalogFunctions::kColumnPrivileges = Shape(kColumnPrivilegesColumns);

// --- SQL

VString CatalogFunctions::Literal(const VString& inName)
{
    VString literal;
    literal.AppendUniChar('\'');
    const uint16_t* units = inName.GetCPointer();
    for (int32_t i = 0; units != nullptr && i < inName.GetLength(); ++i) {
        // An apostrophe in the name is written twice, so it can't end the literal early: it's
        // becomes 'it''s'. An empty name gives two apostrophes, which is still a complete literal.
        if (units[i] == '\'')
            literal.AppendUniChar('\'');
        literal.AppendUniChar(units[i]);
    }
    literal.AppendUniChar('\'');
    return literal;
}

// The argument must already be a quoted literal from Literal, or empty; it is appended to the SQL
// unchanged. The temporary flag is selected, not filtered on, and SQLTablesRowCallback acts on it.
VString CatalogFunctions::TablesQuery(const VString& inTableLiteral)
{
    VString sql("select [table_name],[temporary] from [_user_tables]");
    // Ordering is needed only for the full list. With a literal, the equality condition narrows
    // the rows to one name.
    if (inTableLiteral.IsEmpty())
        return sql.AppendString(VString(" order by [table_name]"));
    return sql.AppendString(VString(" where [table_name]=")).AppendString(inTableLiteral);
}

VString CatalogFunctions::ViewsQuery(const VString& inViewLiteral)
{
    VString sql("select [view_name] from [_user_views]");
    if (inViewLiteral.IsEmpty())
        return sql.AppendString(VString(" order by [view_name]"));
    return sql.AppendString(VString(" where [view_name]=")).AppendString(inViewLiteral);
}

namespace {

// The columns of tables or of views: inOwner names the column that holds the
// table's (view's) name in the system table inSource; either literal may be
// empty (no condition on it). Ordered by owner, then column place.
VString OwnedColumnsQuery(const char* inOwner, const char* inSource, const VString& inOwnerLiteral,
                          const VString& inColumnLiteral, bool inWithDates)
{
    const VString owner = Joined({"[", inOwner, "]"});
    VString sql = Joined({"select "});
    sql.AppendString(owner).AppendString(VString(","));
    // IS_DATE comes last so that the earlier columns keep their places whether or not it is
    // selected. Asking for it is left to the caller, who must know that the server offers the
    // column.
    sql.AppendString(Joined({"[COLUMN_NAME],", "[DATA_TYPE],", "[NULLABLE],", "[COLUMN_ID],", "[DATA_LENGTH]",
                             inWithDates ? ",[IS_DATE]" : "", " from ", inSource}));
    // The column condition opens the where clause when there is no owner condition and continues
    // it otherwise. With only a column literal the text is " where [COLUMN_NAME]='c'"; with both
    // it is " where [TABLE_NAME]='t' and [COLUMN_NAME]='c'".
    const char* joiner = " where ";
    if (!inOwnerLiteral.IsEmpty()) {
        sql.AppendString(VString(" where ")).AppendString(owner).AppendString(VString("=")).AppendString(inOwnerLiteral);
        joiner = " and ";
    }
    if (!inColumnLiteral.IsEmpty())
        sql.AppendString(VString(joiner)).AppendString(VString("[COLUMN_NAME]=")).AppendString(inColumnLiteral);
    // With one owner its name is the same in each row, so the column id alone orders them. Without
    // a fixed owner the name must come first, or columns of different tables would be interleaved.
    if (inOwnerLiteral.IsEmpty())
        sql.AppendString(VString(" order by ")).AppendString(owner).AppendString(VString(",[COLUMN_ID]"));
    else
        sql.AppendString(VString(" order by [COLUMN_ID]"));
    return sql;
}

} // namespace

VString CatalogFunctions::TableColumnsQuery(const VString& inTableLiteral, const VString& inColumnLiteral,
                                            bool inWithDates)
{
    return OwnedColumnsQuery("TABLE_NAME", "[_USER_COLUMNS]", inTableLiteral, inColumnLiteral, inWithDates);
}

VString CatalogFunctions::ViewColumnsQuery(const VString& inViewLiteral, const VString& inColumnLiteral,
                                           bool inWithDates)
{
    return OwnedColumnsQuery("VIEW_NAME", "[_USER_VIEW_COLUMNS]", inViewLiteral, inColumnLiteral, inWithDates);
}

// The literal must not be empty, since it is placed directly after an equals sign. PrimaryKeys
// ensures this by calling Literal even for an empty name.
VString CatalogFunctions::PrimaryKeysQuery(const VString& inTableLiteral)
{
    // Only the primary key: foreign keys that reference the table name it as
    // their related table too.
    VString sql = Joined({"select ", "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],",
                          "[_USER_CONS_COLUMNS].[RELATED_COLUMN_NAME],", "[_USER_CONS_COLUMNS].[COLUMN_POSITION]",
                          " from ", "[_USER_CONSTRAINTS],[_USER_CONS_COLUMNS]", " where (",
                          "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME]="});
    sql.AppendString(inTableLiteral);
    // The constraint id joins the two tables. Without it each primary key would be paired with the
    // key columns of all constraints. Ordering by column position returns the columns of a
    // composite key in key order.
    sql.AppendString(Joined({" and [_USER_CONSTRAINTS].[CONSTRAINT_TYPE]='P'",
                             " and [_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS].[CONSTRAINT_ID]",
                             ") order by ", "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],",
                             "[_USER_CONS_COLUMNS].[COLUMN_POSITION]"}));
    return sql;
}

VString CatalogFunctions::ForeignKeysQuery(const VString& inPKTableLiteral, const VString& inFKTableLiteral)
{
    VString sql = Joined({"select ", "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],",
                          "[_USER_CONS_COLUMNS].[RELATED_COLUMN_NAME],", "[_USER_CONS_COLUMNS].[TABLE_NAME],",
                          "[_USER_CONS_COLUMNS].[COLUMN_NAME],", "[_USER_CONS_COLUMNS].[COLUMN_POSITION]",
                          " from [_USER_CONS_COLUMNS],[_USER_CONSTRAINTS]", " where (",
                          "[_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS].[CONSTRAINT_ID]",
                          " and [_USER_CONSTRAINTS].[CONSTRAINT_TYPE]='R'"});
    // Each name condition is added only when given. With both, the result is the keys of one table
    // that refer to the other; with one, it is all keys from or to that table.
    if (!inFKTableLiteral.IsEmpty())
        sql.AppendString(VString(" and [_USER_CONS_COLUMNS].[TABLE_NAME]=")).AppendString(inFKTableLiteral);
    if (!inPKTableLiteral.IsEmpty())
        sql.AppendString(VString(" and [_USER_CONSTRAINTS].[RELATED_TABLE_NAME]=")).AppendString(inPKTableLiteral);
    sql.AppendString(VString(") order by "));
    // A table name fixed by a condition is left out of the ordering. Given only the referenced
    // table, rows are ordered by referencing table, constraint and position; given both, by
    // constraint and position.
    if (inPKTableLiteral.IsEmpty())
        sql.AppendString(VString("[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],"));
    if (inFKTableLiteral.IsEmpty())
        sql.AppendString(VString("[_USER_CONS_COLUMNS].[TABLE_NAME],"));
    // The constraint keeps the columns of one key together.
    sql.AppendString(VString("[_USER_CONSTRAINTS].[CONSTRAINT_ID],[_USER_CONS_COLUMNS].[COLUMN_POSITION]"));
    return sql;
}

// Joins constraints to their key columns and those to the table's columns. The constraint type
// isn't restricted, so a column that takes part in several constraints comes back several times;
// SQLSpecialColumnsCallback keeps the first.
VString CatalogFunctions::SpecialColumnsQuery(const VString& inTableLiteral, bool inNoNulls, bool inWithDates)
{
    VString sql = Joined({"select ", "[_USER_COLUMNS].[DATA_TYPE],", "[_USER_COLUMNS].[COLUMN_NAME],",
                          "[_USER_COLUMNS].[COLUMN_ID]", inWithDates ? ",[_USER_COLUMNS].[IS_DATE]" : "", " from ",
                          "[_USER_COLUMNS],[_USER_CONSTRAINTS],[_USER_CONS_COLUMNS]", " where (",
                          "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME]="});
    sql.AppendString(inTableLiteral);
    // Column ids count within one table, so matching the id alone would also bring in equally
    // numbered columns of other tables. The table id condition prevents that.
    sql.AppendString(Joined({" and [_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS].[CONSTRAINT_ID]",
                             " and [_USER_COLUMNS].[COLUMN_ID]=[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID]",
                             " and [_USER_COLUMNS].[TABLE_ID]=[_USER_CONSTRAINTS].[RELATED_TABLE_ID]"}));
    if (inNoNulls)
        sql.AppendString(VString(" and [_USER_COLUMNS].[NULLABLE]=cast(0 as Boolean)"));
    sql.AppendString(VString(" ) order by [_USER_COLUMNS].[COLUMN_ID]"));
    return sql;
}

// --- Internal halves

int16_t CatalogFunctions::EmptyResult(CHStatement& ioStatement, const CatalogShape& inShape)
{
    // The cursor of an earlier result is closed before the new result is built on the same
    // statement.
    ioStatement.CloseCursor();
    ioStatement.BuildEmptyResultSet(inShape.fColumns, inShape.fCount);
    return ioStatement.GetState();
}

int16_t CatalogFunctions::Tables(CHStatement& ioStatement, const VString* inCatalog, const VString* inSchema,
                                 const VString* inTable, const VString* inTableTypes)
{
    if (NotConnected(ioStatement))
        return ioStatement.GetState();
    // The shape is built before the arguments are looked at, so the early returns below still
    // leave a result with the right columns and no rows.
    ioStatement.BuildEmptyResultSet(kTables.fColumns, kTables.fCount);
    if (inCatalog != nullptr && !inCatalog->IsEmpty())
        ioStatement.PushError(kSQLState_01000, "Catalog not implemented in Kyvo.\nCan't return catalogs list.");
    if (inSchema != nullptr && !inSchema->IsEmpty())
        ioStatement.PushError(kSQLState_01000, "Schema not implemented in Kyvo.\nCan't return schemas list.");
    if (!ioStatement.IsStateClear())
        return ioStatement.GetState();

    // SQL_ALL_TABLE_TYPES: "%" as the only type with empty catalog, schema
    // and table names asks for the list of table types.
    if (inTableTypes != nullptr && inTableTypes->EqualToUSASCIICString("%") && inCatalog != nullptr &&
        inCatalog->IsEmpty() && inSchema != nullptr && inSchema->IsEmpty() && inTable != nullptr &&
        inTable->IsEmpty()) {
        // Each row built here has six entries, one more than kTables has columns: a running index,
        // 0 for TABLE and 1 for VIEW, followed by the five column values. No query is sent to the
        // server.
        int64_t index = 0;
        for (const char* type : {"TABLE", "VIEW"}) {
            Row row;
            row.push_back(new qurn::VLong8(index++));
            AddNull(row);
            AddNull(row);
            AddNull(row);
            AddText(row, type);
            AddNull(row);
            ioStatement.AddToRowSet(&row);
            // This function made the row's values and still owns them after AddToRowSet, so it
            // frees them here. Deleting the null entries has no effect.
            for (qurn::VValueSingle* value : row)
                delete value;
        }
        return ioStatement.GetState();
    }

    VString literal;
    if (inTable != nullptr) {
        // The argument is const, so white space is removed from a copy.
        VString name(*inTable);
        name.RemoveWhiteSpaces();
        // A lone '%' names every table.
        literal = PatternLiteral(&name);
    }

    bool tables = true;
    bool views = true;
    VString types;
    if (inTableTypes != nullptr)
        types = *inTableTypes;
    types.RemoveWhiteSpaces();
    if (!types.IsEmpty()) {
        // Positions count from 1 and 0 means not found, as the comparisons below rely on.
        int32_t tablePosition = StringUtils::FindASCIINoCase(types, "TABLE");
        bool system = false;
        const int32_t systemPosition = StringUtils::FindASCIINoCase(types, "SYSTEM TABLE");
        if (systemPosition > 0 && (tablePosition == 0 || systemPosition <= tablePosition)) {
            // "SYSTEM TABLE" names no table of the schema; look for a plain
            // "TABLE" after it.
            system = true;
            // The plain search also hits the TABLE inside SYSTEM TABLE, so it resumes 12
            // characters on, past that phrase. For "SYSTEM TABLE,VIEW" the positions are 1 and 8;
            // the new search starts at 13 and finds nothing, leaving views only. For "TABLE,SYSTEM
            // TABLE" they are 7 and 1, so the first hit stands.
            tablePosition = StringUtils::FindASCIINoCase(types, "TABLE", systemPosition + 12);
        }
        tables = tablePosition > 0;
        views = StringUtils::FindASCIINoCase(types, "VIEW") > 0;
        // A types text that names none of the known types is treated like no text and lists both.
        // The system flag keeps "SYSTEM TABLE" alone from falling into this case.
        if (!tables && !views && !system)
            tables = views = true;
    }

    if (tables)
        ioStatement.RequestAndCallbackForeachRow(TablesQuery(literal), SQLTablesRowCallback, nullptr);
    // Views are added to the same result after the tables. A record left by the table query skips
    // this step, so its state is what the caller gets.
    if (views && ioStatement.IsStateClear())
        ioStatement.RequestAndCallbackForeachRow(ViewsQuery(literal), SQLViewsRowCallback, nullptr);
    return ioStatement.GetState();
}

int16_t CatalogFunctions::Columns(CHStatement& ioStatement, const VString* inTable, const VString* inColumn)
{
    if (NotConnected(ioStatement))
        return ioStatement.GetState();
    ioStatement.CloseCursor();
    // A lone "%" (what report tools pass) or no name lists every table or column.
    const VString table = PatternLiteral(inTable);
    // PatternLiteral recognizes only a lone "%" as a wildcard. Within a longer name the character
    // is kept and compared by equality.
    const VString column = PatternLiteral(inColumn);
    RowsContext context(ioStatement);
    ioStatement.BuildEmptyResultSet(kColumns.fColumns, kColumns.fCount);
    // The same flag goes to both queries, so table and view rows have the same buffer layout for
    // their shared callback.
    const bool dates = OffersDateColumns(ioStatement);
    // The return value decides on the view query. A named view yields no row here and is looked up
    // next. A table without the requested column also yields none, so the view query runs for it
    // too.
    const bool kept = ioStatement.RequestAndCallbackForeachRow(TableColumnsQuery(table, column, dates),
                                                               SQLColumnsTableCallback, &context);
    // A name that is no table may be a view's.
    if ((table.IsEmpty() || !kept) && ioStatement.IsStateClear())
        ioStatement.RequestAndCallbackForeachRow(ViewColumnsQuery(table, column, dates), SQLColumnsViewCallback,
                                                 &context);
    return ioStatement.GetState();
}

int16_t CatalogFunctions::PrimaryKeys(CHStatement& ioStatement, const VString* inTable)
{
    // The null check precedes the connection check and CloseCursor. A call without a table name
    // therefore gets HY009 even on an unconnected statement, and this function leaves an open
    // cursor alone.
    if (inTable == nullptr)
        return ioStatement.PushError(kSQLState_HY009, "The table name is a null pointer.");
    if (NotConnected(ioStatement))
        return ioStatement.GetState();
    ioStatement.CloseCursor();
    ioStatement.BuildEmptyResultSet(kPrimaryKeys.fColumns, kPrimaryKeys.fCount);
    ioStatement.RequestAndCallbackForeachRow(PrimaryKeysQuery(Literal(Unescaped(*inTable))), SQLPrimaryKeysCallback,
                                             nullptr);
    return ioStatement.GetState();
}

int16_t CatalogFunctions::ForeignKeys(CHStatement& ioStatement, const VString* inPKTable, const VString* inFKTable)
{
    // A null name and an empty one both give an empty literal, so either counts as not given in
    // the check below.
    const VString pk = LiteralOrEmpty(inPKTable);
    const VString fk = LiteralOrEmpty(inFKTable);
    if (pk.IsEmpty() && fk.IsEmpty())
        return ioStatement.PushError(kSQLState_HY009, "Neither a primary-key table nor a foreign-key table is named.");
    if (NotConnected(ioStatement))
        return ioStatement.GetState();
    ioStatement.CloseCursor();
    ioStatement.BuildEmptyResultSet(kForeignKeys.fColumns, kForeignKeys.fCount);
    ioStatement.RequestAndCallbackForeachRow(ForeignKeysQuery(pk, fk), SQLForeignKeysCallback, nullptr);
    return ioStatement.GetState();
}

int16_t CatalogFunctions::SpecialColumns(CHStatement& ioStatement, int16_t inIdentifierType, const VString* inTable,
                                         int16_t inScope, int16_t inNullable)
{
    constexpr int16_t kBestRowID = 1; // SQL_BEST_ROWID
    constexpr int16_t kRowVer = 2;    // SQL_ROWVER
    // The arguments are checked in a fixed order: identifier type, scope, nullable, table name.
    // Only the first failure is reported, before the cursor or the result is touched.
    if (inIdentifierType != kBestRowID && inIdentifierType != kRowVer)
        return ioStatement.PushError(kSQLState_HY097);
    if (inScope < 0 || inScope > 2)
        return ioStatement.PushError(kSQLState_HY098);
    if (inNullable != 0 && inNullable != 1)
        return ioStatement.PushError(kSQLState_HY099);
    if (inTable == nullptr)
        return ioStatement.PushError(kSQLState_HY009, "The table name is a null pointer.");
    if (NotConnected(ioStatement))
        return ioStatement.GetState();
    ioStatement.CloseCursor();
    ioStatement.BuildEmptyResultSet(kSpecialColumns.fColumns, kSpecialColumns.fCount);
    // No column changes by itself when a row changes: SQL_ROWVER has no rows.
    if (inIdentifierType != kBestRowID)
        return ioStatement.GetState();
    // A fresh context for each call starts with an empty set of delivered ids. Ids kept from an
    // earlier call would suppress columns of this table.
    RowsContext context(ioStatement);
    // inNullable 0 is SQL_NO_NULLS and adds the non-nullable condition; 1 leaves nullable columns
    // in. The requested scope doesn't enter the query, as it is only checked for range above.
    ioStatement.RequestAndCallbackForeachRow(
        SpecialColumnsQuery(Literal(Unescaped(*inTable)), inNullable == 0, OffersDateColumns(ioStatement)),
        SQLSpecialColumnsCallback, &context);
    return ioStatement.GetState();
}
