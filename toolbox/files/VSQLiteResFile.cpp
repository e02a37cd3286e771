#include "VSQLiteResFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include <unistd.h>

#include "VArrayScalar.h"
#include "VArrayString.h"
#include "VBlob.h"
#include "VFileError.h"
#include "VMemory.h"
#include "VMemoryMgr.h"

namespace qurn {

namespace {

// 'qrsr': the mark of a resource store in the database header.
constexpr int32_t kStoreMark = 0x71727372;
constexpr uint32_t kSmallData = 4096;
constexpr uint32_t kWritePiece = 1u << 20;
constexpr int kBusyMilliseconds = 1000;
constexpr uint32_t kStringType = 0x53545220;     // 'STR '
constexpr uint32_t kStringListType = 0x53545223; // 'STR#'

std::atomic<VSQLiteResFile::WriteStepHook> sWriteStepHook{nullptr};

VError MapStoreResult(int inResult, VError inFallback)
{
    switch (inResult & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return VE_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return VE_ACCESS_DENIED;
    case SQLITE_FULL:
        return VE_DISK_FULL;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_TOOBIG:
        return VE_INVALID_PARAMETER;
    case SQLITE_NOMEM:
        return VE_MEMORY_FULL;
    default:
        return inFallback;
    }
}

// One prepared statement, finalized at the end of the scope.
class StStatement {
public:
    StStatement(sqlite3* inDB, const char* inSQL) { fResult = sqlite3_prepare_v2(inDB, inSQL, -1, &fStatement, nullptr); }
    ~StStatement() { sqlite3_finalize(fStatement); }
    StStatement(const StStatement&) = delete;
    StStatement& operator=(const StStatement&) = delete;

