// VSQLiteResFile.h - a resource file kept in a SQLite database.
//
// The store is one SQLite database marked with the application id 'qrsr'
// and holding one table:
//
//   resources(type INTEGER, id INTEGER, name TEXT, data BLOB), one row per
//   (type, id); type is the four-character code as a number.
//
// Every write is one transaction: a failure, or a writer killed halfway,
// leaves the store as it was (SQLite's rollback journal; a read-only opener
// that meets a journal left behind rolls it back first when it may write the
// file). Data above 4096 bytes is written in pieces through an incremental
// blob (sqlite3_blob_write) rather than bound whole. Lookups search this file
// only.
//
// SQLite's results are mapped here, never through the errno table: busy,
// locked, read-only and permission to 5; full to 658; not a database,
// corrupt, or a database without the mark to 3; memory to 100; anything
// else to the operation's own code (602 to open, 215 to read, 216 to write).
// Failures of Open and of writes are recorded as file errors naming the file;
// lookups record nothing.
//
// Names are kept as UTF-8 text of at most 255 bytes and compared byte for
// byte. One object may be used from several threads: a lock guards it.
#pragma once

#include <mutex>
#include <vector>

#include "VFilePath.h"
#include "VResourceFile.h"
#include "VString.h"

struct sqlite3;

namespace qurn {

class VSQLiteResFile : public VResourceFile {
public:
    VSQLiteResFile() = default;
    ~VSQLiteResFile() override;
    VSQLiteResFile(const VSQLiteResFile&) = delete;
    VSQLiteResFile& operator=(const VSQLiteResFile&) = delete;

    VError Open(const VFilePath& inPath, FileAccess inAccess, bool inCreate) override;
    VError Close() override;
    bool IsValid() const override;
    bool IsReadOnly() const override;

    OpaqueHandle* GetResource(const VString& inType, int32_t inID) override;
    OpaqueHandle* GetResource(const VString& inType, const VString& inName) override;
    bool GetResource(const VString& inType, int32_t inID, VBlob& outData) override;
    bool ResourceExists(const VString& inType, int32_t inID) override;
    bool ResourceExists(const VString& inType, const VString& inName) override;
    VError GetResourceSize(const VString& inType, int32_t inID, uint32_t* outSize) override;
    VError GetResourceSize(const VString& inType, const VString& inName, uint32_t* outSize) override;

    VError WriteResource(const VString& inType, int32_t inID, const void* inData, uint32_t inSize,
                         const VString* inName = nullptr) override;
    VError AddResource(const VString& inType, const void* inData, uint32_t inSize, const VString* inName,
                       int32_t* outID) override;
    VError DeleteResource(const VString& inType, int32_t inID) override;
    VError DeleteResource(const VString& inType, const VString& inName) override;
    VError GetResourceID(const VString& inType, const VString& inName, int32_t* outID) override;
    VError GetResourceName(const VString& inType, int32_t inID, VString& outName) override;
    VError SetResourceName(const VString& inType, int32_t inID, const VString& inName) override;

    bool GetString(VString& outText, int32_t inID) override;
    bool GetString(VString& outText, int32_t inListID, int32_t inIndex) override;
    bool GetStringList(int32_t inID, VArrayString& outArray) override;
    bool GetStringList(const VString& inName, VArrayString& outArray) override;
    void Flush() override;

    VResourceIterator* NewIterator(const VString& inType) override;
    VError GetResourceListNames(const VString& inType, VArrayString& outNames) override;
    VError GetResourceListIDs(const VString& inType, VArrayLong& outIDs) override;
    VError GetResourceListTypes(VArrayString& outTypes) override;

    // Called with the bytes written so far after each piece of a large
    // write reaches the store, inside its transaction (tests stop a writer
    // there). Null for none.
    using WriteStepHook = void (*)(uint32_t inWritten);
    static void SetWriteStepHook(WriteStepHook inHook);

private:
    struct Found {
        int64_t fRow = 0;
        int32_t fID = 0;
        uint32_t fSize = 0;
    };
    enum class ListState { kAbsent, kDamaged, kRead };

    VError Find(const VString& inType, int32_t inID, Found& outFound);
    VError Find(const VString& inType, const VString& inName, Found& outFound);
    // Finds the resource and answers one of its fields (zero when not found).
    template <class Key, class Field>
    VError Answer(const VString& inType, const Key& inKey, Field Found::*inField, Field* outValue);
    VError FindByCode(uint32_t inType, int32_t inID, Found& outFound);
    bool ReadData(int64_t inRow, std::vector<uint8_t>& outData);
    OpaqueHandle* NewHandleOf(VError inFound, const Found& inResource);
    VError CheckWrite(const VString& inType, uint32_t& outType);
    VError WriteRow(uint32_t inType, int32_t inID, const void* inData, uint32_t inSize, const VString* inName);
    VError WriteLarge(int64_t inRow, const void* inData, uint32_t inSize);
    VError ChooseID(uint32_t inType, int32_t& outID);
    VError ChangeRow(const VString& inType, const Found* inFound, VError inLookup, const char* inSQL,
                     const VString* inName);
    ListState LoadList(int32_t inListID);
    VError Fail(VError inAction, VError inCode);

    mutable std::recursive_mutex fLock;
    sqlite3* fDB = nullptr;
    bool fReadOnly = true;
    VFilePath fPath;
    // The last "STR#" list read; kept across calls only while read-only.
    bool fListCached = false;
    int32_t fListID = 0;
    ListState fListState = ListState::kAbsent;
    std::vector<VString> fList;
};

} // namespace qurn
