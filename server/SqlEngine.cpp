// SqlEngine.cpp - statement text on SQLite: results, their column kinds and
// the changes made through them.
#include "SqlEngine.h"

#include "DatabaseFile.h"
#include "RowStream.h"
#include "SqlText.h"
#include "VValueSingle.h"
#include "WriteQueue.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace kyvo::server {

namespace {

constexpr int kProgressSteps = 10000; // virtual machine steps between two cancel tests
constexpr int kBusyLimitMs = 10000;   // how long a statement waits for a lock
constexpr int kBusyStepMs = 20;

// Finalizes a statement when the scope ends.
struct StStatement {
    sqlite3_stmt* statement = nullptr;
    ~StStatement() { sqlite3_finalize(statement); }
};

// Prepares the next statement of a text and moves ioTail past it; outText is
// that statement's own text, from its first word or sign: SQLite steps over
// empty statements (";;", a statement commented out) and hands back what
// stood before the statement with it, which is no part of it. Returns
// SQLite's result code; a stretch holding only blanks, comments and
// semicolons leaves outPlain without a statement (outText is that stretch).
int PrepareNext(sqlite3* inDatabase, const char*& ioTail, const char* inEnd, StStatement& outPlain,
                std::string_view& outText)
{
    const char* next = nullptr;
    const int result =
        sqlite3_prepare_v2(inDatabase, ioTail, static_cast<int>(inEnd - ioTail), &outPlain.statement, &next);
    if (result == SQLITE_OK) {
        outText = std::string_view(ioTail, static_cast<size_t>(next - ioTail));
        if (outPlain.statement != nullptr)
            outText.remove_prefix(StatementStart(outText));
        ioTail = next;
    }
    return result;
}

// True for COMMIT, END and ROLLBACK (without TO): ending a transaction that
// is not there is not an error for our clients, who end transactions
// whether or not a statement began one.
bool IsPlainTransactionEnd(std::string_view inSql)
{
    const std::vector<SqlToken> tokens = TokenizeSql(inSql);
    if (tokens.empty() || tokens[0].type != SqlToken::Word)
        return false;
    const std::string& first = tokens[0].text;
    if (first != "COMMIT" && first != "END" && first != "ROLLBACK")
        return false;
    for (const SqlToken& token : tokens)
        if (token.type == SqlToken::Word && token.text == "TO")
            return false;
    return true;
}

// True for the statements that begin, end or step inside a transaction
// themselves: BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT and RELEASE.
bool ControlsTransaction(std::string_view inSql)
{
    const std::vector<SqlToken> tokens = TokenizeSql(inSql);
    if (tokens.empty() || tokens[0].type != SqlToken::Word)
        return false;
    const std::string& first = tokens[0].text;
    return first == "BEGIN" || first == "COMMIT" || first == "END" || first == "ROLLBACK" || first == "SAVEPOINT" ||
           first == "RELEASE";
}

// A text of several statements is one, inside a transaction or outside one:
// a savepoint is taken before its first statement that writes and released
// once the last one has run (outside a transaction, that commits). A text
// that fails leaves the savepoint open: the destructor takes back whatever
// the text changed, and the transaction that was open before goes on. A
// statement of the text that begins or ends a transaction or a savepoint
// itself ends the savepoint first, keeping what ran before it, and the next
// statement that writes takes a new one (the savepoint cannot straddle it).
// A transaction that such a statement of the text began, still open when the
// text fails, is rolled back too: nothing of it was the client's before.
class StAtomicText {
public:
    // ioError is the text's error: on failure the destructor notes in it
    // whether work of the text stays in the open transaction.
    StAtomicText(sqlite3* inDatabase, EngineError& ioError) : fDatabase(inDatabase), fError(ioError) {}
    ~StAtomicText()
    {
        if (!fFinished)
            Undo();
    }
    StAtomicText(const StAtomicText&) = delete;
    StAtomicText& operator=(const StAtomicText&) = delete;