    StStatement& Bind(int inIndex, int64_t inValue)
    {
        if (fResult == SQLITE_OK)
            fResult = sqlite3_bind_int64(fStatement, inIndex, inValue);
        return *this;
    }
    StStatement& BindText(int inIndex, const std::string& inText)
    {
        if (fResult == SQLITE_OK)
            fResult = sqlite3_bind_text(fStatement, inIndex, inText.data(), static_cast<int>(inText.size()),
                                        SQLITE_TRANSIENT);
        return *this;
    }
    StStatement& BindData(int inIndex, const void* inData, uint32_t inSize)
    {
        if (fResult == SQLITE_OK)
            fResult = inSize == 0 ? sqlite3_bind_zeroblob(fStatement, inIndex, 0)
                                  : sqlite3_bind_blob(fStatement, inIndex, inData, static_cast<int>(inSize),
                                                      SQLITE_STATIC);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or a failure (also a failure of preparing or binding).
    int Step()
    {
        if (fResult != SQLITE_OK && fResult != SQLITE_ROW)
            return fResult;
        fResult = sqlite3_step(fStatement);
        return fResult;
    }
    // Runs a statement that answers no rows.
    int Run()
    {
        const int result = Step();
        return result == SQLITE_DONE || result == SQLITE_ROW ? SQLITE_OK : result;
    }
    int64_t Int(int inColumn) const { return sqlite3_column_int64(fStatement, inColumn); }
    VString Text(int inColumn) const
    {
        const void* text = sqlite3_column_text(fStatement, inColumn);
        const int size = sqlite3_column_bytes(fStatement, inColumn);
        return text == nullptr ? VString() : VString(text, static_cast<uint32_t>(size), VTC_UTF_8);
    }
    std::string Bytes(int inColumn) const
    {
        const void* text = sqlite3_column_text(fStatement, inColumn);
        return text == nullptr ? std::string()
                               : std::string(static_cast<const char*>(text),
                                             static_cast<size_t>(sqlite3_column_bytes(fStatement, inColumn)));
    }
    sqlite3_stmt* Get() const { return fStatement; }

private:
    sqlite3_stmt* fStatement = nullptr;
    int fResult;
};

// A write transaction, rolled back unless committed.
class StTransaction {
public:
    explicit StTransaction(sqlite3* inDB) : fDB(inDB)
    {
        fResult = sqlite3_exec(fDB, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~StTransaction()
    {
        if (fResult == SQLITE_OK && !fDone)
            sqlite3_exec(fDB, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    StTransaction(const StTransaction&) = delete;
    StTransaction& operator=(const StTransaction&) = delete;

    int Begun() const { return fResult; }
    int Commit()
    {
        fDone = true;
        const int result = sqlite3_exec(fDB, "COMMIT", nullptr, nullptr, nullptr);
        if (result != SQLITE_OK)
            sqlite3_exec(fDB, "ROLLBACK", nullptr, nullptr, nullptr);
        return result;
    }

private:
    sqlite3* fDB;
    int fResult;
    bool fDone = false;
};

std::string ToUTF8(const VString& inText, uint32_t inLimit)
{
    std::string bytes(static_cast<size_t>(inText.GetLength()) * 3 + 1, '\0');
    const uint32_t size = inText.ToBlock(bytes.data(), std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), inLimit),
                                         VTC_UTF_8, false, false);
    bytes.resize(size);
    return bytes;
}

// The four-character code of a type of one to four UTF-8 bytes.
bool TypeCode(const VString& inType, uint32_t& outCode)
{
    const std::string bytes = ToUTF8(inType, 8);
    if (bytes.empty() || bytes.size() > 4)
        return false;
    outCode = inType.GetOsType();
    return true;
}

bool InRange(int32_t inID)
{
    return inID >= -32768 && inID <= 32767;
}

// Reads the mark; answers SQLITE_OK with it, or the failure.
int ReadMark(sqlite3* inDB, int32_t& outMark)
{
    StStatement mark(inDB, "PRAGMA application_id");
    const int result = mark.Step();
    if (result != SQLITE_ROW)
        return result;
    outMark = static_cast<int32_t>(mark.Int(0));
    return SQLITE_OK;
}

bool HasTables(sqlite3* inDB)
{
    StStatement tables(inDB, "SELECT count(*) FROM sqlite_master");
    return tables.Step() != SQLITE_ROW || tables.Int(0) != 0;
}

// Makes the file a store when it is missing or an empty database; a store
// stays as it is, anything else is not a store (3).
int MarkStore(sqlite3* inDB)
{
    int32_t mark = 0;
    int result = ReadMark(inDB, mark);
    if (result != SQLITE_OK || mark == kStoreMark)
        return result;
    StTransaction transaction(inDB);
    result = transaction.Begun();
    if (result == SQLITE_OK)
        result = ReadMark(inDB, mark);
    if (result != SQLITE_OK || mark == kStoreMark)
        return result;
    if (mark != 0 || HasTables(inDB))
        return SQLITE_NOTADB;
    result = sqlite3_exec(inDB,
                          "PRAGMA application_id = 1903326066;" // kStoreMark
                          "CREATE TABLE resources(type INTEGER NOT NULL, id INTEGER NOT NULL,"
                          " name TEXT NOT NULL DEFAULT '', data BLOB NOT NULL, PRIMARY KEY(type, id))",
                          nullptr, nullptr, nullptr);
    return result == SQLITE_OK ? transaction.Commit() : result;
}

VError MakeStore(const std::string& inFile)
{
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(inFile.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyMilliseconds);
        result = MarkStore(db);
    }
    sqlite3_close(db);
    return MapStoreResult(result, VE_FILE_CANNOT_CREATE);
}

// Whether a "STR#" list's data holds its whole count of strings; the
// strings go into outList.
bool ParseStringList(const std::vector<uint8_t>& inData, std::vector<VString>& outList)
{
    outList.clear();
    if (inData.size() < 2)
        return false;
    const size_t count = static_cast<size_t>(inData[0]) | (static_cast<size_t>(inData[1]) << 8);
    size_t at = 2;
    for (size_t i = 0; i < count; ++i) {
        if (at >= inData.size())
            return false;
        const size_t length = inData[at];
        if (length > inData.size() - at - 1)
            return false;
        outList.emplace_back(inData.data() + at + 1, static_cast<uint32_t>(length), VTC_DefaultTextExport);
        at += 1 + length;
    }
    return true;
}

} // namespace

void VSQLiteResFile::SetWriteStepHook(WriteStepHook inHook)
{
    sWriteStepHook.store(inHook);
}

VSQLiteResFile::~VSQLiteResFile()
{
    if (fDB != nullptr)
        sqlite3_close(fDB);
}

VError VSQLiteResFile::Fail(VError inAction, VError inCode)
{
    if (inCode == VE_OK)
        return VE_OK;
    return VFileError::ReportOwn(fPath, inAction, {}, inCode);
}

VError VSQLiteResFile::Open(const VFilePath& inPath, FileAccess inAccess, bool inCreate)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (fDB != nullptr)
        return VE_RESOURCE_FILE_ALREADY_OPENED;
    fPath = inPath;
    if (!inPath.IsValid() || !inPath.IsFile())
        return Fail(VE_FILE_CANNOT_OPEN, VE_INVALID_PARAMETER);
    VString posix;
    inPath.GetPosixPath(posix);
    const std::string file = ToUTF8(posix, UINT32_MAX);
    if (inCreate) {
        if (const VError made = MakeStore(file); made != VE_OK)
            return Fail(VE_FILE_CANNOT_OPEN, made);
    }
    const bool wantRead = inAccess == FA_READ;
    bool recovered = false;
    for (;;) {
        sqlite3* db = nullptr;
        int result = sqlite3_open_v2(file.c_str(), &db, wantRead ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                                     nullptr);
        int32_t mark = 0;
        if (result == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, kBusyMilliseconds);
            result = ReadMark(db, mark);
        }
        if (result == SQLITE_READONLY_ROLLBACK && !recovered) {
            // A writer died halfway and left its journal: roll it back
            // through a writable connection, then open again.
            sqlite3_close(db);
            recovered = true;
            sqlite3* writer = nullptr;
            if (sqlite3_open_v2(file.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
                sqlite3_busy_timeout(writer, kBusyMilliseconds);
                int32_t ignored = 0;
                ReadMark(writer, ignored);
            }
            sqlite3_close(writer);
            continue;
        }
        VError status = VE_OK;
        if (result != SQLITE_OK) {
            // A missing file is the file's own error.
            status = (result & 0xff) == SQLITE_CANTOPEN && ::access(file.c_str(), F_OK) != 0
                         ? VE_FILE_NOT_FOUND
                         : MapStoreResult(result, VE_FILE_CANNOT_OPEN);
        } else if (mark != kStoreMark) {
            status = VE_INVALID_PARAMETER;
        }
        const bool readOnly = wantRead || sqlite3_db_readonly(db, "main") == 1;
        if (status == VE_OK && readOnly && (inAccess == FA_READ_WRITE || inAccess == FA_SHARED))
            status = VE_ACCESS_DENIED;
        if (status != VE_OK) {
            sqlite3_close(db);
            return Fail(VE_FILE_CANNOT_OPEN, status);
        }
        fDB = db;
        fReadOnly = readOnly;
        fListCached = false;
        return VE_OK;
    }
}

VError VSQLiteResFile::Close()
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (fDB == nullptr)
        return VE_RESOURCE_FILE_NOT_OPENED;
    const int result = sqlite3_close(fDB);
    fDB = nullptr;
    fReadOnly = true;
    fListCached = false;
    fList.clear();
    return Fail(VE_FILEDESC_CANNOT_FLUSH, MapStoreResult(result, VE_FILEDESC_CANNOT_FLUSH));
}

bool VSQLiteResFile::IsValid() const
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return fDB != nullptr;
}

