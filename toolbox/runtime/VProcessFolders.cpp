// The process object's folders and files: the program's own, the product's
// folders inside system folders, and the product's resource file.
#include "VProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "StErrorContextInstaller.h"
#include "VFile.h"
#include "VFilePath.h"
#include "VFolder.h"
#include "VSQLiteResFile.h"
#include "XLinuxProcess.h"

namespace qurn {

namespace {

// Whether the product folder name names one folder: not empty, not a step,
// and without a separator of either path form.
bool IsPlainName(const VString& inName)
{
    const int32_t length = inName.GetLength();
    const uint16_t* units = inName.GetCPointer();
    if (length == 0 || (length <= 2 && units[0] == '.' && (length == 1 || units[1] == '.')))
        return false;
    for (int32_t i = 0; i < length; ++i)
        if (units[i] == '/' || units[i] == ':' || units[i] == 0)
            return false;
    return true;
}

std::string PosixOf(const VFilePath& inPath)
{
    VString text;
    inPath.GetPosixPath(text);
    std::string bytes(static_cast<size_t>(text.GetLength()) * 3 + 1, '\0');
    bytes.resize(text.ToBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), VTC_UTF_8, false, false));
    while (bytes.size() > 1 && bytes.back() == '/')
        bytes.pop_back();
    return bytes;
}

// The folder of a kind, from the program's folder; false for an unknown kind
// or a folder that cannot be named.
bool FolderPathOfKind(const VFilePath& inExecutableFolder, const VString& inProduct, uint32_t inKind,
                      VFilePath& outPath)
{
    outPath = inExecutableFolder;
    if (!outPath.IsValid())
        return false;
    if (inKind == 'EXEC')
        return true;
    if (!outPath.HasParent())
        return false;
    outPath.ToParent();
    switch (inKind) {
    case 'PLST':
    case 'BNDL':
        return outPath.IsValid();
    case 'RSRC':
    case 'NCMP':
        if (!IsPlainName(inProduct))
            return false;
        outPath.ToSubFolder(VString(inKind == 'RSRC' ? "share" : "lib")).ToSubFolder(inProduct);
        return outPath.IsValid();
    case 'DTDs':
    case 'XSDs':
    case 'XSLs':
        if (!FolderPathOfKind(inExecutableFolder, inProduct, 'RSRC', outPath))
            return false;
        outPath.ToSubFolder(VString(inKind == 'DTDs' ? "DTD" : inKind == 'XSDs' ? "XSD" : "XSL"));
        return outPath.IsValid();
    default:
        return false;
    }
}

