// VFileSystemNamespace.h - file systems by name, with an optional parent
// namespace that lookups may climb to.
//
// The process object owns one namespace without parent, filled at start with
// ".USER_HOME_DIRECTORY" (private) and the definitions of "fileSystems.json".
// Names are compared unit for unit (case and composition count).
//
// Threads: every access to a table runs under that namespace's critical
// section; a lookup that climbs holds one namespace's lock at a time, and the
// loader takes the parents' locks inside its own, so locks go child before
// parent. References handed out stay valid after the locks are released.
//
// Reference counted: made with a count of 1, deleted at 0.
#pragma once

#include <cstdint>

#include "IRefCountable.h"
#include "VCriticalSection.h"
#include "VError.h"
#include "VFilePath.h"
#include "VJSONObject.h" // unordered_map_VString: keys compared unit for unit, hashed with a secret seed
#include "VObject.h"
#include "VString.h"

namespace qurn
{

class VFile;
class VFileSystem;
class VFolder;

// Lookup options.
constexpr uint32_t eFSN_ExcludePrivate = 1; // a private file system found ends the search with null
constexpr uint32_t eFSN_SearchParents = 2;  // climb to the parent namespaces after this one

class VFileSystemNamespace : public VObject, public IRefCountable
{
public:
    // Retains the parent when given.
    explicit VFileSystemNamespace(VFileSystemNamespace* inParent = nullptr);
    ~VFileSystemNamespace() override;

    VFileSystemNamespace(const VFileSystemNamespace&) = delete;
    VFileSystemNamespace& operator=(const VFileSystemNamespace&) = delete;

    // Puts the file system under its name, replacing what was there; null does nothing.
    void RegisterFileSystem(VFileSystem* inFileSystem);
    // Makes (no quota) and registers a file system: 0, or 686 for an invalid name.
    VError RegisterFileSystem(const VString& inName, const VFilePath& inRoot, uint32_t inFlags);
    // From this namespace's own table only; a missing name does nothing.
    void UnregisterFileSystem(const VString& inName);

    // A new reference, or null (options eFSN_...).
    VFileSystem* RetainFileSystem(const VString& inName, uint32_t inOptions) const;
    // A new folder on the root, carrying the file system; null when none is found.
    VFolder* RetainFileSystemRootFolder(const VString& inName, uint32_t inOptions) const;

    // Registers the file systems of a definition file: a JSON array of
    // objects with "name", "path" (POSIX, relative to the parent's root when
    // "parent" names one), "parent" and "writable". 0, or the causing error
    // (the reader's, 686 for a bad name, 680 for a definition without
    // "path", 681 for a relative path that leaves its parent's root) recorded
    // before 687 with the file's "path"; a null file records and returns 1.
    // Each definition is redefinable; one of the same name replaces a
    // redefinable one, never one registered without flag 2.
    VError LoadFromDefinitionFile(const VFile* inFile);

    // "/<name>/<POSIX path>" into a new file or folder carrying the file
    // system (out-pointers may be null; both set to null first). True when
    // the path lies inside the root; false for a malformed text, an unknown
    // or private name, or a path that leads out (by "..", or on the disk
    // through a link).
    bool ParsePathWithFileSystem(const VString& inText, VFile** outFile, VFolder** outFolder) const;

private:
    VFileSystem* _RetainOwn(const VString& inName) const;

    mutable VCriticalSection fLock;
    unordered_map_VString<VFileSystem*> fTable;
    VFileSystemNamespace* fParent;
};

} // namespace qurn