bool VSQLiteResFile::IsReadOnly() const
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return fReadOnly;
}

// ---------------------------------------------------------------------------
// Lookups

VError VSQLiteResFile::FindByCode(uint32_t inType, int32_t inID, Found& outFound)
{
    StStatement find(fDB, "SELECT rowid, length(data) FROM resources WHERE type = ? AND id = ?");
    const int result = find.Bind(1, inType).Bind(2, inID).Step();
    if (result == SQLITE_DONE)
        return VE_RESOURCE_NOT_FOUND;
    if (result != SQLITE_ROW)
        return MapStoreResult(result, VE_FILEDESC_CANNOT_READ);
    outFound.fRow = find.Int(0);
    outFound.fID = inID;
    outFound.fSize = static_cast<uint32_t>(find.Int(1));
    return VE_OK;
}

VError VSQLiteResFile::Find(const VString& inType, int32_t inID, Found& outFound)
{
    if (fDB == nullptr)
        return VE_RESOURCE_FILE_NOT_OPENED;
    if (!InRange(inID))
        return VE_RESOURCE_ID_OUT_OF_RANGE;
    uint32_t type = 0;
    if (!TypeCode(inType, type))
        return VE_INVALID_PARAMETER;
    return FindByCode(type, inID, outFound);
}