    // True when a statement that writes would open the savepoint.
    bool WouldOpen() const { return !fOpen; }
    bool Open()
    {
        fBegins = !InTransaction();
        if (!Run("SAVEPOINT kyvo_text"))
            return false;
        fOpen = true;
        return true;
    }
    // Ends the savepoint, keeping what ran: false when that fails (a commit
    // refused; the destructor then takes it back).
    bool Release()
    {
        if (!fOpen)
            return true;
        if (!Run("RELEASE kyvo_text"))
            return false;
        fOpen = false;
        // Inside a transaction that goes on, what ran stays in it.
        fWorkKept = fWorkKept || !fBegins;
        return true;
    }
    // After a statement of the text that begins or ends a transaction
    // itself, given whether a transaction was open before it.
    void FollowTransaction(bool inOpenBefore)
    {
        if (!InTransaction()) {
            // Committed or rolled back: nothing of the text waits in one.
            fTextBegan = false;
            fWorkKept = false;
        } else if (!inOpenBefore) {
            fTextBegan = true;
        }
    }
    // The whole text has run: what it did stays.
    bool Finish()
    {
        if (!Release())
            return false;
        fFinished = true;
        return true;
    }

private:
    bool InTransaction() const { return sqlite3_get_autocommit(fDatabase) == 0; }
    bool Run(const char* inSql)
    {
        std::string ignored;
        return SqlEngine::RunScript(fDatabase, inSql, ignored);
    }
    void Undo()
    {
        // A failing statement may have rolled the whole transaction back
        // already (INSERT OR ROLLBACK, or a write stopped): the savepoint went
        // with it.
        if (fOpen && InTransaction())
            Run(fBegins ? "ROLLBACK" : "ROLLBACK TO kyvo_text; RELEASE kyvo_text");
        fOpen = false;
        if (fTextBegan && InTransaction())
            Run("ROLLBACK");
        fError.workStays = fWorkKept && InTransaction();
    }

    sqlite3* fDatabase;
    EngineError& fError;
    bool fOpen = false;
    bool fBegins = false;    // the savepoint began the transaction
    bool fTextBegan = false; // the open transaction was begun by a statement of the text
    bool fWorkKept = false;  // a savepoint ended inside a transaction that goes on
    bool fFinished = false;
};

// True for BEGIN IMMEDIATE and BEGIN EXCLUSIVE, which take the write lock at
// once although SQLite counts them among the statements that write nothing.
bool BeginsWriting(std::string_view inSql)
{
    const std::vector<SqlToken> tokens = TokenizeSql(inSql);
    return tokens.size() >= 2 && tokens[0].type == SqlToken::Word && tokens[0].text == "BEGIN" &&
           tokens[1].type == SqlToken::Word && (tokens[1].text == "IMMEDIATE" || tokens[1].text == "EXCLUSIVE");
}

// True when stepping the statement changes nothing in the database: SQLite's
// word, but for an EXPLAIN (or EXPLAIN QUERY PLAN), which runs nothing of the
// statement it shows and which SQLite answers for as for that statement.
bool ReadsAlone(sqlite3_stmt* inStatement)
{
    return sqlite3_stmt_readonly(inStatement) != 0 || sqlite3_stmt_isexplain(inStatement) != 0;
}

// True when stepping the statement may take the database's write lock. A
// query (it has columns, as an EXPLAIN has) is never a BEGIN: its text is
// not read again.
bool Writes(sqlite3_stmt* inStatement, std::string_view inSql)
{
    return !ReadsAlone(inStatement) || (sqlite3_column_count(inStatement) == 0 && BeginsWriting(inSql));
}

// Fills the columns of a row-set statement from its declared types. With
// inBookmark the statement's last column is the rowid.
void DescribeColumns(sqlite3_stmt* inStatement, bool inBookmark, Result& outResult)
{
    const int count = sqlite3_column_count(inStatement) - (inBookmark ? 1 : 0);
    outResult.columns.clear();
    for (int i = 0; i < count; ++i) {
        ResultColumn column;
        const char* name = sqlite3_column_name(inStatement, i);
        column.name = name != nullptr ? name : "";
        const char* declared = sqlite3_column_decltype(inStatement, i);
        column.kind = declared != nullptr ? KindFromDeclaredType(declared) : Kind::None;
        column.dateAlone = declared != nullptr && DeclaresDateAlone(declared);
        if (inBookmark) {
            column.updatable = true;
            const char* origin = sqlite3_column_origin_name(inStatement, i);
            column.baseColumn = origin != nullptr ? origin : "";
        }
        outResult.columns.push_back(std::move(column));
    }
}

// The statement of an updatable form of the text: the rowid put after the
// select list of a plain SELECT over one rowid table whose every column comes
// straight from that table. Null when the text has no such form. The list's
// own items keep their places, so that a number that names one of them (in
// ORDER BY) names the same one; the rows carry the rowid first all the same
// (ReadRow).
sqlite3_stmt* PrepareWithBookmark(sqlite3* inDatabase, sqlite3_stmt* inPlain, std::string_view inText,
                                  std::string& outTable)
{
    size_t listEnd = 0;
    if (!IsSingleTableSelect(inText, listEnd))
        return nullptr;
    const int count = sqlite3_column_count(inPlain);
    const char* table = nullptr;
    for (int i = 0; i < count; ++i) {
        const char* origin = sqlite3_column_table_name(inPlain, i);
        const char* database = sqlite3_column_database_name(inPlain, i);
        if (origin == nullptr || database == nullptr || std::strcmp(database, "main") != 0)
            return nullptr;
        if (table != nullptr && sqlite3_stricmp(table, origin) != 0)
            return nullptr;
        table = origin;
    }
    if (table == nullptr)
        return nullptr;
    std::string text(inText.substr(0, listEnd));
    text += ", _rowid_ ";
    text += inText.substr(listEnd);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(inDatabase, text.c_str(), static_cast<int>(text.size()), &statement, nullptr) != SQLITE_OK ||
        statement == nullptr || sqlite3_column_count(statement) != count + 1) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    // The last column must be the table's own rowid, not a column of that name.
    const char* rowid = sqlite3_column_origin_name(statement, count);
    const char* rowidDeclared = sqlite3_column_decltype(statement, count);
    if (rowid == nullptr || (rowidDeclared != nullptr && KindFromDeclaredType(rowidDeclared) != Kind::Long &&
                             KindFromDeclaredType(rowidDeclared) != Kind::Long8)) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    outTable = table;
    return statement;
}