// Someone but this user (or root) may add entries to the folder.
bool OthersCanWrite(const struct stat& inFolder)
{
    return (inFolder.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (inFolder.st_uid != ::geteuid() && inFolder.st_uid != 0);
}

// Whether the entry (as lstat saw it) may serve as the product's folder: a
// real folder, never a link; in a folder others can write, only one of this
// user that others cannot write.
bool MayServe(const struct stat& inEntry, bool inShared)
{
    if (!S_ISDIR(inEntry.st_mode))
        return false;
    return !inShared || (inEntry.st_uid == ::geteuid() && (inEntry.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

// Makes the folder with mode 0700 exactly (whatever the umask); an entry
// already there is left for the caller to judge.
bool MakePrivateFolder(const std::string& inPath)
{
    if (::mkdir(inPath.c_str(), 0700) != 0)
        return errno == EEXIST;
    const int fd = ::open(inPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

} // namespace

VFilePath VProcess::GetExecutableFilePath() const
{
    VFilePath path;
    const std::string program = XLinuxProcess::ReadExecutablePath();
    if (program.empty() || program[0] != '/')
        return path;
    path.FromFullPath(VString(program.data(), static_cast<uint32_t>(program.size()), VTC_UTF_8), FPS_POSIX);
    if (!path.IsValid() || !path.IsFile())
        path.Clear();
    return path;
}

VFilePath VProcess::GetExecutableFolderPath() const
{
    VFilePath path = GetExecutableFilePath();
    if (path.IsValid())
        path.ToFolder();
    return path;
}

VFile* VProcess::RetainExecutableFile() const
{
    const VFilePath path = GetExecutableFilePath();
    return path.IsValid() ? new VFile(path) : nullptr;
}

VFolder* VProcess::RetainFolder(uint32_t inKind) const
{
    VFilePath path;
    if (!FolderPathOfKind(GetExecutableFolderPath(), fProductFolderName, inKind, path))
        return nullptr;
    return new VFolder(path);
}

VFile* VProcess::RetainFile(uint32_t inKind, const VString& inName, uint32_t inFallbackKind) const
{
    for (const uint32_t kind : {inKind, inFallbackKind}) {
        if (kind == 0)
            continue;
        VFolder* folder = RetainFolder(kind);
        if (folder == nullptr)
            continue;
        VFile* file = nullptr;
        if (folder->Exists()) {
            file = new VFile(*folder, inName, FPS_POSIX);
            // The name stays inside the folder and names a file there.
            if (!file->GetPath().IsChildOf(folder->GetPath()) || !file->Exists()) {
                file->Release();
                file = nullptr;
            }
        }
        folder->Release();
        if (file != nullptr)
            return file;
    }
    return nullptr;
}

VFolder* VProcess::RetainProductSystemFolder(ESystemFolderKind inKind, bool inCreate) const
{
    const int32_t kind = inKind;
    if (kind < 1 || kind > 9 || kind == 3)
        return VFolder::RetainSystemFolder(kind, inCreate);
    VFolder* folder = _RetainProductFolderOfKind(kind, inCreate);
    // The common folders fall back on the user's.
    if (folder == nullptr && inCreate && (kind == 4 || kind == 6 || kind == 8))
        folder = _RetainProductFolderOfKind(kind + 1, true);
    return folder;
}

VFolder* VProcess::_RetainProductFolderOfKind(int32_t inKind, bool inCreate) const
{
    if (!IsPlainName(fProductFolderName))
        return nullptr;
    const bool common = inKind == 4 || inKind == 6 || inKind == 8;
    const bool privateKind = inKind == 1 || inKind == 2;
    // These kinds make their folder without reporting a failure.
    std::optional<StErrorContextInstaller> quiet;
    if (common || privateKind)
        quiet.emplace(false, true);

    VFolder* system = VFolder::RetainSystemFolder(inKind, inCreate);
    if (system == nullptr)
        return nullptr;
    VFilePath path = system->GetPath();
    const std::string systemPosix = PosixOf(path);
    system->Release();
    path.ToSubFolder(fProductFolderName);
    if (!path.IsValid())
        return nullptr;
    const std::string entry = PosixOf(path);

    struct stat info{};
    if (::stat(systemPosix.c_str(), &info) != 0)
        return nullptr;
    const bool shared = OthersCanWrite(info);
    // A second look after making the folder: someone may have been first.
    for (int look = 0; look < 2; ++look) {
        if (::lstat(entry.c_str(), &info) == 0)
            return MayServe(info, shared) ? new VFolder(path) : nullptr;
        if (errno != ENOENT || !inCreate || look > 0)
            return nullptr;
        if (shared || privateKind) {
            if (!MakePrivateFolder(entry))
                return nullptr;
        } else if (VFolder(path).CreateRecursive(common) != VE_OK) {
            return nullptr;
        }
    }
    return nullptr;
}

VResourceFile* VProcess::RetainResourceFile()
{
    std::call_once(fResourceFileOnce, [this] {
        if (!IsPlainName(fProductFolderName))
            return;
        VFolder* folder = RetainFolder('RSRC');
        if (folder == nullptr)
            return;
        VString name(fProductFolderName);
        name.AppendString(VString(".rsrc"));
        VFile file(*folder, name, FPS_POSIX);
        folder->Release();
        if (!file.Exists())
            return;
        // A file that is not a store is no resource file: nothing to report.
        StErrorContextInstaller quiet(false, true);
        VSQLiteResFile* store = new VSQLiteResFile;
        if (store->Open(file.GetPath(), FA_READ, false) != VE_OK) {
            store->Release();
            return;
        }
        fResourceFile.reset(store);
    });
    if (fResourceFile != nullptr)
        fResourceFile->Retain();
    return fResourceFile.get();
}

void VProcess::ReleaseResourceFile::operator()(VResourceFile* inFile) const
{
    inFile->Release();
}

} // namespace qurn