VError VSQLiteResFile::Find(const VString& inType, const VString& inName, Found& outFound)
{
    if (fDB == nullptr)
        return VE_RESOURCE_FILE_NOT_OPENED;
    uint32_t type = 0;
    if (!TypeCode(inType, type))
        return VE_INVALID_PARAMETER;
    const std::string name = ToUTF8(inName, 255);
    if (name.empty())
        return VE_RESOURCE_NOT_FOUND;
    StStatement find(fDB, "SELECT rowid, id, length(data) FROM resources WHERE type = ? AND name = ?"
                          " ORDER BY rowid LIMIT 1");
    const int result = find.Bind(1, type).BindText(2, name).Step();
    if (result == SQLITE_DONE)
        return VE_RESOURCE_NOT_FOUND;
    if (result != SQLITE_ROW)
        return MapStoreResult(result, VE_FILEDESC_CANNOT_READ);
    outFound.fRow = find.Int(0);
    outFound.fID = static_cast<int32_t>(find.Int(1));
    outFound.fSize = static_cast<uint32_t>(find.Int(2));
    return VE_OK;
}

bool VSQLiteResFile::ReadData(int64_t inRow, std::vector<uint8_t>& outData)
{
    StStatement read(fDB, "SELECT data FROM resources WHERE rowid = ?");
    if (read.Bind(1, inRow).Step() != SQLITE_ROW)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(read.Get(), 0));
    const int size = sqlite3_column_bytes(read.Get(), 0);
    outData.assign(bytes, bytes + (bytes == nullptr ? 0 : size));
    return true;
}

OpaqueHandle* VSQLiteResFile::NewHandleOf(VError inFound, const Found& inResource)
{
    std::vector<uint8_t> data;
    if (inFound != VE_OK || VMemory::sMemoryMgr == nullptr || !ReadData(inResource.fRow, data))
        return nullptr;
    return VMemory::sMemoryMgr->NewHandleFromData(data.data(), data.size());
}

OpaqueHandle* VSQLiteResFile::GetResource(const VString& inType, int32_t inID)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    Found found;
    const VError status = Find(inType, inID, found);
    return NewHandleOf(status, found);
}

OpaqueHandle* VSQLiteResFile::GetResource(const VString& inType, const VString& inName)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    Found found;
    const VError status = Find(inType, inName, found);
    return NewHandleOf(status, found);
}

bool VSQLiteResFile::GetResource(const VString& inType, int32_t inID, VBlob& outData)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    outData.Clear();
    Found found;
    std::vector<uint8_t> data;
    if (Find(inType, inID, found) != VE_OK || !ReadData(found.fRow, data))
        return false;
    return outData.FromData(data.data(), static_cast<uint32_t>(data.size())) == VE_OK;
}

bool VSQLiteResFile::ResourceExists(const VString& inType, int32_t inID)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    Found found;
    return Find(inType, inID, found) == VE_OK;
}

bool VSQLiteResFile::ResourceExists(const VString& inType, const VString& inName)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    Found found;
    return Find(inType, inName, found) == VE_OK;
}

template <class Key, class Field>
VError VSQLiteResFile::Answer(const VString& inType, const Key& inKey, Field Found::*inField, Field* outValue)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    Found found;
    const VError status = Find(inType, inKey, found);
    if (outValue != nullptr)
        *outValue = status == VE_OK ? found.*inField : Field{};
    return status;
}

VError VSQLiteResFile::GetResourceSize(const VString& inType, int32_t inID, uint32_t* outSize)
{
    return Answer(inType, inID, &Found::fSize, outSize);
}

VError VSQLiteResFile::GetResourceSize(const VString& inType, const VString& inName, uint32_t* outSize)
{
    return Answer(inType, inName, &Found::fSize, outSize);
}

VError VSQLiteResFile::GetResourceID(const VString& inType, const VString& inName, int32_t* outID)
{
    return Answer(inType, inName, &Found::fID, outID);
}

VError VSQLiteResFile::GetResourceName(const VString& inType, int32_t inID, VString& outName)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    outName.Clear();
    Found found;
    VError status = Find(inType, inID, found);
    if (status != VE_OK)
        return status;
    StStatement read(fDB, "SELECT name FROM resources WHERE rowid = ?");
    const int result = read.Bind(1, found.fRow).Step();
    if (result != SQLITE_ROW)
        return MapStoreResult(result, VE_FILEDESC_CANNOT_READ);
    outName = read.Text(0);
    return VE_OK;
}