// The statement's current row as a result keeps it: the rowid first when
// the statement carries one (its last column), then the select list's items.
std::vector<Cell> ReadRow(sqlite3_stmt* inStatement, bool inBookmark)
{
    const int count = sqlite3_column_count(inStatement);
    std::vector<Cell> row;
    row.reserve(static_cast<size_t>(count));
    if (inBookmark)
        row.push_back(Cell::FromColumn(inStatement, count - 1));
    for (int c = 0; c < count - (inBookmark ? 1 : 0); ++c)
        row.push_back(Cell::FromColumn(inStatement, c));
    return row;
}

// Settles each column's kind on the result's first inRows rows (all of them
// by default): the declared kind when every value fits it, else the
// narrowest kind that holds them all. A column declared DATE whose values are
// all dates alone is of the date kind; one with a time of day among them
// holds time stamps.
void SettleKinds(Result& ioResult, size_t inRows = SIZE_MAX)
{
    const size_t offset = ioResult.hasBookmark ? 1 : 0;
    const size_t rows = std::min(inRows, ioResult.rows.size());
    for (size_t c = 0; c < ioResult.columns.size(); ++c) {
        ResultColumn& column = ioResult.columns[c];
        bool fits = column.kind != Kind::None;
        bool dates = column.dateAlone && column.kind == Kind::Time;
        KindInference inference;
        for (size_t r = 0; r < rows; ++r) {
            const Cell& cell = ioResult.rows[r][c + offset];
            inference.Add(cell);
            if (fits && !CellFitsKind(cell, column.kind))
                fits = false;
            if (dates && !CellFitsKind(cell, Kind::Date))
                dates = false;
        }
        if (!fits)
            column.kind = inference.Result();
        else if (dates)
            column.kind = Kind::Date;
    }
}

// Bookmarks travel as 32-bit numbers: a result holding a rowid beyond them
// cannot be changed through its rows, so it loses its bookmark column.
void DropBookmarksBeyond32Bits(Result& ioResult)
{
    if (!ioResult.hasBookmark)
        return;
    for (const std::vector<Cell>& row : ioResult.rows)
        if (row[0].integer < INT32_MIN || row[0].integer > INT32_MAX) {
            ioResult.DropBookmarks();
            return;
        }
}

// True when no statement is left of a text (nothing but blanks, semicolons
// and comments), as SQLite reads it.
bool IsBlankTail(sqlite3* inDatabase, const char* inTail, const char* inEnd)
{
    while (inTail < inEnd) {
        StStatement next;
        std::string_view text;
        if (PrepareNext(inDatabase, inTail, inEnd, next, text) != SQLITE_OK || next.statement != nullptr)
            return false;
        if (text.empty())
            break;
    }
    return true;
}

} // namespace

