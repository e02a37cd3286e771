// VResourceFile.h - files of typed resources.
//
// A resource is a block of bytes named by a four-character type and a 16-bit
// number, with an optional name. VResourceFile is the interface; the store
// behind it is VSQLiteResFile (VSQLiteResFile.h). Types are texts of one to
// four characters (UTF-8 bytes, padded with spaces: "STR" is "STR "); any
// other text is a bad type (3). Numbers are 32-bit here and must lie in
// -32768 to 32767.
//
// String resources: "STR " holds one length-prefixed string (a length byte,
// then that many bytes); "STR#" holds a 16-bit count (little-endian) followed
// by that many length-prefixed strings. Their bytes are text of the system's
// default character set (VTC_DefaultTextExport). A list whose count or
// lengths run past its data is damaged: nothing is read from it.
//
// Codes of component "qurn": 3 bad type or number to write, 5 written while
// read-only (or a store another writer holds), 100 memory, 104 a handle that
// cannot be locked, 201 not open, 202 already open, 401 no such resource,
// 402 a number out of range to look up, 658 disk full.
//
// Reference counted: made with a count of 1, deleted at 0 (closing an open
// file).
#pragma once

#include <cstdint>

#include "IRefCountable.h"
#include "VError.h"
#include "VObject.h"
#include "XLinuxFile.h"

namespace qurn {

class OpaqueHandle;
class VArrayLong;
class VArrayString;
class VBlob;
class VFilePath;
class VResourceIterator;
class VString;

constexpr VError VE_RESOURCE_CANNOT_LOCK_HANDLE = MakeToolboxError(104);
constexpr VError VE_RESOURCE_FILE_NOT_OPENED = MakeToolboxError(201);
constexpr VError VE_RESOURCE_FILE_ALREADY_OPENED = MakeToolboxError(202);
constexpr VError VE_RESOURCE_NOT_FOUND = MakeToolboxError(401);
constexpr VError VE_RESOURCE_ID_OUT_OF_RANGE = MakeToolboxError(402);

class VResourceFile : public VObject, public IRefCountable {
public:
    // Start and stop steps of the toolbox; nothing to do.
    static bool Init() { return true; }
    static void DeInit() {}

    // Access 0 opens read-only; 1 and 2 read and write (5 when the file
    // cannot be written); 3 read and write when allowed, else read-only.
    // With inCreate a missing file (or an empty one) becomes an empty store.
    virtual VError Open(const VFilePath& inPath, FileAccess inAccess, bool inCreate) = 0;
    virtual VError Close() = 0;
    // Open.
    virtual bool IsValid() const = 0;
    virtual bool IsReadOnly() const = 0;

    // A new handle of the process's handle manager holding a copy of the
    // data, owned by the caller; null on any failure.
    virtual OpaqueHandle* GetResource(const VString& inType, int32_t inID) = 0;
    virtual OpaqueHandle* GetResource(const VString& inType, const VString& inName) = 0;
    // Replaces the blob's content with the data; false on any failure.
    virtual bool GetResource(const VString& inType, int32_t inID, VBlob& outData) = 0;
    virtual bool ResourceExists(const VString& inType, int32_t inID) = 0;
    virtual bool ResourceExists(const VString& inType, const VString& inName) = 0;
    // *outSize is 0 on failure.
    virtual VError GetResourceSize(const VString& inType, int32_t inID, uint32_t* outSize) = 0;
    virtual VError GetResourceSize(const VString& inType, const VString& inName, uint32_t* outSize) = 0;

    // Writes (creates or replaces) one resource in one step: a failure
    // leaves the store as it was. A name, when given, replaces the old one
    // (at most 255 UTF-8 bytes are kept); without one an existing resource
    // keeps its name and a new one has none.
    virtual VError WriteResource(const VString& inType, int32_t inID, const void* inData, uint32_t inSize,
                                 const VString* inName = nullptr) = 0;
    // Writes the data under a number not used by the type yet; *outID gets
    // it (0 on failure).
    virtual VError AddResource(const VString& inType, const void* inData, uint32_t inSize, const VString* inName,
                               int32_t* outID) = 0;
    virtual VError DeleteResource(const VString& inType, int32_t inID) = 0;
    virtual VError DeleteResource(const VString& inType, const VString& inName) = 0;
    virtual VError GetResourceID(const VString& inType, const VString& inName, int32_t* outID) = 0;
    // outName is emptied first.
    virtual VError GetResourceName(const VString& inType, int32_t inID, VString& outName) = 0;
    virtual VError SetResourceName(const VString& inType, int32_t inID, const VString& inName) = 0;