// ---------------------------------------------------------------------------
// Writes

VError VSQLiteResFile::CheckWrite(const VString& inType, uint32_t& outType)
{
    if (fDB == nullptr)
        return VE_RESOURCE_FILE_NOT_OPENED;
    if (fReadOnly)
        return VE_ACCESS_DENIED;
    if (!TypeCode(inType, outType))
        return VE_INVALID_PARAMETER;
    // Written lists are read again.
    fListCached = false;
    return VE_OK;
}

VError VSQLiteResFile::WriteLarge(int64_t inRow, const void* inData, uint32_t inSize)
{
    sqlite3_blob* blob = nullptr;
    int result = sqlite3_blob_open(fDB, "main", "resources", "data", inRow, 1, &blob);
    const auto* bytes = static_cast<const uint8_t*>(inData);
    for (uint32_t at = 0; result == SQLITE_OK && at < inSize;) {
        const uint32_t piece = std::min(kWritePiece, inSize - at);
        result = sqlite3_blob_write(blob, bytes + at, static_cast<int>(piece), static_cast<int>(at));
        at += piece;
        if (result == SQLITE_OK)
            if (WriteStepHook hook = sWriteStepHook.load())
                hook(at);
    }
    const int closed = sqlite3_blob_close(blob);
    return MapStoreResult(result != SQLITE_OK ? result : closed, VE_FILEDESC_CANNOT_WRITE);
}

VError VSQLiteResFile::WriteRow(uint32_t inType, int32_t inID, const void* inData, uint32_t inSize,
                                const VString* inName)
{
    if (inData == nullptr && inSize > 0)
        return VE_INVALID_PARAMETER;
    const bool large = inSize > kSmallData;
    Found found;
    VError status = FindByCode(inType, inID, found);
    if (status != VE_OK && status != VE_RESOURCE_NOT_FOUND)
        return status;
    int64_t row = found.fRow;
    int result = SQLITE_OK;
    if (status == VE_OK) {
        if (inName != nullptr) {
            StStatement rename(fDB, "UPDATE resources SET name = ? WHERE rowid = ?");
            result = rename.BindText(1, ToUTF8(*inName, 255)).Bind(2, row).Run();
        }
        if (result == SQLITE_OK) {
            StStatement update(fDB, large ? "UPDATE resources SET data = zeroblob(?) WHERE rowid = ?"
                                          : "UPDATE resources SET data = ? WHERE rowid = ?");
            if (large)
                update.Bind(1, inSize);
            else
                update.BindData(1, inData, inSize);
            result = update.Bind(2, row).Run();
        }
    } else {
        StStatement insert(fDB, large ? "INSERT INTO resources(type, id, name, data) VALUES(?, ?, ?, zeroblob(?))"
                                      : "INSERT INTO resources(type, id, name, data) VALUES(?, ?, ?, ?)");
        insert.Bind(1, inType).Bind(2, inID).BindText(3, inName == nullptr ? std::string() : ToUTF8(*inName, 255));
        if (large)
            insert.Bind(4, inSize);
        else
            insert.BindData(4, inData, inSize);
        result = insert.Run();
        row = sqlite3_last_insert_rowid(fDB);
    }
    if (result != SQLITE_OK)
        return MapStoreResult(result, VE_FILEDESC_CANNOT_WRITE);
    return large ? WriteLarge(row, inData, inSize) : VE_OK;
}

VError VSQLiteResFile::WriteResource(const VString& inType, int32_t inID, const void* inData, uint32_t inSize,
                                     const VString* inName)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    uint32_t type = 0;
    VError status = CheckWrite(inType, type);
    if (status == VE_OK && !InRange(inID))
        status = VE_INVALID_PARAMETER;
    if (status != VE_OK)
        return Fail(VE_FILEDESC_CANNOT_WRITE, status);
    StTransaction transaction(fDB);
    status = MapStoreResult(transaction.Begun(), VE_FILEDESC_CANNOT_WRITE);
    if (status == VE_OK)
        status = WriteRow(type, inID, inData, inSize, inName);
    if (status == VE_OK)
        status = MapStoreResult(transaction.Commit(), VE_FILEDESC_CANNOT_WRITE);
    return Fail(VE_FILEDESC_CANNOT_WRITE, status);
}