void SqlEngine::StartStream(sqlite3_stmt* inStatement, Result& ioResult, const StreamRequest& inRequest)
{
    // Bookmarks travel as 32-bit numbers. The rows to come are not known
    // yet, so the table's whole range of rowids decides, read in the same
    // snapshot as the statement's (its read is still open).
    const bool rowidInStatement = ioResult.hasBookmark;
    if (ioResult.hasBookmark) {
        bool fits = false;
        StStatement range;
        // Two subqueries: SQLite reads a lone min() or max() of the rowid
        // from the ends of the table's tree; both in one query scan it.
        const std::string table = QuoteName(ioResult.baseTable);
        const std::string sql = "SELECT (SELECT min(_rowid_) FROM " + table + "), (SELECT max(_rowid_) FROM " + table + ")";
        if (sqlite3_prepare_v2(fDatabase, sql.c_str(), -1, &range.statement, nullptr) == SQLITE_OK &&
            sqlite3_step(range.statement) == SQLITE_ROW)
            fits = sqlite3_column_int64(range.statement, 0) >= INT32_MIN &&
                   sqlite3_column_int64(range.statement, 1) <= INT32_MAX;
        if (!fits)
            ioResult.DropBookmarks();
    }
    // The kinds are settled on the first page, the rows the client receives
    // with the execution and takes its columns' sizes from: never on the row
    // read past it to learn that the result goes on, whose value the client
    // has not seen (a text there would make a column of small numbers text
    // sized for them).
    SettleKinds(ioResult, inRequest.pageSize);
    // The statement's columns sent, in the rows' order: the rowid (its last
    // column) first when it is sent as the bookmark.
    std::vector<RowStream::Column> columns;
    const int listed = sqlite3_column_count(inStatement) - (rowidInStatement ? 1 : 0);
    if (ioResult.hasBookmark)
        columns.push_back({listed, Kind::Long});
    for (int c = 0; c < listed; ++c)
        columns.push_back({c, ioResult.columns[static_cast<size_t>(c)].kind});
    auto stream = std::make_shared<RowStream>(inStatement, std::move(columns), inRequest.mode, inRequest.ownKinds);
    // Each row's cells go once the stream holds its bytes: the first page is
    // held once, not twice, however large its values.
    for (std::vector<Cell>& row : ioResult.rows) {
        stream->AddRow(row);
        std::vector<Cell>().swap(row);
    }
    ioResult.rows.clear();
    ioResult.rows.shrink_to_fit();
    ioResult.stream = std::move(stream);
}

bool SqlEngine::LeavesDataAlone(const std::string& inSql)
{
    const char* tail = inSql.c_str();
    const char* end = tail + inSql.size();
    while (tail < end) {
        StStatement plain;
        std::string_view text;
        if (PrepareNext(fDatabase, tail, end, plain, text) != SQLITE_OK)
            return false;
        if (plain.statement == nullptr)
            continue;
        const bool query = ReadsAlone(plain.statement) && sqlite3_column_count(plain.statement) > 0;
        const bool noTransactionToEnd = IsPlainTransactionEnd(text) && sqlite3_get_autocommit(fDatabase) != 0;
        if (!query && !noTransactionToEnd)
            return false;
    }
    return true;
}

void Result::DropBookmarks()
{
    if (!hasBookmark)
        return;
    for (std::vector<Cell>& row : rows)
        row.erase(row.begin());
    hasBookmark = false;
    baseTable.clear();
    for (ResultColumn& column : columns)
        column.updatable = false;
}

SqlEngine::~SqlEngine()
{
    // A file replaced or removed at its path leaves no log behind for the
    // file that takes the path (a released connection has left it already).
    // The server's file is the keeper's to empty, without waiting for this
    // close: this connection only lets go of it.
    if (!fReleased && DatabaseFileMoved(fDatabase)) {
        if (fFile != nullptr)
            ReleaseConnection(fDatabase);
        else
            EmptyLogOfMovedFile(fDatabase);
    }
    // Closing rolls back what the connection had not committed: only then
    // may the next writer go.
    sqlite3_close_v2(fDatabase);
    if (fWriteQueue != nullptr)
        fWriteQueue->Leave(this);
    if (fFile != nullptr && !fReleased)
        fFile->Leave();
}

void SqlEngine::FollowRelease()
{
    if (fFile == nullptr || fReleased || !fFile->Releasing())
        return;
    ReleaseConnection(fDatabase);
    fReleased = true;
    if (fWriteQueue != nullptr)
        fWriteQueue->Leave(this);
    fFile->Leave();
}

bool SqlEngine::InTransaction() const { return fDatabase != nullptr && sqlite3_get_autocommit(fDatabase) == 0; }

bool SqlEngine::TakeWriteTurn(EngineError& outError)
{
    // Asked before the write begins, while the writer waits, and once more
    // when the turn comes to it: a statement whose client has gone
    // meanwhile, or stopped it, must not run. The client's input is read
    // each time (not only as often as a running statement looks), so a stop
    // request that has come before the write takes its turn is always seen.
    // A stop that comes later is met by the statement as it runs.
    const auto gone = [this] {
        return (fClientGoneTest && fClientGoneTest()) || StopRequested() || Cancelled();
    };
    if (!StopRequested() && (fWriteQueue == nullptr || fWriteQueue->Enter(this, gone)))
        return true;
    outError.code = SQLITE_INTERRUPT;
    outError.message = "interrupted";
    return false;
}

void SqlEngine::LeaveQueueIfDone()
{
    // In an explicit transaction the turn is kept even while it has only
    // read: a write after another writer's commit would find its snapshot
    // out of date. A statement still stepping (a streamed row set that
    // writes) keeps it too.
    if (fWriteQueue != nullptr && fDatabase != nullptr && sqlite3_get_autocommit(fDatabase) != 0 &&
        sqlite3_txn_state(fDatabase, nullptr) != SQLITE_TXN_WRITE)
        fWriteQueue->Leave(this);
}