    // Writes every resource of this file into the destination under the
    // same type, number and name. A failure ends the copy of its type; the
    // others are still copied. Answers the first failure, else 0.
    virtual VError CopyResourcesInto(VResourceFile& inDestination);

    // The "STR " resource of the number; false when absent or damaged.
    virtual bool GetString(VString& outText, int32_t inID) = 0;
    // The inIndex-th string (from 1) of the "STR#" list; false when the
    // list is absent or damaged, or the index is outside 1 to its count.
    virtual bool GetString(VString& outText, int32_t inListID, int32_t inIndex) = 0;
    // The array receives every string of the list (none when the list is
    // absent); false for a damaged list, or a name no list carries.
    virtual bool GetStringList(int32_t inID, VArrayString& outArray) = 0;
    virtual bool GetStringList(const VString& inName, VArrayString& outArray) = 0;

    // Forgets what is cached; every write is already on disk.
    virtual void Flush() {}

    // A new iterator over the resources of the type (deleted by the
    // caller), or null when the file is not open or the type is bad.
    virtual VResourceIterator* NewIterator(const VString& inType) = 0;
    // The arrays are emptied first. Numbers and types come in the order
    // they were first written; names once each, empty ones left out.
    virtual VError GetResourceListNames(const VString& inType, VArrayString& outNames) = 0;
    virtual VError GetResourceListIDs(const VString& inType, VArrayLong& outIDs) = 0;
    virtual VError GetResourceListTypes(VArrayString& outTypes) = 0;

    // Write the bytes of a toolbox memory handle; a handle of size 0 writes
    // nothing and answers 0; one that cannot be locked answers 104.
    VError WriteResourceHandle(const VString& inType, int32_t inID, OpaqueHandle* inHandle,
                               const VString* inName = nullptr);
    VError AddResourceHandle(const VString& inType, OpaqueHandle* inHandle, const VString* inName, int32_t* outID);

protected:
    VResourceFile() = default;
    ~VResourceFile() override = default;
};

// Walks the resources of one type with a 1-based position (0 before the
// first). The moves answer a new handle holding a copy of the resource at
// the new position (owned by the caller), or null outside 1 to the count.
class VResourceIterator : public VObject {
public:
    ~VResourceIterator() override = default;

    // From a new iterator, Next acts as First.
    virtual OpaqueHandle* Next() = 0;
    virtual OpaqueHandle* Previous() = 0;
    virtual OpaqueHandle* Current() = 0;
    virtual OpaqueHandle* First() = 0;
    virtual OpaqueHandle* Last() = 0;
    // Accepts 1 to the count; false otherwise, the position unchanged.
    virtual bool SetPos(int32_t inPos) = 0;
    virtual int32_t GetPos() const = 0;
    // Does nothing.
    virtual void SetCurrent(OpaqueHandle*) {}
    // 0 outside the valid positions.
    virtual int32_t GetCurrentResourceID() const = 0;
    // Empty outside the valid positions.
    virtual void GetCurrentResourceName(VString& outName) const = 0;
};

// The iterator over any resource file, through its virtual operations: the
// numbers of the type are listed at construction. The file must outlive the
// iterator (it is not retained).
class VClassicResourceIterator : public VResourceIterator {
public:
    VClassicResourceIterator(VResourceFile* inFile, const VString& inType);
    ~VClassicResourceIterator() override;
    VClassicResourceIterator(const VClassicResourceIterator&) = delete;
    VClassicResourceIterator& operator=(const VClassicResourceIterator&) = delete;

    OpaqueHandle* Next() override;
    OpaqueHandle* Previous() override;
    OpaqueHandle* Current() override;
    OpaqueHandle* First() override;
    OpaqueHandle* Last() override;
    bool SetPos(int32_t inPos) override;
    int32_t GetPos() const override { return fPos; }
    int32_t GetCurrentResourceID() const override;
    void GetCurrentResourceName(VString& outName) const override;

private:
    OpaqueHandle* MoveTo(int32_t inPos);

    VResourceFile* fFile;
    VArrayLong* fIDs;
    uint32_t fType;
    int32_t fPos = 0;
};

} // namespace qurn