VError VSQLiteResFile::ChooseID(uint32_t inType, int32_t& outID)
{
    // The first number unused by the type from 128 up, then from the
    // bottom of the range (numbers below 128 are the system's by custom).
    for (const auto& [from, to] : {std::pair<int32_t, int32_t>{128, 32767}, {-32768, 127}}) {
        StStatement used(fDB, "SELECT id FROM resources WHERE type = ? AND id BETWEEN ? AND ? ORDER BY id");
        used.Bind(1, inType).Bind(2, from).Bind(3, to);
        int64_t candidate = from;
        int result = SQLITE_OK;
        while ((result = used.Step()) == SQLITE_ROW && used.Int(0) == candidate)
            ++candidate;
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            return MapStoreResult(result, VE_FILEDESC_CANNOT_WRITE);
        if (candidate <= to) {
            outID = static_cast<int32_t>(candidate);
            return VE_OK;
        }
    }
    return VE_DISK_FULL;
}

VError VSQLiteResFile::AddResource(const VString& inType, const void* inData, uint32_t inSize, const VString* inName,
                                   int32_t* outID)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (outID != nullptr)
        *outID = 0;
    uint32_t type = 0;
    VError status = CheckWrite(inType, type);
    if (status != VE_OK)
        return Fail(VE_FILEDESC_CANNOT_WRITE, status);
    StTransaction transaction(fDB);
    status = MapStoreResult(transaction.Begun(), VE_FILEDESC_CANNOT_WRITE);
    int32_t id = 0;
    if (status == VE_OK)
        status = ChooseID(type, id);
    if (status == VE_OK)
        status = WriteRow(type, id, inData, inSize, inName);
    if (status == VE_OK)
        status = MapStoreResult(transaction.Commit(), VE_FILEDESC_CANNOT_WRITE);
    if (status == VE_OK && outID != nullptr)
        *outID = id;
    return Fail(VE_FILEDESC_CANNOT_WRITE, status);
}

// Runs inSQL (its parameters: the name when given, then the row) on a
// resource found by inLookup, in one transaction.
VError VSQLiteResFile::ChangeRow(const VString& inType, const Found* inFound, VError inLookup, const char* inSQL,
                                 const VString* inName)
{
    uint32_t type = 0;
    VError status = CheckWrite(inType, type);
    if (status == VE_OK)
        status = inLookup;
    if (status != VE_OK)
        return Fail(VE_FILEDESC_CANNOT_WRITE, status);
    StTransaction transaction(fDB);
    int result = transaction.Begun();
    if (result == SQLITE_OK) {
        StStatement change(fDB, inSQL);
        if (inName != nullptr)
            change.BindText(1, ToUTF8(*inName, 255));
        result = change.Bind(inName != nullptr ? 2 : 1, inFound->fRow).Run();
    }
    if (result == SQLITE_OK)
        result = transaction.Commit();
    return Fail(VE_FILEDESC_CANNOT_WRITE, MapStoreResult(result, VE_FILEDESC_CANNOT_WRITE));
}

VError VSQLiteResFile::DeleteResource(const VString& inType, int32_t inID)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    Found found;
    const VError lookup = Find(inType, inID, found);
    return ChangeRow(inType, &found, lookup, "DELETE FROM resources WHERE rowid = ?", nullptr);
}

VError VSQLiteResFile::DeleteResource(const VString& inType, const VString& inName)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    Found found;
    const VError lookup = Find(inType, inName, found);
    return ChangeRow(inType, &found, lookup, "DELETE FROM resources WHERE rowid = ?", nullptr);
}

VError VSQLiteResFile::SetResourceName(const VString& inType, int32_t inID, const VString& inName)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    Found found;
    const VError lookup = Find(inType, inID, found);
    return ChangeRow(inType, &found, lookup, "UPDATE resources SET name = ? WHERE rowid = ?", &inName);
}

// ---------------------------------------------------------------------------
// Strings

bool VSQLiteResFile::GetString(VString& outText, int32_t inID)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    outText.Clear();
    Found found;
    std::vector<uint8_t> data;
    if (Find(VOsTypeString(kStringType), inID, found) != VE_OK || !ReadData(found.fRow, data) || data.empty() ||
        data[0] > data.size() - 1)
        return false;
    outText.FromBlock(data.data() + 1, data[0], VTC_DefaultTextExport);
    return true;
}

