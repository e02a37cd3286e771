/*
 * Gives a folder path its operations on the disk. Most calls go to fImpl, whose native status
 * Report turns into a toolbox error that names the path. Rename, Move and CopyTo leave this
 * object's path alone and hand the result out as a new folder that the caller releases. The
 * optional file system passes from folder to folder, each one retaining it in its constructor and
 * releasing it in its destructor. Copies run through CopyInto, which walks the tree by calling
 * itself for subfolders and CopyTo for files.
 */
#include "VFolder.h"

#include <atomic>
#include <cstring>

#include "VArrayString.h"
#include "VFile.h"
#include "VFileSystem.h"
#include "VLong.h"
#include "VURL.h"
#include "VUUID.h"

namespace qurn {

namespace {

// Shared by the whole process and read at each RetainSystemFolder call, so a change affects later
// lookups and not folders already handed out.
std::atomic<bool> sPreferencesInSupport{true};

// The text with the separator of its style appended when missing.
VString WithSeparator(const VString& inText, FilePathStyle inStyle)
{
    VString text(inText);
    const UniChar separator = inStyle == FPS_COLON ? u':' : u'/';
    // An empty text stays empty. A lone "/" would name the whole volume and a lone ":" would step
    // up, where an empty text is meant to add nothing.
    if (!text.IsEmpty() && text.GetCPointer()[text.GetLength() - 1] != separator)
        text.AppendUniChar(separator);
    return text;
}

} // namespace

VFolder::VFolder(const VFilePath& inPath) : fPath(inPath) {}

// Takes the path and the file system as given, without asking IsAuthorized; a caller that needs
// the path confined checks first, as RetainRelativeFolder does.
VFolder::VFolder(const VFilePath& inPath, VFileSystem* inFileSystem) : fPath(inPath), fFileSystem(inFileSystem)
{
    if (fFileSystem != nullptr)
        fFileSystem->Retain();
}

// The bases are started afresh, so the copy has a reference count of its own and shares only the
// file system.
VFolder::VFolder(const VFolder& inOther)
    : VObject(), IRefCountable(), fPath(inOther.fPath), fFileSystem(inOther.fFileSystem)
{
    if (fFileSystem != nullptr)
        fFileSystem->Retain();
}

VFolder::VFolder(const VString& inText, FilePathStyle inStyle)
{
    fPath.FromFullPath(inText, inStyle);
}

VFolder::VFolder(const VFolder& inParent, const VString& inText, FilePathStyle inStyle)
{
    fPath.FromRelativePath(inParent.fPath, WithSeparator(inText, inStyle), inStyle);
    // A path that leaves the parent's root still makes a folder, but one that carries no file
    // system. A caller that must not accept such a path tests it afterwards, as CopyTo does with
    // IsChildOf.
    if (inParent.fFileSystem != nullptr && inParent.fFileSystem->IsAuthorized(fPath)) {
        fFileSystem = inParent.fFileSystem;
        fFileSystem->Retain();
    }
}

VFolder::~VFolder()
{
    if (fFileSystem != nullptr)
        fFileSystem->Release();
}

void VFolder::SetPreferencesInApplicationSupport(bool inOn)
{
    sPreferencesInSupport.store(inOn);
}

VError VFolder::Report(int32_t inNative, VError inAction, std::initializer_list<VFileError::Param> inParams) const
{
    // Success passes through here too: callers hand over a native 0 and count on getting VE_OK
    // back.
    return VFileError::Report(fPath, MakeNativeStatus(inNative), inAction, inParams);
}

void VFolder::GetPath(VString& outText, FilePathStyle inStyle) const
{
    if (inStyle == FPS_COLON) {
        fPath.GetPath(outText);
    } else if (inStyle == FPS_POSIX) {
        fPath.GetPosixPath(outText);
    } else {
        outText.Clear();
    }
}

bool VFolder::IsSameFolder(const VFolder* inOther) const
{
    // Only the texts are compared, so one folder reached by two paths, for instance through a
    // link, counts as two.
    return inOther != nullptr && fPath.GetPath().EqualToStringRaw(inOther->fPath.GetPath());
}

bool VFolder::Exists() const
{
    return fPath.IsFolder() && fImpl.Exists(true);
}

bool VFolder::IsEmpty() const
{
    // A missing folder counts as empty, which lets Delete skip the contents and go straight to
    // removing the folder itself.
    return !Exists() || fImpl.HoldsNothing();
}

bool VFolder::Contains(const VString& inText) const
{
    XLinuxItemIterator files(fPath, FI_WANT_FILES, false, fFileSystem);
    VFilePath path;
    while (files.NextPath(path)) {
        VString name;
        path.GetName(name);
        // The text is matched against the end of each file name, so both "txt" and ".txt" find
        // "notes.txt". Names of subfolders are not tested.
        if (name.EndsWith(inText, false))
            return true;
    }
    return false;
}

VArrayString* VFolder::GetContents(FolderFilter inFilter) const
{
    // Null means that there is no folder, while a folder with nothing to list gives an empty
    // array. The caller owns the array.
    if (!Exists())
        return nullptr;
    std::vector<VString> found;
    const struct {
        FolderFilter fFilter;
        uint32_t fOption;
        bool fFolders;
    } phases[] = {{FF_FILES, FI_WANT_FILES, false}, {FF_FOLDERS, FI_WANT_FOLDERS, true}};
    // Files are listed before folders. FF_ALL runs both phases, and any other filter only the
    // phase it equals.
    for (const auto& phase : phases) {
        if (inFilter != FF_ALL && inFilter != phase.fFilter)
            continue;
        XLinuxItemIterator items(fPath, phase.fOption, phase.fFolders, fFileSystem);
        VFilePath path;
        while (items.NextPath(path)) {
            found.emplace_back();
            path.GetName(found.back());
        }
    }
    // Sized once: growing the array entry by entry would copy it each time.
    VArrayString* names = new VArrayString();
    if (!names->SetCount(static_cast<int32_t>(found.size())))
        return names;
    // The array counts from 1 and the vector from 0.
    for (size_t i = 0; i < found.size(); ++i)
        names->FromString(found[i], static_cast<int32_t>(i) + 1);
    return names;
}

void VFolder::GetContents(std::vector<VFile*>& outFiles, std::vector<VFolder*>& outFolders) const
{
    // The vectors are added to, not cleared. Each object comes from the iterator with a reference
    // that passes to the caller, who must release it.
    XLinuxFileIterator files(this, FI_WANT_FILES);
    while (VFile* file = files.Next())
        outFiles.push_back(file);
    XLinuxFolderIterator folders(this, FI_WANT_FOLDERS);
    while (VFolder* folder = folders.Next())
        outFolders.push_back(folder);
}

VFolder* VFolder::RetainParentFolder(bool inSandboxed) const
{
    if (!fPath.IsValid() || !fPath.HasParent())
        return nullptr;
    VFilePath parent(fPath);
    parent.ToParent();
    if (!parent.IsValid() || !parent.IsFolder())
        return nullptr;
    // With inSandboxed the climb stops at the root of the file system. Without it, the parent is
    // handed out even above that root, as CreateRecursive needs when it looks for the first folder
    // that exists.
    if (inSandboxed && fFileSystem != nullptr && !fFileSystem->IsAuthorized(parent))
        return nullptr;
    return new VFolder(parent, fFileSystem);
}

VFolder* VFolder::RetainRelativeFolder(const VString& inText, FilePathStyle inStyle) const
{
    // The separator makes the text name a folder: "a/b" is read as "a/b/". Without it the path
    // would be a file's and the next test would answer null.
    const VFilePath path(fPath, WithSeparator(inText, inStyle), inStyle);
    if (!path.IsValid() || !path.IsFolder() || (fFileSystem != nullptr && !fFileSystem->IsAuthorized(path)))
        return nullptr;
    return new VFolder(path, fFileSystem);
}

VFile* VFolder::RetainRelativeFile(const VString& inText, FilePathStyle inStyle) const
{
    // The text is taken as it stands, so one that ends with a separator gives a folder path and
    // the answer is null.
    const VFilePath path(fPath, inText, inStyle);
    if (!path.IsValid() || !path.IsFile() || (fFileSystem != nullptr && !fFileSystem->IsAuthorized(path)))
        return nullptr;
    return new VFile(path, fFileSystem);
}

VError VFolder::GetURL(VString& outURL, bool inEncoded) const
{
    VURL(fPath).GetAbsoluteURL(outURL, inEncoded);
    return VE_OK;
}

VError VFolder::GetRelativeURL(const VFolder* inBase, VString& outURL, bool inEncoded) const
{
    GetURL(outURL, inEncoded);
    // Both URLs must be made with the same inEncoded, or an escaped unit in one would keep the
    // base from matching.
    CutBaseURL(inBase, outURL, inEncoded);
    return VE_OK;
}

void VFolder::CutBaseURL(const VFolder* inBase, VString& ioURL, bool inEncoded)
{
    if (inBase == nullptr)
        return;
    VString base;
    inBase->GetURL(base, inEncoded);
    const int32_t length = base.GetLength();
    // The base is cut only when it is an exact prefix; otherwise the whole URL stays. Equal URLs
    // leave an empty text. The length is in units, so memcmp needs it multiplied by the unit size.
    if (length > 0 && ioURL.GetLength() >= length &&
        std::memcmp(ioURL.GetCPointer(), base.GetCPointer(), static_cast<size_t>(length) * sizeof(UniChar)) == 0)
        ioURL.Remove(1, length);
}

VFolder* VFolder::RetainSystemFolder(int32_t inKind, bool inCreate)
{
    VFilePath path;
    if (XLinuxFolder::GetSystemFolder(inKind, inCreate, sPreferencesInSupport.load(), path) != 0)
        return nullptr;
    // A system folder carries no file system, so it is not confined to any root.
    return new VFolder(path);
}

VError VFolder::IsHidden(bool& outHidden) const
{
    return Report(fImpl.IsHidden(outHidden), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::Create() const
{
    if (Exists())
        return VE_OK;
    return Report(fImpl.Create(), VE_FOLDER_CANNOT_CREATE);
}

VError VFolder::CreateRecursive(bool inMakeWritableByAll) const
{
    // The climb ends at the first folder that exists, and that one keeps its permissions. For
    // "Root:a:b:c:" with only "Root:a:" on the disk, b is made and then c, and inMakeWritableByAll
    // touches just those two.
    if (Exists())
        return VE_OK;
    if (VFolder* parent = RetainParentFolder(false)) {
        const VError status = parent->CreateRecursive(inMakeWritableByAll);
        parent->Release();
        if (status != VE_OK)
            return status;
    }
    VError status = VE_OK;
    // Asked again because another task may have made the folder while its parents were being
    // created.
    if (!Exists())
        status = Report(fImpl.Create(), VE_FOLDER_CANNOT_CREATE);
    if (status == VE_OK && inMakeWritableByAll)
        status = MakeWritableByAll();
    return status;
}

VError VFolder::MakeWritableByAll() const
{
    return Report(fImpl.MakeWritableByAll(), VE_FOLDER_CANNOT_SET_ATTRIBUTES);
}

VError VFolder::Delete(bool inWithContents) const
{
    if (!IsEmpty()) {
        if (!inWithContents)
            return VFileError::ReportOwn(fPath, VE_FOLDER_CANNOT_DELETE, {}, VE_FOLDER_NOT_EMPTY);
        // When the contents cannot all be deleted, the folder stays with whatever is left in it,
        // and that error is the one returned.
        if (const VError status = DeleteContents(true); status != VE_OK)
            return status;
    }
    return Report(fImpl.Delete(), VE_FOLDER_CANNOT_DELETE);
}

VError VFolder::DeleteContents(bool inRecursive) const
{
    return Report(fImpl.DeleteContents(inRecursive), VE_FOLDER_CANNOT_DELETE);
}

VError VFolder::MoveToTrash() const
{
    // A folder that is not there counts as already moved, so the call can be repeated.
    if (!Exists())
        return VE_OK;
    return Report(fImpl.MoveToTrash(), VE_FOLDER_CANNOT_MOVE_TO_TRASH);
}

VError VFolder::Rename(const VString& inName, VFolder** outRenamed) const
{
    // Cleared before any work, so that after a failure the caller finds null and has nothing to
    // release.
    if (outRenamed != nullptr)
        *outRenamed = nullptr;
    VFilePath renamed;
    const VError status = Report(fImpl.Rename(inName, renamed), VE_FOLDER_CANNOT_RENAME, {{"newname", &inName}});
    if (status == VE_OK && outRenamed != nullptr)
        *outRenamed = new VFolder(renamed, fFileSystem);
    return status;
}

VError VFolder::Move(const VFolder& inDestination, VFolder** outMoved) const
{
    return Move(inDestination, VString(), outMoved);
}

VError VFolder::Move(const VFolder& inDestination, const VString& inName, VFolder** outMoved) const
{
    if (outMoved != nullptr)
        *outMoved = nullptr;
    VFilePath moved;
    const VError status = Report(fImpl.Move(inDestination.fPath, inName, moved), VE_FOLDER_CANNOT_RENAME,
                                 {{"destination", &inDestination.fPath.GetPath()}});
    // The moved folder takes the file system of the destination, not the one this folder carries,
    // because its new path lies there.
    if (status == VE_OK && outMoved != nullptr)
        *outMoved = new VFolder(moved, inDestination.fFileSystem);
    return status;
}

VError VFolder::CopyTo(const VFolder& inDestination, VFolder** outCopy, uint32_t inOptions) const
{
    VString name;
    GetName(name);
    return CopyTo(inDestination, name, outCopy, inOptions);
}

VError VFolder::CopyTo(const VFolder& inDestination, const VString& inName, VFolder** outCopy,
                       uint32_t inOptions) const
{
    if (outCopy != nullptr)
        *outCopy = nullptr;
    // A copy placed inside its own source would be met again by the walk that makes it.
    if (IsSameFolder(&inDestination) || inDestination.fPath.IsChildOf(fPath))
        return VFileError::ReportOwn(fPath, VE_FOLDER_CANNOT_COPY_INTO_ITSELF,
                                     {{"destination", &inDestination.fPath.GetPath()}});
    if (!Exists())
        return ReportMissing(inDestination);
    VFolder* target = new VFolder(inDestination, inName, FPS_COLON);
    VError status = VE_OK;
    // The name is caller text and may hold steps, so the built path is tested. An empty name gives
    // the destination itself, which is not strictly below it and is refused.
    if (!target->fPath.IsValid() || !target->fPath.IsFolder() || !target->fPath.IsChildOf(inDestination.fPath)) {
        status = VFileError::ReportOwn(target->fPath, VE_FOLDER_CANNOT_CREATE, {{"newname", &inName}});
    } else if ((inOptions & FCP_OVERWRITE) != 0) {
        // Copied whole into a temp sibling, then put in place: an existing
        // target is swapped out and deleted only once the copy is whole.
        VString tempName;
        const std::string temp = XLinuxItem::TempName();
        tempName.FromBlock(temp.data(), static_cast<uint32_t>(temp.size()), VTC_UTF_8);
        // The temporary folder lies in the destination, beside the target, so the last step is an
        // exchange or rename within one folder and not a second copy.
        VFolder fresh(inDestination, tempName, FPS_COLON);
        status = CopyInto(fresh, inOptions);
        if (status == VE_OK) {
            const bool existed = target->fImpl.Exists(false);
            int32_t native = 0;
            if (existed) {
                // The exchange swaps the two folders, so the target's name is never without a
                // folder: before it stands the old one, after it the new copy.
                native = fresh.fImpl.Exchange(target->fPath);
            } else {
                VFilePath renamed;
                native = fresh.fImpl.Rename(inName, renamed);
            }
            status = fresh.Report(native, VE_FOLDER_CANNOT_CREATE);
            if (status == VE_OK && existed)
                status = fresh.Delete(true); // the old target, now under the temp name
        }
        // Clears up after a failed copy or swap. The calls go to fImpl directly, past Report, so
        // the first error stays the one that is reported.
        if (status != VE_OK && fresh.fImpl.Exists(false)) {
            fresh.fImpl.DeleteContents(true);
            fresh.fImpl.Delete();
        }
    } else {
        status = CopyInto(*target, inOptions);
    }
    // The target is handed out after a failure too, so the caller must look at the status and
    // release the folder in both cases.
    if (outCopy != nullptr)
        *outCopy = target;
    else
        target->Release();
    return status;
}

VError VFolder::CopyContentsTo(const VFolder& inDestination, uint32_t inOptions) const
{
    if (IsSameFolder(&inDestination) || inDestination.fPath.IsChildOf(fPath))
        return VFileError::ReportOwn(fPath, VE_FOLDER_CANNOT_COPY_INTO_ITSELF,
                                     {{"destination", &inDestination.fPath.GetPath()}});
    if (!Exists())
        return ReportMissing(inDestination);
    // Writes straight into the destination, with no temporary folder: a failure leaves there what
    // was already copied.
    return CopyInto(inDestination, inOptions);
}

VError VFolder::ReportMissing(const VFolder& inDestination) const
{
    return Report(kNativeFolderNotFound, VE_FILE_CANNOT_COPY, {{"destination", &inDestination.fPath.GetPath()}});
}

VError VFolder::CopyInto(const VFolder& inTarget, uint32_t inOptions) const
{
    // A target that exists is kept and copied into, so what it already holds stays beside the new
    // items.
    if (!inTarget.Exists()) {
        if (const VError status = inTarget.Report(inTarget.fImpl.Create(), VE_FOLDER_CANNOT_CREATE); status != VE_OK)
            return status;
    }
    const bool goOn = (inOptions & FCP_CONTINUE_ON_ERROR) != 0;
    const uint32_t invisibles = (inOptions & FCP_SKIP_INVISIBLES) != 0 ? 0 : FI_WANT_INVISIBLES;
    // Holds the first failure. With FCP_CONTINUE_ON_ERROR the walk goes on to the end, but this
    // status is still returned, so VE_OK means that every item the walk met was copied.
    VError first = VE_OK;
    {
        XLinuxFolderIterator folders(this, FI_WANT_FOLDERS | invisibles);
        while (VFolder* folder = folders.Next()) {
            VString name;
            folder->GetName(name);
            VFolder sub(inTarget, name, FPS_COLON);
            const VError status = folder->CopyInto(sub, inOptions);
            // Released before the status is looked at, so that the early return below leaks
            // nothing.
            folder->Release();
            if (status != VE_OK && first == VE_OK)
                first = status;
            if (first != VE_OK && !goOn)
                return first;
        }
    }
    // Links are files of the walk, copied as links: never followed out of the tree.
    XLinuxFileIterator files(this, FI_WANT_FILES | invisibles);
    while (VFile* file = files.Next()) {
        // Of the options only the FO_OVERWRITE bit reaches the file copy; skipping invisible items
        // and going on after errors are handled by this walk.
        const VError status = file->CopyTo(inTarget.fPath, nullptr, inOptions & FO_OVERWRITE, true);
        file->Release();
        if (status != VE_OK && first == VE_OK)
            first = status;
        if (first != VE_OK && !goOn)
            break;
    }
    return first;
}

VError VFolder::SetTimeAttributes(const VTime* inModification, const VTime*, const VTime* inAccess) const
{
    // The creation time, the unnamed parameter, is accepted and ignored.
    return Report(fImpl.SetTimeAttributes(inModification, inAccess), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const
{
    return Report(fImpl.GetTimeAttributes(outModification, outCreation, outAccess), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::GetVolumeCapacity(int64_t* outBytes) const
{
    // GetVolumeSizes takes the free space first and the capacity second; null stands for the one
    // not asked for.
    return Report(fImpl.GetVolumeSizes(nullptr, outBytes), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::GetVolumeFreeSpace(int64_t* outBytes, bool) const
{
    return Report(fImpl.GetVolumeSizes(outBytes, nullptr), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::MAC_SetPermissions(uint16_t inMode) const
{
    return Report(fImpl.SetPermissions(inMode), VE_FOLDER_CANNOT_SET_ATTRIBUTES);
}

VError VFolder::MAC_GetPermissions(uint16_t* outMode) const
{
    uint16_t mode = 0;
    const VError status = Report(fImpl.GetPermissions(mode), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
    // The caller's value is written only on success; with a null pointer the call still reports
    // whether the permissions can be read.
    if (status == VE_OK && outMode != nullptr)
        *outMode = mode;
    return status;
}

bool VFolder::RevealInFinder(bool) const
{
    VFileError::ReportOwn(fPath, VE_FOLDER_CANNOT_REVEAL);
    return false;
}

VError VFolder::ResolveAliasFolder(VFolder** ioFolder, bool inDeleteDeadAlias)
{
    // With nothing to resolve, the folder is left as it is and the answer is VE_OK: no folder
    // given, a path that is not a folder's, a volume, or a folder that is already there.
    if (ioFolder == nullptr || *ioFolder == nullptr || !(*ioFolder)->fPath.IsFolder() ||
        !(*ioFolder)->fPath.HasParent() || (*ioFolder)->fImpl.Exists(false))
        return VE_OK;
    VFilePath linkPath((*ioFolder)->fPath);
    // The link itself is a file, so "Root:a:link:" has to become "Root:a:link". The name is read
    // first because ToParent drops it from the path.
    VString name;
    linkPath.GetName(name);
    linkPath.ToParent();
    linkPath.ToSubFile(name);
    VFileSystem* fileSystem = (*ioFolder)->fFileSystem;
    // The alias carries the file system as well and keeps it alive when the old folder is released
    // below, so it must itself be released last.
    VFile* alias = new VFile(linkPath, fileSystem);
    VError status = VE_OK;
    VFilePath target;
    if (alias->IsAliasFile()) {
        status = alias->GetImpl().ResolveAlias(target);
        if (status == VE_OK && fileSystem != nullptr && !fileSystem->IsAuthorized(target))
            status = MakeNativeStatus(EXDEV); // a confined link never hands out what lies outside
        if (status != VE_OK) {
            // Deleting a dead link answers with the status of the deletion: VE_OK then leaves
            // *ioFolder on its old path, where nothing stands any more.
            status = inDeleteDeadAlias ? alias->Delete()
                                       : VFileError::Report(linkPath, status, VE_FILE_CANNOT_RESOLVE_ALIAS);
        } else if (target.IsFolder()) {
            (*ioFolder)->Release();
            *ioFolder = new VFolder(target, fileSystem);
        } else {
            // A link to a file cannot serve as a folder and is treated like a dead one: deleted on
            // request, otherwise reported.
            status = inDeleteDeadAlias ? alias->Delete()
                                       : VFileError::ReportOwn((*ioFolder)->fPath, VE_FILE_ALIAS_TO_FILE);
        }
    }
    alias->Release();
    return status;
}

VFolder* VFolder::CreateAndResolveAlias(const VFolder& inParent, const VString& inName)
{
    VFolder* folder = new VFolder(inParent, inName, FPS_COLON);
    // Dead links are deleted, so the folder returned may not exist yet and its name is free to be
    // created. The call may replace the folder, so the pointer is passed by address and read again
    // afterwards.
    if (ResolveAliasFolder(&folder, true) != VE_OK) {
        folder->Release();
        return nullptr;
    }
    return folder;
}

} // namespace qurn