void SqlEngine::Interrupt()
{
    if (fDatabase != nullptr)
        sqlite3_interrupt(fDatabase);
}

bool SqlEngine::Cancelled() { return (fFile != nullptr && fFile->Releasing()) || (fCancelTest && fCancelTest()); }

int SqlEngine::OnProgress(void* inEngine) { return static_cast<SqlEngine*>(inEngine)->Cancelled() ? 1 : 0; }

void SqlEngine::Hold(sqlite3_context* ioContext, int inCount, sqlite3_value** inValues)
{
    HoldUntilReleased(ioContext, inCount, inValues, true);
}

void SqlEngine::HoldUnstoppable(sqlite3_context* ioContext, int inCount, sqlite3_value** inValues)
{
    HoldUntilReleased(ioContext, inCount, inValues, false);
}

void SqlEngine::HoldUntilReleased(sqlite3_context* ioContext, int inCount, sqlite3_value** inValues, bool inStoppable)
{
    SqlEngine* engine = static_cast<SqlEngine*>(sqlite3_user_data(ioContext));
    const unsigned char* text = inCount == 1 ? sqlite3_value_text(inValues[0]) : nullptr;
    const std::string name = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    // The name becomes part of a path: nothing but a plain word.
    bool plain = !name.empty() && name.size() <= 64;
    for (const char c : name)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
    if (!plain) {
        sqlite3_result_error(ioContext, "test_hold takes a name of letters, digits, '-' and '_'.", -1);
        return;
    }
    const std::string base = engine->fHoldFolder + "/" + name;
    const int mark = ::open((base + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (mark < 0) {
        sqlite3_result_error(ioContext, "test_hold cannot make its mark.", -1);
        return;
    }
    ::close(mark);
    const std::string release = base + ".release";
    bool stopMarked = false;
    while (::access(release.c_str(), F_OK) != 0) {
        // The same test as a running statement's: a stopped statement ends
        // here, unless it is too far on; then only its client going ends it.
        const bool cancelled = engine->Cancelled();
        if (cancelled && (inStoppable || (engine->fClientGoneTest && engine->fClientGoneTest()))) {
            sqlite3_result_error_code(ioContext, SQLITE_INTERRUPT);
            return;
        }
        // A stop that this statement does not obey is marked, for a test to
        // see that it has come.
        if (cancelled || engine->StopRequested()) {
            if (!stopMarked) {
                const int stop = ::open((base + ".stop").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
                if (stop >= 0)
                    ::close(stop);
                stopMarked = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sqlite3_result_int(ioContext, 1);
}

int SqlEngine::OnBusy(void* inEngine, int inCount)
{
    // Writers of this server wait in its queue, not here: this waits for a
    // lock held from outside (another process on the same file) in short
    // steps, up to the busy time-out, as long as the statement is wanted.
    if (inCount >= kBusyLimitMs / kBusyStepMs || static_cast<SqlEngine*>(inEngine)->Cancelled())
        return 0;
    sqlite3_sleep(kBusyStepMs);
    return 1;
}

EngineError SqlEngine::LastError() const
{
    EngineError error;
    error.code = sqlite3_extended_errcode(fDatabase);
    error.message = sqlite3_errmsg(fDatabase);
    return error;
}

bool SqlEngine::Open(const std::string& inPath, EngineError& outError, DatabaseFile* inFile)
{
    const auto replaced = [&] {
        outError.code = kErrorDatabase;
        outError.message = kDatabaseFileReplaced;
        return false;
    };
    // A joined connection opens the file's log by its name at its first
    // read: until Open ends, the server does not move the log's names.
    struct Opening {
        DatabaseFile* file = nullptr;
        ~Opening()
        {
            if (file != nullptr)
                file->Opened();
        }
    } opening;
    if (inFile != nullptr) {
        if (!inFile->Join())
            return replaced();
        fFile = inFile; // left by the destructor
        opening.file = inFile;
        if (!inFile->InPlace())
            return replaced();
    }
    const int rc = sqlite3_open_v2(inPath.c_str(), &fDatabase,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (inFile == nullptr ? SQLITE_OPEN_CREATE : 0),
                                   nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(fDatabase);
        fDatabase = nullptr;
        if (inFile != nullptr && !inFile->InPlace())
            return replaced();
        outError.code = kErrorDatabase;
        outError.message = std::string("The database cannot be opened: ") + sqlite3_errstr(rc) + ".";
        return false;
    }
    // The path may have changed meanwhile: the file opened must be the one
    // at the path (SQLite compares them), and the path still the server's
    // file, before anything is read (the first read opens the log by name).
    if (inFile != nullptr && (DatabaseFileMoved(fDatabase) || !inFile->InPlace())) {
        sqlite3_close_v2(fDatabase);
        fDatabase = nullptr;
        return replaced();
    }
    sqlite3_extended_result_codes(fDatabase, 1);
    sqlite3_busy_handler(fDatabase, &SqlEngine::OnBusy, this);
    sqlite3_progress_handler(fDatabase, kProgressSteps, &SqlEngine::OnProgress, this);
    // Every commit is counted, those of a text's own COMMIT among them.
    sqlite3_commit_hook(
        fDatabase,
        [](void* inEngine) {
            ++static_cast<SqlEngine*>(inEngine)->fCommits;
            return 0;
        },
        this);
    if (!fHoldFolder.empty()) {
        sqlite3_create_function_v2(fDatabase, "test_hold", 1, SQLITE_UTF8, this, &SqlEngine::Hold, nullptr, nullptr,
                                   nullptr);
        sqlite3_create_function_v2(fDatabase, "test_hold_unstoppable", 1, SQLITE_UTF8, this,
                                   &SqlEngine::HoldUnstoppable, nullptr, nullptr, nullptr);
    }
    std::string message;
    if (!CreateSystemTables(fDatabase, message)) {
        outError.code = kErrorDatabase;
        outError.message = message;
        sqlite3_close_v2(fDatabase);
        fDatabase = nullptr;
        return false;
    }
    return true;
}

bool SqlEngine::RunScript(sqlite3* inDatabase, const std::string& inSql, std::string& outError)
{
    char* message = nullptr;
    if (sqlite3_exec(inDatabase, inSql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        outError = message != nullptr ? message : "failed";
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool SqlEngine::Describe(const std::string& inSql, Result& outResult, EngineError& outError)
{
    outResult = Result();
    const char* tail = inSql.c_str();
    const char* end = tail + inSql.size();
    while (tail < end) {
        StStatement plain;
        std::string_view text;
        if (PrepareNext(fDatabase, tail, end, plain, text) != SQLITE_OK) {
            outError = LastError();
            return false;
        }
        if (plain.statement == nullptr)
            continue;
        if (sqlite3_column_count(plain.statement) == 0) {
            outResult.isRowSet = false;
            return true;
        }
        outResult.isRowSet = true;
        StStatement marked;
        marked.statement = PrepareWithBookmark(fDatabase, plain.statement, text, outResult.baseTable);
        outResult.hasBookmark = marked.statement != nullptr;
        DescribeColumns(marked.statement != nullptr ? marked.statement : plain.statement, outResult.hasBookmark, outResult);
        for (ResultColumn& column : outResult.columns)
            if (column.kind == Kind::None)
                column.kind = Kind::String;
        return true;
    }
    outError.code = kErrorEmptyStatement;
    outError.message = "The statement is empty.";
    return false;
}

bool SqlEngine::Execute(const std::string& inSql, std::vector<Parameter>& ioParameters, std::vector<Result>& outResults,
                        EngineError& outError, const StreamRequest* inStream)
{
    outResults.clear();
    // A first page read ahead is so until the execution has answered.
    struct EndOfReadAhead {
        bool& fReading;
        ~EndOfReadAhead() { fReading = false; }
    } endOfReadAhead{fReadsAhead};
    if (MentionsSystemTables(inSql)) {
        std::string message;
        if (!RefreshSystemTables(fDatabase, message)) {
            outError.code = kErrorDatabase;
            outError.message = message;
            return false;
        }
    }
    size_t nextParameter = 0;
    const char* tail = inSql.c_str();
    const char* end = tail + inSql.size();
    // Declared before the statements, so that a rollback comes after they are finalized.
    StAtomicText atomic(fDatabase, outError);
    while (tail < end) {
        StStatement plain;
        std::string_view text;
        if (PrepareNext(fDatabase, tail, end, plain, text) != SQLITE_OK) {
            outError = LastError();
            return false;
        }
        if (plain.statement == nullptr)
            continue;
        const bool controls = ControlsTransaction(text);
        if (controls && !atomic.Release()) {
            outError = LastError();
            return false;
        }
        Result result;
        StStatement marked;
        if (sqlite3_column_count(plain.statement) > 0) {
            result.isRowSet = true;
            marked.statement = PrepareWithBookmark(fDatabase, plain.statement, text, result.baseTable);
            result.hasBookmark = marked.statement != nullptr;
        } else if (IsPlainTransactionEnd(text) && sqlite3_get_autocommit(fDatabase) != 0) {
            outResults.push_back(std::move(result));
            continue;
        }
        sqlite3_stmt* statement = marked.statement != nullptr ? marked.statement : plain.statement;
        if (Writes(statement, text)) {
            if (!TakeWriteTurn(outError))
                return false;
            // A text of several statements: some ran before this one, or
            // some follow it.
            if (atomic.WouldOpen() && !controls && (!outResults.empty() || !IsBlankTail(fDatabase, tail, end)) &&
                !atomic.Open()) {
                outError = LastError();
                return false;
            }
        }
        const int parameterCount = sqlite3_bind_parameter_count(statement);
        for (int i = 1; i <= parameterCount; ++i) {
            int rc = SQLITE_OK;
            if (nextParameter < ioParameters.size()) {
                const Parameter& parameter = ioParameters[nextParameter];
                rc = parameter.value ? BindValue(statement, i, *parameter.value, parameter.kind, parameter.dateAlone)
                                     : sqlite3_bind_null(statement, i);
            }
            ++nextParameter;
            if (rc != SQLITE_OK) {
                outError = LastError();
                return false;
            }
        }
        if (result.isRowSet) {
            DescribeColumns(statement, result.hasBookmark, result);
            // A lone query of a client that takes an unknown row count reads
            // its first page and one row more; the rest waits for the client.
            // A statement that writes (INSERT ... RETURNING) runs to its end
            // before the reply: its changes are made, and committed outside
            // a transaction, when the client learns that it succeeded, and
            // no later read of its rows can stop it halfway (SQLite rolls
            // back the whole transaction of a write it interrupts). An
            // EXPLAIN is read whole too: a stream keeps the connection's read
            // of the database open (RowStream::Pin), which an EXPLAIN never
            // begins, and in a transaction that read would be a snapshot that
            // a later write of the transaction finds out of date.
            const bool streamed = inStream != nullptr && outResults.empty() && sqlite3_stmt_readonly(statement) != 0 &&
                                  sqlite3_stmt_isexplain(statement) == 0 && IsBlankTail(fDatabase, tail, end);
            const size_t limit = streamed ? inStream->pageSize + 1 : SIZE_MAX;
            // Past the rows its client wants, a stream's first page is read
            // ahead: a stop then ends it between two rows (the execution
            // answers with the rows stepped), and so does the read-ahead's
            // end; meanwhile a stop waits for the row being stepped
            // (ReadsAhead), until the execution has answered.
            const ReadAhead* readAhead = streamed ? &inStream->readAhead : nullptr;
            const size_t wanted = readAhead != nullptr ? std::max<size_t>(1, readAhead->wanted) : SIZE_MAX;
            ReadAheadClock clock(readAhead != nullptr ? readAhead->end : std::chrono::steady_clock::time_point::max());
            bool goOn = !clock.Over(); // the clock's word after the last row
            int rc = SQLITE_DONE;
            while (result.rows.size() < limit) {
                if (result.rows.size() >= wanted) {
                    fReadsAhead = true;
                    if ((readAhead->stopNoted != nullptr && *readAhead->stopNoted) || !goOn)
                        break;
                }
                if ((rc = sqlite3_step(statement)) != SQLITE_ROW)
                    break;
                result.rows.push_back(ReadRow(statement, result.hasBookmark));
                if (readAhead != nullptr)
                    goOn = clock.MayGoOn();
            }
            // A row that fails by itself within the first page ends a stream
            // after the rows before it, which arrive; its window is refused.
            const bool failedRow = streamed && rc != SQLITE_ROW && rc != SQLITE_DONE && !result.rows.empty() &&
                                   FailsItsRowAlone(sqlite3_extended_errcode(fDatabase));
            if (streamed && (rc == SQLITE_ROW || failedRow)) {
                const EngineError rowError = failedRow ? LastError() : EngineError();
                StStatement& owner = marked.statement != nullptr ? marked : plain;
                StartStream(owner.statement, result, *inStream);
                owner.statement = nullptr;
                if (failedRow)
                    result.stream->FailAtNextRow(rowError);
                outResults.push_back(std::move(result));
                continue;
            }
            if (rc != SQLITE_DONE) {
                outError = LastError();
                return false;
            }
            DropBookmarksBeyond32Bits(result);
            // A client that reads a value in a kind of its own has the kinds
            // settled on the first page, as a stream's are: the rows it
            // receives first and takes the columns' sizes from. A later value
            // that its column's kind cannot carry goes in its own kind
            // (ClientSession::HeldRows). Another client gets kinds that
            // carry every row.
            result.kindRows = inStream != nullptr && inStream->ownKinds ? inStream->pageSize : SIZE_MAX;
            SettleKinds(result, result.kindRows);
        } else {
            const int64_t before = sqlite3_total_changes64(fDatabase);
            const bool openBefore = InTransaction();
            int rc;
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) {
                outError = LastError();
                return false;
            }
            result.updateCount = sqlite3_total_changes64(fDatabase) == before ? 0 : sqlite3_changes64(fDatabase);
            if (controls)
                atomic.FollowTransaction(openBefore);
        }
        outResults.push_back(std::move(result));
    }
    if (outResults.empty()) {
        outError.code = kErrorEmptyStatement;
        outError.message = "The statement is empty.";
        return false;
    }
    if (!atomic.Finish()) {
        outError = LastError();
        return false;
    }
    return true;
}

bool SqlEngine::ApplyChanges(const Result& inResult, const ChangeSource& inNextChange,
                             std::vector<int64_t>& outBookmarks, EngineError& outError)
{
    outBookmarks.clear();
    if (!inResult.hasBookmark) {
        outError.code = kErrorNotUpdatable;
        outError.message = "The result cannot be changed.";
        return false;
    }
    if (!TakeWriteTurn(outError))
        return false;
    std::string message;
    if (!RunScript(fDatabase, "SAVEPOINT kyvo_bulk", message)) {
        outError = LastError();
        return false;
    }
    const std::string table = QuoteName(inResult.baseTable);
    bool ok = true;
    // Rows changed alike (the same operation on the same columns) run one
    // statement, prepared once.
    StStatement statement;
    std::string prepared;
    RowChange change;
    EngineError readError;
    while (ok && inNextChange(change, readError)) {
        std::string sql;
        if (change.operation == '3') {
            sql = "DELETE FROM " + table + " WHERE _rowid_=?";
        } else if (change.operation == '1' || change.operation == '2') {
            std::string names;
            std::string marks;
            for (const auto& [column, parameter] : change.values) {
                if (column < 0 || static_cast<size_t>(column) >= inResult.columns.size() ||
                    !inResult.columns[static_cast<size_t>(column)].updatable) {
                    outError.code = kErrorBadPayload;
                    outError.message = "Column " + std::to_string(column + 1) + " cannot be changed.";
                    ok = false;
                    break;
                }
                const std::string name = QuoteName(inResult.columns[static_cast<size_t>(column)].baseColumn);
                if (change.operation == '1') {
                    names += (names.empty() ? "" : ",") + name + "=?";
                } else {
                    names += (names.empty() ? "" : ",") + name;
                    marks += marks.empty() ? "?" : ",?";
                }
            }
            if (!ok)
                break;
            if (change.operation == '1') {
                if (change.values.empty())
                    continue;
                sql = "UPDATE " + table + " SET " + names + " WHERE _rowid_=?";
            } else {
                sql = change.values.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                            : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
            }
        } else {
            continue; // positioning changes nothing
        }
        if (sql != prepared) {
            sqlite3_finalize(statement.statement);
            statement.statement = nullptr;
            prepared.clear();
            if (sqlite3_prepare_v2(fDatabase, sql.c_str(), -1, &statement.statement, nullptr) != SQLITE_OK) {
                outError = LastError();
                ok = false;
                break;
            }
            prepared = sql;
        } else {
            sqlite3_reset(statement.statement);
            sqlite3_clear_bindings(statement.statement);
        }
        int index = 1;
        for (const auto& [column, parameter] : change.values) {
            if (change.operation == '3')
                break;
            const int rc = parameter.value ? BindValue(statement.statement, index, *parameter.value, parameter.kind,
                                                       parameter.dateAlone)
                                           : sqlite3_bind_null(statement.statement, index);
            ++index;
            if (rc != SQLITE_OK) {
                outError = LastError();
                ok = false;
                break;
            }
        }
        if (!ok)
            break;
        if (change.operation != '2')
            sqlite3_bind_int64(statement.statement, index, change.bookmark);
        if (sqlite3_step(statement.statement) != SQLITE_DONE) {
            outError = LastError();
            ok = false;
            break;
        }
        if (change.operation == '2')
            outBookmarks.push_back(sqlite3_last_insert_rowid(fDatabase));
    }
    if (ok && readError.code != 0) {
        outError = readError;
        ok = false;
    }
    // The statement goes before the savepoint ends.
    sqlite3_finalize(statement.statement);
    statement.statement = nullptr;
    if (!ok) {
        RunScript(fDatabase, "ROLLBACK TO kyvo_bulk; RELEASE kyvo_bulk", message);
        outBookmarks.clear();
        return false;
    }
    if (!RunScript(fDatabase, "RELEASE kyvo_bulk", message)) {
        outError = LastError();
        RunScript(fDatabase, "ROLLBACK TO kyvo_bulk; RELEASE kyvo_bulk", message);
        outBookmarks.clear();
        return false;
    }
    return true;
}

} // namespace kyvo::server
