// SystemTables.cpp - the system tables that clients read to learn the
// schema (_USER_TABLES, _USER_VIEWS, _USER_COLUMNS, _USER_VIEW_COLUMNS,
// _USER_CONSTRAINTS, _USER_CONS_COLUMNS). They are temporary tables of each
// connection, filled again from SQLite's schema before every statement that
// names one of them.
//
// Constraints: a primary key has type 'P' and names its own table as the
// related one; a foreign key has type 'R', its TABLE_NAME is the referencing
// table and RELATED_TABLE_NAME the referenced one. In _USER_CONS_COLUMNS,
// COLUMN_NAME and COLUMN_ID are the constraint's column in TABLE_NAME,
// COLUMN_POSITION its place in the key (from 1), and RELATED_COLUMN_NAME and
// RELATED_COLUMN_ID the column it stands for in the related table.
//
// IS_DATE (in _USER_COLUMNS and _USER_VIEW_COLUMNS) tells the columns
// declared DATE whose values are all dates alone: their DATA_TYPE is the time
// kind of dates and time stamps alike. It is worked out from the values when
// it is read (a generated column), so that a catalog query reads the values
// of the columns it asks about, and only those.
#include "SqlEngine.h"
#include "SqlText.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kyvo::server {

namespace {

constexpr const char* kCreateSql =
    "CREATE TEMP TABLE IF NOT EXISTS _USER_TABLES (TABLE_NAME VARCHAR, TEMPORARY BOOLEAN, TABLE_ID INT32);"
    "CREATE TEMP TABLE IF NOT EXISTS _USER_VIEWS (VIEW_NAME VARCHAR, VIEW_ID INT32);"
    "CREATE TEMP TABLE IF NOT EXISTS _USER_COLUMNS (TABLE_NAME VARCHAR, COLUMN_NAME VARCHAR, DATA_TYPE INT32,"
    " NULLABLE BOOLEAN, COLUMN_ID INT32, DATA_LENGTH INT32, TABLE_ID INT32, DECLARED_TYPE VARCHAR,"
    " IS_DATE BOOLEAN GENERATED ALWAYS AS (kyvo_holds_dates(TABLE_NAME, COLUMN_NAME)) VIRTUAL);"
    "CREATE TEMP TABLE IF NOT EXISTS _USER_VIEW_COLUMNS (VIEW_NAME VARCHAR, COLUMN_NAME VARCHAR, DATA_TYPE INT32,"
    " NULLABLE BOOLEAN, DATA_LENGTH INT32, COLUMN_ID INT32, VIEW_ID INT32,"
    " IS_DATE BOOLEAN GENERATED ALWAYS AS (kyvo_holds_dates(VIEW_NAME, COLUMN_NAME)) VIRTUAL);"
    "CREATE TEMP TABLE IF NOT EXISTS _USER_CONSTRAINTS (CONSTRAINT_ID INT32, CONSTRAINT_NAME VARCHAR,"
    " CONSTRAINT_TYPE VARCHAR, TABLE_NAME VARCHAR, TABLE_ID INT32, RELATED_TABLE_NAME VARCHAR,"
    " RELATED_TABLE_ID INT32, DELETE_RULE VARCHAR, UPDATE_RULE VARCHAR);"
    "CREATE TEMP TABLE IF NOT EXISTS _USER_CONS_COLUMNS (CONSTRAINT_ID INT32, CONSTRAINT_NAME VARCHAR,"
    " TABLE_NAME VARCHAR, TABLE_ID INT32, COLUMN_NAME VARCHAR, COLUMN_ID INT32, COLUMN_POSITION INT32,"
    " RELATED_COLUMN_NAME VARCHAR, RELATED_COLUMN_ID INT32);";

constexpr const char* kSystemNames[] = {"_USER_TABLES", "_USER_VIEWS", "_USER_COLUMNS", "_USER_VIEW_COLUMNS",
                                        "_USER_CONSTRAINTS", "_USER_CONS_COLUMNS"};

struct Column {
    std::string name;
    std::string declared;
    bool notNull = false;
    int pk = 0; // position in the primary key, 0 when not part of it
};

struct Object {
    std::string name;
    int64_t id = 0;
    bool temporary = false;
    std::vector<Column> columns;
};

class Statement {
public:
    Statement(sqlite3* inDatabase, const char* inSql) { sqlite3_prepare_v2(inDatabase, inSql, -1, &fStatement, nullptr); }
    ~Statement() { sqlite3_finalize(fStatement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return fStatement != nullptr; }
    sqlite3_stmt* Get() const { return fStatement; }
    std::string Text(int inColumn) const
    {
        const unsigned char* text = sqlite3_column_text(fStatement, inColumn);
        return text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    bool IsNull(int inColumn) const { return sqlite3_column_type(fStatement, inColumn) == SQLITE_NULL; }

private:
    sqlite3_stmt* fStatement = nullptr;
};

bool IsSystemName(const std::string& inName)
{
    for (const char* name : kSystemNames)
        if (sqlite3_stricmp(name, inName.c_str()) == 0)
            return true;
    return false;
}

bool ReadColumns(sqlite3* inDatabase, Object& ioObject, const char* inSchema)
{
    Statement info(inDatabase, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1, ?2) ORDER BY cid");
    if (!info.Ok())
        return false;
    sqlite3_bind_text(info.Get(), 1, ioObject.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(info.Get(), 2, inSchema, -1, SQLITE_STATIC);
    while (sqlite3_step(info.Get()) == SQLITE_ROW) {
        Column column;
        column.name = info.Text(0);
        column.declared = info.Text(1);
        column.notNull = sqlite3_column_int(info.Get(), 2) != 0;
        column.pk = sqlite3_column_int(info.Get(), 3);
        ioObject.columns.push_back(std::move(column));
    }
    return true;
}

int ColumnId(const Object& inObject, const std::string& inName)
{
    for (size_t i = 0; i < inObject.columns.size(); ++i)
        if (sqlite3_stricmp(inObject.columns[i].name.c_str(), inName.c_str()) == 0)
            return static_cast<int>(i + 1);
    return 0;
}

bool IsNullable(const Column& inColumn)
{
    // An INTEGER PRIMARY KEY is the rowid and never null.
    const bool rowidAlias = inColumn.pk == 1 && sqlite3_stricmp(inColumn.declared.c_str(), "INTEGER") == 0;
    return !inColumn.notNull && !rowidAlias;
}

int32_t KindNumber(const std::string& inDeclared)
{
    const Kind kind = KindFromDeclaredType(inDeclared);
    return static_cast<int32_t>(kind == Kind::None ? Kind::String : kind);
}

// kyvo_holds_dates(owner, column): 1 when the column of the table or view is
// declared DATE and every value it holds is a date alone (a null too), else
// 0. It reads the column's values until the first that is not a date; a
// column it cannot read holds no dates as far as it knows (0).
void HoldsDates(sqlite3_context* ioContext, int inCount, sqlite3_value** inValues)
{
    const auto text = [&](int inIndex) {
        const unsigned char* value = inIndex < inCount ? sqlite3_value_text(inValues[inIndex]) : nullptr;
        return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    sqlite3* database = sqlite3_context_db_handle(ioContext);
    const std::string sql = "SELECT " + QuoteName(text(1)) + " FROM " + QuoteName(text(0));
    Statement values(database, sql.c_str());
    const char* declared = values.Ok() ? sqlite3_column_decltype(values.Get(), 0) : nullptr;
    bool dates = declared != nullptr && DeclaresDateAlone(declared);
    int step = SQLITE_ROW;
    while (dates && (step = sqlite3_step(values.Get())) == SQLITE_ROW) {
        const int type = sqlite3_column_type(values.Get(), 0);
        const unsigned char* value = sqlite3_column_text(values.Get(), 0);
        dates = type == SQLITE_NULL ||
                (type == SQLITE_TEXT && value != nullptr &&
                 TextIsDate(std::string_view(reinterpret_cast<const char*>(value),
                                             static_cast<size_t>(sqlite3_column_bytes(values.Get(), 0)))));
    }
    sqlite3_result_int(ioContext, dates && step == SQLITE_DONE ? 1 : 0);
}

bool CreateTables(sqlite3* inDatabase, std::string& outError)
{
    return SqlEngine::RunScript(inDatabase, kCreateSql, outError);
}

} // namespace

bool CreateSystemTables(sqlite3* inDatabase, std::string& outError)
{
    // A generated column's function is deterministic: within one statement
    // its answer for a column does not change.
    if (sqlite3_create_function_v2(inDatabase, "kyvo_holds_dates", 2,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &HoldsDates,
                                   nullptr, nullptr, nullptr) != SQLITE_OK) {
        outError = sqlite3_errmsg(inDatabase);
        return false;
    }
    return CreateTables(inDatabase, outError);
}

bool RefreshSystemTables(sqlite3* inDatabase, std::string& outError)
{
    if (!CreateTables(inDatabase, outError))
        return false;
    std::vector<Object> tables;
    std::vector<Object> views;
    {
        Statement list(inDatabase,
                       "SELECT name, type, rowid, 0 FROM main.sqlite_schema WHERE type IN ('table','view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                       " UNION ALL SELECT name, type, -rowid, 1 FROM temp.sqlite_schema WHERE type IN ('table','view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                       " ORDER BY 1");
        if (!list.Ok()) {
            outError = sqlite3_errmsg(inDatabase);
            return false;
        }
        while (sqlite3_step(list.Get()) == SQLITE_ROW) {
            Object object;
            object.name = list.Text(0);
            object.id = sqlite3_column_int64(list.Get(), 2);
            object.temporary = sqlite3_column_int(list.Get(), 3) != 0;
            if (object.temporary && IsSystemName(object.name))
                continue;
            ReadColumns(inDatabase, object, object.temporary ? "temp" : "main");
            (list.Text(1) == "view" ? views : tables).push_back(std::move(object));
        }
    }

    std::string script = "DELETE FROM temp._USER_TABLES; DELETE FROM temp._USER_VIEWS; DELETE FROM temp._USER_COLUMNS;"
                         "DELETE FROM temp._USER_VIEW_COLUMNS; DELETE FROM temp._USER_CONSTRAINTS;"
                         "DELETE FROM temp._USER_CONS_COLUMNS;";
    if (!SqlEngine::RunScript(inDatabase, script, outError))
        return false;

    Statement addTable(inDatabase, "INSERT INTO temp._USER_TABLES VALUES (?,?,?)");
    Statement addView(inDatabase, "INSERT INTO temp._USER_VIEWS VALUES (?,?)");
    Statement addColumn(inDatabase, "INSERT INTO temp._USER_COLUMNS (TABLE_NAME, COLUMN_NAME, DATA_TYPE, NULLABLE,"
                                    " COLUMN_ID, DATA_LENGTH, TABLE_ID, DECLARED_TYPE) VALUES (?,?,?,?,?,?,?,?)");
    Statement addViewColumn(inDatabase, "INSERT INTO temp._USER_VIEW_COLUMNS (VIEW_NAME, COLUMN_NAME, DATA_TYPE,"
                                        " NULLABLE, DATA_LENGTH, COLUMN_ID, VIEW_ID) VALUES (?,?,?,?,?,?,?)");
    Statement addConstraint(inDatabase, "INSERT INTO temp._USER_CONSTRAINTS VALUES (?,?,?,?,?,?,?,?,?)");
    Statement addConsColumn(inDatabase, "INSERT INTO temp._USER_CONS_COLUMNS VALUES (?,?,?,?,?,?,?,?,?)");
    Statement foreignKeys(inDatabase, "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete"
                                      " FROM pragma_foreign_key_list(?1, ?2) ORDER BY id, seq");
    if (!addTable.Ok() || !addView.Ok() || !addColumn.Ok() || !addViewColumn.Ok() || !addConstraint.Ok() ||
        !addConsColumn.Ok() || !foreignKeys.Ok()) {
        outError = sqlite3_errmsg(inDatabase);
        return false;
    }
    auto run = [&](Statement& ioStatement) {
        const int rc = sqlite3_step(ioStatement.Get());
        sqlite3_reset(ioStatement.Get());
        sqlite3_clear_bindings(ioStatement.Get());
        return rc == SQLITE_DONE;
    };
    auto bindText = [](Statement& ioStatement, int inIndex, const std::string& inText) {
        sqlite3_bind_text(ioStatement.Get(), inIndex, inText.c_str(), static_cast<int>(inText.size()), SQLITE_TRANSIENT);
    };

    std::map<std::string, const Object*> byName;
    for (const Object& table : tables)
        byName[table.name] = &table;

    bool ok = true;
    int32_t constraintId = 0;
    for (const Object& table : tables) {
        bindText(addTable, 1, table.name);
        sqlite3_bind_int(addTable.Get(), 2, table.temporary ? 1 : 0);
        sqlite3_bind_int64(addTable.Get(), 3, table.id);
        ok = run(addTable) && ok;
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const Column& column = table.columns[i];
            bindText(addColumn, 1, table.name);
            bindText(addColumn, 2, column.name);
            sqlite3_bind_int(addColumn.Get(), 3, KindNumber(column.declared));
            sqlite3_bind_int(addColumn.Get(), 4, IsNullable(column) ? 1 : 0);
            sqlite3_bind_int(addColumn.Get(), 5, static_cast<int>(i + 1));
            sqlite3_bind_int(addColumn.Get(), 6, DataLengthOfDeclaredType(column.declared));
            sqlite3_bind_int64(addColumn.Get(), 7, table.id);
            bindText(addColumn, 8, column.declared);
            ok = run(addColumn) && ok;
        }

        // The primary key.
        std::vector<std::pair<int, size_t>> key; // position, column index
        for (size_t i = 0; i < table.columns.size(); ++i)
            if (table.columns[i].pk > 0)
                key.emplace_back(table.columns[i].pk, i);
        std::sort(key.begin(), key.end());
        if (!key.empty()) {
            ++constraintId;
            const std::string name = "PK_" + table.name;
            sqlite3_bind_int(addConstraint.Get(), 1, constraintId);
            bindText(addConstraint, 2, name);
            bindText(addConstraint, 3, "P");
            bindText(addConstraint, 4, table.name);
            sqlite3_bind_int64(addConstraint.Get(), 5, table.id);
            bindText(addConstraint, 6, table.name);
            sqlite3_bind_int64(addConstraint.Get(), 7, table.id);
            ok = run(addConstraint) && ok;
            for (const auto& [position, index] : key) {
                sqlite3_bind_int(addConsColumn.Get(), 1, constraintId);
                bindText(addConsColumn, 2, name);
                bindText(addConsColumn, 3, table.name);
                sqlite3_bind_int64(addConsColumn.Get(), 4, table.id);
                bindText(addConsColumn, 5, table.columns[index].name);
                sqlite3_bind_int(addConsColumn.Get(), 6, static_cast<int>(index + 1));
                sqlite3_bind_int(addConsColumn.Get(), 7, position);
                bindText(addConsColumn, 8, table.columns[index].name);
                sqlite3_bind_int(addConsColumn.Get(), 9, static_cast<int>(index + 1));
                ok = run(addConsColumn) && ok;
            }
        }

        // Foreign keys.
        bindText(foreignKeys, 1, table.name);
        bindText(foreignKeys, 2, table.temporary ? "temp" : "main");
        int currentId = -1;
        std::string name;
        const Object* related = nullptr;
        while (sqlite3_step(foreignKeys.Get()) == SQLITE_ROW) {
            const int id = sqlite3_column_int(foreignKeys.Get(), 0);
            const int seq = sqlite3_column_int(foreignKeys.Get(), 1);
            const std::string relatedName = foreignKeys.Text(2);
            if (id != currentId) {
                currentId = id;
                ++constraintId;
                name = "FK_" + table.name + "_" + std::to_string(id + 1);
                auto found = byName.find(relatedName);
                if (found == byName.end())
                    for (const Object& other : tables)
                        if (sqlite3_stricmp(other.name.c_str(), relatedName.c_str()) == 0)
                            found = byName.find(other.name);
                related = found != byName.end() ? found->second : nullptr;
                sqlite3_bind_int(addConstraint.Get(), 1, constraintId);
                bindText(addConstraint, 2, name);
                bindText(addConstraint, 3, "R");
                bindText(addConstraint, 4, table.name);
                sqlite3_bind_int64(addConstraint.Get(), 5, table.id);
                bindText(addConstraint, 6, related != nullptr ? related->name : relatedName);
                if (related != nullptr)
                    sqlite3_bind_int64(addConstraint.Get(), 7, related->id);
                bindText(addConstraint, 8, foreignKeys.Text(6));
                bindText(addConstraint, 9, foreignKeys.Text(5));
                ok = run(addConstraint) && ok;
            }
            const std::string from = foreignKeys.Text(3);
            std::string to = foreignKeys.IsNull(4) ? std::string() : foreignKeys.Text(4);
            if (to.empty() && related != nullptr) {
                // No column named: the referenced table's primary key, in order.
                for (const Column& column : related->columns)
                    if (column.pk == seq + 1)
                        to = column.name;
            }
            sqlite3_bind_int(addConsColumn.Get(), 1, constraintId);
            bindText(addConsColumn, 2, name);
            bindText(addConsColumn, 3, table.name);
            sqlite3_bind_int64(addConsColumn.Get(), 4, table.id);
            bindText(addConsColumn, 5, from);
            sqlite3_bind_int(addConsColumn.Get(), 6, ColumnId(table, from));
            sqlite3_bind_int(addConsColumn.Get(), 7, seq + 1);
            bindText(addConsColumn, 8, to);
            if (related != nullptr)
                sqlite3_bind_int(addConsColumn.Get(), 9, ColumnId(*related, to));
            ok = run(addConsColumn) && ok;
        }
        sqlite3_reset(foreignKeys.Get());
    }
    for (const Object& view : views) {
        bindText(addView, 1, view.name);
        sqlite3_bind_int64(addView.Get(), 2, view.id);
        ok = run(addView) && ok;
        for (size_t i = 0; i < view.columns.size(); ++i) {
            const Column& column = view.columns[i];
            bindText(addViewColumn, 1, view.name);
            bindText(addViewColumn, 2, column.name);
            sqlite3_bind_int(addViewColumn.Get(), 3, KindNumber(column.declared));
            sqlite3_bind_int(addViewColumn.Get(), 4, column.notNull ? 0 : 1);
            sqlite3_bind_int(addViewColumn.Get(), 5, DataLengthOfDeclaredType(column.declared));
            sqlite3_bind_int(addViewColumn.Get(), 6, static_cast<int>(i + 1));
            sqlite3_bind_int64(addViewColumn.Get(), 7, view.id);
            ok = run(addViewColumn) && ok;
        }
    }
    if (!ok)
        outError = sqlite3_errmsg(inDatabase);
    return ok;
}

} // namespace kyvo::server