VSQLiteResFile::ListState VSQLiteResFile::LoadList(int32_t inListID)
{
    if (fListCached && fListID == inListID)
        return fListState;
    Found found;
    std::vector<uint8_t> data;
    if (Find(VOsTypeString(kStringListType), inListID, found) != VE_OK || !ReadData(found.fRow, data))
        fListState = ListState::kAbsent;
    else
        fListState = ParseStringList(data, fList) ? ListState::kRead : ListState::kDamaged;
    if (fListState != ListState::kRead)
        fList.clear();
    // A writable file may change under the list: it is read each time.
    fListCached = fReadOnly;
    fListID = inListID;
    return fListState;
}

bool VSQLiteResFile::GetString(VString& outText, int32_t inListID, int32_t inIndex)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    outText.Clear();
    if (fDB == nullptr || !InRange(inListID) || inIndex < 1 || LoadList(inListID) != ListState::kRead ||
        static_cast<size_t>(inIndex) > fList.size())
        return false;
    outText = fList[static_cast<size_t>(inIndex) - 1];
    return true;
}

bool VSQLiteResFile::GetStringList(int32_t inID, VArrayString& outArray)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    outArray.Clear();
    if (fDB == nullptr || !InRange(inID))
        return true;
    const ListState state = LoadList(inID);
    for (const VString& text : fList)
        outArray.AppendString(text);
    return state != ListState::kDamaged;
}

bool VSQLiteResFile::GetStringList(const VString& inName, VArrayString& outArray)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    outArray.Clear();
    Found found;
    if (Find(VOsTypeString(kStringListType), inName, found) != VE_OK)
        return false;
    return GetStringList(found.fID, outArray);
}

void VSQLiteResFile::Flush()
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    fListCached = false;
    fList.clear();
}

// ---------------------------------------------------------------------------
// Listings

VResourceIterator* VSQLiteResFile::NewIterator(const VString& inType)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    uint32_t type = 0;
    if (fDB == nullptr || !TypeCode(inType, type))
        return nullptr;
    return new VClassicResourceIterator(this, inType);
}

VError VSQLiteResFile::GetResourceListIDs(const VString& inType, VArrayLong& outIDs)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    outIDs.Clear();
    uint32_t type = 0;
    if (fDB == nullptr)
        return VE_RESOURCE_FILE_NOT_OPENED;
    if (!TypeCode(inType, type))
        return VE_INVALID_PARAMETER;
    StStatement list(fDB, "SELECT id FROM resources WHERE type = ? ORDER BY rowid");
    list.Bind(1, type);
    int result = SQLITE_OK;
    while ((result = list.Step()) == SQLITE_ROW)
        outIDs.AppendLong(static_cast<int32_t>(list.Int(0)));
    return MapStoreResult(result, VE_FILEDESC_CANNOT_READ);
}

VError VSQLiteResFile::GetResourceListNames(const VString& inType, VArrayString& outNames)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    outNames.Clear();
    uint32_t type = 0;
    if (fDB == nullptr)
        return VE_RESOURCE_FILE_NOT_OPENED;
    if (!TypeCode(inType, type))
        return VE_INVALID_PARAMETER;
    StStatement list(fDB, "SELECT name FROM resources WHERE type = ? AND name <> '' ORDER BY rowid");
    list.Bind(1, type);
    std::vector<std::string> seen;
    int result = SQLITE_OK;
    while ((result = list.Step()) == SQLITE_ROW) {
        std::string name = list.Bytes(0);
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            continue;
        seen.push_back(name);
        outNames.AppendString(list.Text(0));
    }
    return MapStoreResult(result, VE_FILEDESC_CANNOT_READ);
}

VError VSQLiteResFile::GetResourceListTypes(VArrayString& outTypes)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    outTypes.Clear();
    if (fDB == nullptr)
        return VE_RESOURCE_FILE_NOT_OPENED;
    StStatement list(fDB, "SELECT type FROM resources GROUP BY type ORDER BY min(rowid)");
    int result = SQLITE_OK;
    while ((result = list.Step()) == SQLITE_ROW)
        outTypes.AppendString(VOsTypeString(static_cast<uint32_t>(list.Int(0))));
    return MapStoreResult(result, VE_FILEDESC_CANNOT_READ);
}

} // namespace qurn
