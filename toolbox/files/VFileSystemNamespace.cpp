/*
 * Maps names to file systems, holding one reference for each entry, and fills the table singly or
 * from a JSON file. Lookups take a new reference under the lock of the table they read and climb
 * through fParent, which is set and retained at construction and so needs no lock.
 * LoadFromDefinitionFile keeps fLock for its whole loop while calling methods that take it again,
 * so the lock must let its own task re-enter. ParsePathWithFileSystem joins a lookup to the path
 * checks of VFileSystem.
 */
#include "VFileSystemNamespace.h"

#include "StLocker.h"
#include "StPackedDictionaryKey.h"
#include "VErrorBase.h"
#include "VFile.h"
#include "VFileSystem.h"
#include "VFolder.h"
#include "VJSONImporter.h"
#include "VJSONObject.h"
#include "VJSONValue.h"
#include "VValueBag.h"

namespace qurn
{

namespace
{

// A property's text; another JSON type counts as absent (empty).
VString TextOf(const VJSONValue& inObject, const char* inName)
{
    VString text;
    const VJSONValue value = inObject.GetProperty(VString(inName));
    if (value.IsString())
        value.GetString(text);
    return text;
}

} // namespace

VFileSystemNamespace::VFileSystemNamespace(VFileSystemNamespace* inParent) : fParent(inParent)
{
    // With one entry allowed per bucket and at least ten buckets, the first ten names go in
    // without a rehash.
    fTable.max_load_factor(1.0f);
    fTable.rehash(10);
    if (fParent != nullptr)
        fParent->Retain();
}

VFileSystemNamespace::~VFileSystemNamespace()
{
    if (fParent != nullptr)
        fParent->Release();
    // Where the table's reference is the last one, a file system with eFSTemporaryRoot deletes its
    // root folder from the disk here.
    for (auto& entry : fTable)
        entry.second->Release();
}

void VFileSystemNamespace::RegisterFileSystem(VFileSystem* inFileSystem)
{
    if (inFileSystem == nullptr)
        return;
    StLocker locker(fLock);
    // A new name makes a null entry, which the steps below tell from a replaced one. Registering
    // the same object twice returns early, so its count does not grow.
    VFileSystem*& entry = fTable[inFileSystem->GetName()];
    if (entry == inFileSystem)
        return;
    inFileSystem->Retain();
    if (entry != nullptr)
        entry->Release();
    entry = inFileSystem;
}

VError VFileSystemNamespace::RegisterFileSystem(const VString& inName, const VFilePath& inRoot,
                                                uint32_t inFlags)
{
    VError error = VE_OK;
    VFileSystem* fileSystem = VFileSystem::Create(inName, inRoot, inFlags, 0, 0, &error);
    if (fileSystem != nullptr)
    {
        RegisterFileSystem(fileSystem);
        // The table has taken its own reference, so the one from Create is given back.
        fileSystem->Release();
    }
    return error;
}

void VFileSystemNamespace::UnregisterFileSystem(const VString& inName)
{
    StLocker locker(fLock);
    auto entry = fTable.find(inName);
    if (entry == fTable.end())
        return;
    // The pointer is copied out first because erase makes the iterator unusable.
    VFileSystem* fileSystem = entry->second;
    fTable.erase(entry);
    fileSystem->Release();
}

VFileSystem* VFileSystemNamespace::_RetainOwn(const VString& inName) const
{
    StLocker locker(fLock);
    auto entry = fTable.find(inName);
    if (entry == fTable.end())
        return nullptr;
    // Retained while the lock is held: otherwise another task could unregister the name and drop
    // the last reference between the find and this line.
    entry->second->Retain();
    return entry->second;
}

VFileSystem* VFileSystemNamespace::RetainFileSystem(const VString& inName, uint32_t inOptions) const
{
    VFileSystem* found = _RetainOwn(inName);
    if ((inOptions & eFSN_SearchParents) != 0)
    {
        for (const VFileSystemNamespace* up = fParent; found == nullptr && up != nullptr; up = up->fParent)
            found = up->_RetainOwn(inName);
    }
    // Tested after the climb has ended, so a private file system here hides a public one of the
    // same name in a parent.
    if (found != nullptr && (inOptions & eFSN_ExcludePrivate) != 0 && found->IsPrivate())
    {
        found->Release();
        found = nullptr;
    }
    return found;
}

VFolder* VFileSystemNamespace::RetainFileSystemRootFolder(const VString& inName, uint32_t inOptions) const
{
    VFileSystem* fileSystem = RetainFileSystem(inName, inOptions);
    if (fileSystem == nullptr)
        return nullptr;
    VFolder* root = new VFolder(fileSystem->GetRoot(), fileSystem);
    fileSystem->Release();
    return root;
}

VError VFileSystemNamespace::LoadFromDefinitionFile(const VFile* inFile)
{
    if (inFile == nullptr)
        return vThrowError(VE_UNKNOWN_ERROR);
    VJSONValue definitions;
    VError error = VJSONImporter::ParseFile(inFile, definitions, kJSONUndefinedOnError | kJSONStrict);
    // Well-formed JSON that is not an array registers nothing and still returns VE_OK.
    if (error == VE_OK && definitions.IsArray())
    {
        StLocker locker(fLock);
        // Definitions are registered one at a time: a later one may name an earlier one as its
        // parent, and a failure leaves the earlier ones in the table.
        for (const VJSONValue& element : definitions.GetArray()->GetValues())
        {
            if (!element.IsObject())
                continue;
            const VString name = TextOf(element, "name");
            VString path = TextOf(element, "path");
            const VString parent = TextOf(element, "parent");
            const VJSONValue writable = element.GetProperty(VString("writable"));
            if (path.IsEmpty())
            {
                // A definition without a root would make one of "/".
                error = vThrowError(VE_FS_BAD_PATH);
                break;
            }
            const bool absolute = path.GetCPointer()[0] == u'/';
            const int32_t length = path.GetLength();
            // A root has to be a folder path for authorization to work: "/srv/data" becomes
            // "/srv/data/" and then "Root:srv:data:".
            if (path.GetCPointer()[length - 1] != u'/' && path.GetCPointer()[length - 1] != u'\\')
                path.AppendUniChar(u'/');
            const uint32_t flags = eFSRedefinable | (writable.IsTrue() ? eFSWritable : 0);
            VFilePath root;
            if (parent.IsEmpty())
            {
                root.FromFullPath(path, FPS_POSIX);
            }
            else if (VFileSystem* base = RetainFileSystem(parent, eFSN_SearchParents))
            {
                root.FromRelativePath(base->GetRoot(), path, FPS_POSIX);
                // A relative path stays within its parent's root.
                const bool inside = absolute || root.IsSameOrChildOf(base->GetRoot());
                base->Release();
                if (!inside)
                {
                    error = vThrowError(VE_FS_OUTSIDE_ROOT);
                    break;
                }
            }
            // A parent that names nothing leaves an invalid root, which authorizes nothing.
            if (VFileSystem* existing = RetainFileSystem(name, eFSN_ExcludePrivate | eFSN_SearchParents))
            {
                // The lookup climbs, so a public file system in a parent namespace that is not
                // redefinable also blocks the name. A redefinable one found there is not replaced
                // but hidden by the new entry in this table.
                const bool keep = !existing->IsRedefinable();
                existing->Release();
                if (keep)
                    continue;
            }
            VFileSystem* made = VFileSystem::Create(name, root, flags, 0, 0, &error);
            if (made == nullptr)
                break;
            RegisterFileSystem(made);
            made->Release();
        }
    }
    if (error != VE_OK)
    {
        // This error only adds which file failed; the caller gets the cause as the return value.
        VErrorBase* failure = new VErrorBase(VE_FS_DEFINITION_FILE, 0);
        failure->GetBag()->SetAttribute(StPackedDictionaryKey("path"), inFile->GetPath().GetPath());
        _PushRetainedError(failure);
    }
    return error;
}

bool VFileSystemNamespace::ParsePathWithFileSystem(const VString& inText, VFile** outFile,
                                                   VFolder** outFolder) const
{
    if (outFile != nullptr)
        *outFile = nullptr;
    if (outFolder != nullptr)
        *outFolder = nullptr;
    if (inText.IsNull() || inText.GetLength() < 2 || inText.GetCPointer()[0] != u'/')
        return false;
    const int32_t second = inText.FindUniChar(u'/', 2); // 1-based
    if (second <= 0)
        return false;
    VString name;
    VString rest;
    // For "/docs/a/b.txt" second is 6, so the name is the 4 units from 2 and the rest the 7 units
    // from 7. "/docs/" leaves the rest empty and means the root.
    inText.GetSubString(2, second - 2, name);
    if (second < inText.GetLength())
        inText.GetSubString(second + 1, inText.GetLength() - second, rest);
    VFileSystem* fileSystem = RetainFileSystem(name, eFSN_ExcludePrivate | eFSN_SearchParents);
    if (fileSystem == nullptr)
        return false;
    VFilePath path;
    if (rest.IsEmpty())
        path = fileSystem->GetRoot();
    else
        VFileSystem::FromPosixText(fileSystem->GetRoot(), rest, path);
    const bool inside = path.IsValid() && !fileSystem->LeadsOut(path);
    if (inside)
    {
        // The result is true even when the pointer for the kind found is null, so a caller passing
        // one pointer must test it as well.
        if (path.IsFolder() && outFolder != nullptr)
            *outFolder = new VFolder(path, fileSystem);
        else if (path.IsFile() && outFile != nullptr)
            *outFile = new VFile(path, fileSystem);
    }
    // The new file or folder holds its own reference, so the one from the lookup ends here.
    fileSystem->Release();
    return inside;
}

} // namespace qurn
