/*
 * Carries out the operations on one file named by its path: opening, copying, moving, attributes,
 * aliases and whole contents. The native work is done by fImpl, and most methods pass its status
 * to Report together with an action code and named parameters. A file system, when there is one,
 * is retained for the life of the object and asked whether a parent folder or an alias target is
 * authorized. The text methods install an error context first and answer with the last error it
 * holds. Volume figures are kept between calls in a slot that const methods change by exchange.
 */
#include "VFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "StErrorContextInstaller.h"
#include "VErrorContext.h"
#include "VFileDesc.h"
#include "VFileKind.h"
#include "VFileSystem.h"
#include "VFolder.h"
#include "VFromUnicodeConverter.h"
#include "VLong.h"
#include "VCppMemMgr.h"
#include "VSystem.h"
#include "VStream.h"
#include "VTextConverters.h"
#include "VToUnicodeConverter.h"
#include "VTime.h"
#include "VURL.h"
#include "VUUID.h"

namespace qurn {

namespace {

// 4 GiB is the first size that no longer fits the 32-bit data size of the buffer GetContent fills:
// 4294967295 bytes is the largest content it takes.
constexpr uint64_t kLargestContent = uint64_t(1) << 32;

// Records 210: the text has what the character set cannot hold.
void CannotHold()
{
    VString message("a character the character set cannot hold.");
    _ThrowError(VE_STREAM_TEXT_CONVERSION_FAILURE, &message);
}

// Whether the bytes read back in the character set give the text, recording
// 210 when they do not: the converter's count of substitutes comes first,
// this catches what reads back otherwise all the same. The Unicode forms hold every character; UTF-16, the
// 32-bit units and UTF-7 hold any unit, a lone surrogate too, while UTF-8
// writes U+FFFD for one, which its converter counts. UTF-32 refuses one in
// the conversion, before this: its bytes, once made, give the text.
bool HoldsTheText(CharSet inCharSet, const void* inBytes, uint32_t inSize, const VString& inText)
{
    // The Unicode sets listed below leave this true without decoding anything; the other sets have
    // to earn it in the default case.
    bool same = true;
    switch (inCharSet) {
    case VTC_UTF_16_BIGENDIAN:
    case VTC_UTF_16:
    case VTC_UTF_32_BIGENDIAN:
    case VTC_UTF_32:
    case VTC_UTF_32_RAW_SWAPPED:
    case VTC_WCHAR_T:
    case VTC_UTF_7:
    case VTC_UTF_8:
        break;
    default: {
        VToUnicodeConverter* back = VTextConverters::Get()->RetainToUnicodeConverter(inCharSet);
        VString read;
        uint32_t consumed = 0;
        // A missing converter, a failed conversion, bytes left unread or a different text each
        // count as not holding the text. The consumed count matters because a converter could stop
        // early on a text that happens to match.
        same = back != nullptr && back->IsValid() && back->ConvertString(inBytes, inSize, &consumed, read) &&
               consumed == inSize && read.EqualToStringRaw(inText);
        if (back != nullptr)
            back->Release();
        break;
    }
    }
    if (!same)
        CannotHold();
    return same;
}

} // namespace

VFile::VFile(const VFilePath& inPath) : fPath(inPath) {}

VFile::VFile(const VFilePath& inPath, VFileSystem* inFileSystem) : fPath(inPath), fFileSystem(inFileSystem)
{
    // This reference is given back in the destructor. A constructor that sets fFileSystem must
    // retain it, or the destructor would release a reference the object never took.
    if (fFileSystem != nullptr)
        fFileSystem->Retain();
}

VFile::VFile(const VFile& inOther) : VObject(), IRefCountable(), fPath(inOther.fPath), fFileSystem(inOther.fFileSystem)
{
    if (fFileSystem != nullptr)
        fFileSystem->Retain();
}

VFile::VFile(const VString& inText, FilePathStyle inStyle)
{
    fPath.FromFullPath(inText, inStyle);
}

VFile::VFile(const VFilePath& inBase, const VString& inRelative, FilePathStyle inStyle)
{
    fPath.FromRelativePath(inBase, inRelative, inStyle);
}

VFile::VFile(const VURL& inURL)
{
    inURL.GetFilePath(fPath);
}

VFile::VFile(const VFolder& inFolder, const VString& inRelative, FilePathStyle inStyle)
{
    fPath.FromRelativePath(inFolder.GetPath(), inRelative, inStyle);
    VFileSystem* fileSystem = inFolder.GetFileSystem();
    // The relative text may lead out of the folder's file system, so the file takes that file
    // system only when the finished path lies under its root. Otherwise fFileSystem stays null.
    if (fileSystem != nullptr && fPath.IsChildOf(fileSystem->GetRoot())) {
        fFileSystem = fileSystem;
        fFileSystem->Retain();
    }
}

VFile::~VFile()
{
    // Taking the record out of the slot leaves null behind, so its reference is given up just
    // once.
    if (VVolumeInfo* info = fVolumeInfo.exchange(nullptr); info != nullptr)
        info->Release();
    if (fFileSystem != nullptr)
        fFileSystem->Release();
}

VError VFile::Report(VError inResult, VError inAction, std::initializer_list<VFileError::Param> inParams) const
{
    return VFileError::Report(fPath, inResult, inAction, inParams);
}

void VFile::GetPath(VString& outText, FilePathStyle inStyle) const
{
    if (inStyle == FPS_COLON)
        fPath.GetPath(outText);
    else if (inStyle == FPS_POSIX) {
        // The implementation's path text is preferred, and the conversion by VFilePath is the
        // fallback when it gives an error. A style other than these two yields an empty text.
        if (fImpl.GetPosixPath(outText) != VE_OK)
            fPath.GetPosixPath(outText);
    } else
        outText.Clear();
}

VError VFile::GetURL(VString& outURL, bool inEncoded) const
{
    VURL(fPath).GetAbsoluteURL(outURL, inEncoded);
    return VE_OK;
}

VError VFile::GetRelativeURL(const VFolder* inBase, VString& outURL, bool inEncoded) const
{
    GetURL(outURL, inEncoded);
    VFolder::CutBaseURL(inBase, outURL, inEncoded);
    return VE_OK;
}

VFolder* VFile::RetainParentFolder(bool inCheckAuthorization) const
{
    VFilePath folder;
    // An invalid path, or one without a containing folder, gives null. So does a folder that the
    // file system does not authorize, when the caller asks for that check. Otherwise the caller
    // gets a new folder object to release, which shares this file's file system.
    if (!fPath.IsValid() || !fPath.GetFolder(folder) || !folder.IsFolder())
        return nullptr;
    if (inCheckAuthorization && fFileSystem != nullptr && !fFileSystem->IsAuthorized(folder))
        return nullptr;
    return new VFolder(folder, fFileSystem);
}

namespace {

// Hands the folder's file system to a file made by a copy or move into it.
VError IntoFolder(VError inStatus, const VFolder& inDest, VFile** ioFile)
{
    // The path overloads make a file that knows nothing of the destination's file system, so it is
    // replaced by one with the same path that does. The new object is built first because it reads
    // its path from the old one. A caller that passed no output pointer gets the status alone.
    if (inStatus == VE_OK && ioFile != nullptr && *ioFile != nullptr) {
        VFile* placed = new VFile((*ioFile)->GetPath(), inDest.GetFileSystem());
        (*ioFile)->Release();
        *ioFile = placed;
    }
    return inStatus;
}

} // namespace

VError VFile::CopyTo(const VFolder& inDest, VFile** outCopy, uint32_t inOptions) const
{
    // The inner copy runs while the arguments are evaluated, so outCopy is already filled when
    // IntoFolder looks through it.
    return IntoFolder(CopyTo(inDest.GetPath(), outCopy, inOptions), inDest, outCopy);
}

VError VFile::Move(const VFolder& inDest, VFile** outMoved, uint32_t inOptions) const
{
    return IntoFolder(Move(inDest.GetPath(), outMoved, inOptions), inDest, outMoved);
}

bool VFile::ConformsTo(const VFileKind& inKind) const
{
    if (!Exists())
        return false;
    VString extension;
    GetExtension(extension);
    // A match on the extension settles the question without looking up the file's own kind.
    if (!extension.IsEmpty() && inKind.MatchExtension(extension))
        return true;
    VFileKind* own = extension.IsEmpty()
                         ? nullptr
                         : VFileKindManager::Get()->RetainFirstFileKindMatchingWithExtension(extension);
    // A file without an extension, or with one that no kind claims, is treated as plain data. It
    // then conforms to whatever kinds public.data conforms to.
    if (own == nullptr)
        own = VFileKindManager::Get()->RetainFileKind(VString("public.data"));
    const bool conforms = own != nullptr && own->ConformsTo(inKind);
    if (own != nullptr)
        own->Release();
    return conforms;
}

bool VFile::ConformsTo(const VString& inKindID) const
{
    VFileKind* kind = VFileKindManager::Get()->RetainFileKind(inKindID);
    if (kind == nullptr)
        return false;
    const bool conforms = ConformsTo(*kind);
    kind->Release();
    return conforms;
}

bool VFile::IsSameFile(const VFile* inOther) const
{
    // Only the path texts are compared and the disk is not asked, so a link and its target at
    // another path count as different files.
    return inOther != nullptr && fPath.GetPath().EqualToStringRaw(inOther->fPath.GetPath());
}

bool VFile::Exists() const
{
    // A folder path answers false here, even when the folder exists.
    return fPath.IsFile() && fImpl.Exists();
}

VError VFile::Open(FileAccess inAccess, VFileDesc** outDesc, uint32_t inOptions) const
{
    // The parameter list holds pointers to these values, so they must be locals that outlive the
    // Report call.
    const VLong access(inAccess);
    const VLong options(static_cast<int32_t>(inOptions));
    return Report(fImpl.Open(inAccess, inOptions, outDesc), VE_FILE_CANNOT_OPEN,
                  {{"access", &access}, {"options", &options}});
}

VError VFile::Create(uint32_t inOptions) const
{
    const VLong options(static_cast<int32_t>(inOptions));
    return Report(fImpl.Create(inOptions), VE_FILE_CANNOT_CREATE, {{"options", &options}});
}

VError VFile::Delete() const
{
    if (!fPath.IsValid())
        return VFileError::ReportOwn(fPath, VE_FILE_CANNOT_DELETE);
    // A file that does not exist is no error, so deleting twice succeeds twice. An invalid path
    // was turned away just before and does not count as already deleted.
    if (!Exists())
        return VE_OK;
    return Report(fImpl.Delete(), VE_FILE_CANNOT_DELETE);
}

VError VFile::Rename(const VString& inName, VFile** outFile) const
{
    return Report(fImpl.Rename(inName, outFile), VE_FILE_CANNOT_RENAME, {{"newname", &inName}});
}

VError VFile::CopyTo(const VFilePath& inDest, VFile** outCopy, uint32_t inOptions) const
{
    return CopyTo(inDest, outCopy, inOptions, false);
}

VError VFile::CopyTo(const VFilePath& inDest, VFile** outCopy, uint32_t inOptions, bool inLinkAsLink) const
{
    // The output is cleared before any test, so a caller that gets an early error finds null and
    // not a stale pointer.
    if (outCopy != nullptr)
        *outCopy = nullptr;
    const VLong options(static_cast<int32_t>(inOptions));
    if (!fPath.IsValid() || !inDest.IsValid())
        return VFileError::ReportOwn(fPath, VE_FILE_CANNOT_COPY, {{"destination", &inDest.GetPath()}, {"options", &options}});
    return Report(fImpl.Copy(inDest, outCopy, inOptions, inLinkAsLink), VE_FILE_CANNOT_COPY,
                  {{"destination", &inDest.GetPath()}, {"options", &options}});
}

VError VFile::CopyTo(const VFile& inDest, uint32_t inOptions) const
{
    return CopyTo(inDest.GetPath(), nullptr, inOptions);
}

VError VFile::CopyFrom(const VFile& inSource, uint32_t inOptions) const
{
    const VLong options(static_cast<int32_t>(inOptions));
    if (!fPath.IsValid() || !inSource.fPath.IsValid())
        return VFileError::ReportOwn(inSource.fPath, VE_FILE_CANNOT_COPY,
                                     {{"destination", &fPath.GetPath()}, {"options", &options}});
    // The source is the file being copied, so the error is reported against its path and this file
    // appears as the destination parameter. The copy is made by the source's implementation, and
    // no file object is asked for.
    return VFileError::Report(inSource.fPath, inSource.fImpl.Copy(fPath, nullptr, inOptions), VE_FILE_CANNOT_COPY,
                              {{"destination", &fPath.GetPath()}, {"options", &options}});
}

VError VFile::Move(const VFilePath& inDest, VFile** outMoved, uint32_t inOptions) const
{
    if (outMoved != nullptr)
        *outMoved = nullptr;
    const VLong options(static_cast<int32_t>(inOptions));
    if (!inDest.IsValid())
        return VFileError::ReportOwn(fPath, VE_FILE_CANNOT_MOVE, {{"destination", &inDest.GetPath()}, {"options", &options}});
    return Report(fImpl.Move(inDest, outMoved, inOptions), VE_FILE_CANNOT_MOVE,
                  {{"destination", &inDest.GetPath()}, {"options", &options}});
}

VError VFile::Move(const VFile& inDest, uint32_t inOptions) const
{
    return Move(inDest.GetPath(), nullptr, inOptions);
}

VError VFile::Exchange(const VFile& inOther) const
{
    return Report(fImpl.Exchange(inOther), VE_FILE_CANNOT_EXCHANGE,
                  {{"source", &fPath.GetPath()}, {"dest", &inOther.fPath.GetPath()}});
}

VError VFile::GetSize(int64_t* outSize) const
{
    return Report(fImpl.GetSize(outSize), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::GetResourceForkSize(int64_t* outSize) const
{
    // The size is asked for with no place to put it, just to learn whether the file can be
    // reached. The answer for a reachable file is 0, and on failure outSize is left untouched.
    const VError status = Report(fImpl.GetSize(nullptr), VE_FILE_CANNOT_GET_ATTRIBUTES);
    if (status == VE_OK && outSize != nullptr)
        *outSize = 0;
    return status;
}

VError VFile::GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const
{
    const VError status = fImpl.GetTimeAttributes(outModification, outCreation, outAccess);
    if (status != VE_OK) {
        // A failure may come after some of the times were filled in, so those the caller asked for
        // are all cleared together.
        for (VTime* time : {outModification, outCreation, outAccess}) {
            if (time != nullptr)
                time->Clear();
        }
    }
    return Report(status, VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::SetTimeAttributes(const VTime* inModification, const VTime* inCreation, const VTime* inAccess) const
{
    return Report(fImpl.SetTimeAttributes(inModification, inCreation, inAccess), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::GetFileAttributes(uint32_t& ioAttributes) const
{
    return Report(fImpl.GetFileAttributes(ioAttributes), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::SetFileAttributes(uint32_t inAttributes) const
{
    return Report(fImpl.SetFileAttributes(inAttributes), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::GetVolumeFreeSpace(int64_t* outFree, int64_t* outTotal, bool inFlag, uint32_t inMaxAgeMilliseconds) const
{
    int64_t freeBytes = 0;
    int64_t totalBytes = 0;
    VError status = VE_OK;
    // A maximum age of 0 goes round the cache: the kept record is neither read nor replaced.
    if (inMaxAgeMilliseconds == 0) {
        status = fImpl.GetVolumeFreeSpace(&freeBytes, &totalBytes);
    } else {
        const uint32_t now = static_cast<uint32_t>(VSystem::GetCurrentTime());
        // The exchange takes the record out of the slot, so this call holds it alone and no other
        // thread can release it meanwhile. A call that arrives now finds null and asks the
        // implementation itself.
        VVolumeInfo* info = fVolumeInfo.exchange(nullptr);
        // The age is the distance between the two times, whichever is larger, so the unsigned
        // subtraction cannot wrap. At 5000 a record from 4200 is 800 old and serves a maximum age
        // of 1000. After the 32-bit clock starts again, a record from 4294967000 read at 500 looks
        // 4294966500 old and is fetched anew for any smaller limit.
        const uint32_t age = info != nullptr ? (now >= info->fTime ? now - info->fTime : info->fTime - now) : 0;
        if (info != nullptr && age <= inMaxAgeMilliseconds && info->fFlag == inFlag) {
            freeBytes = info->fFree;
            totalBytes = info->fTotal;
            // The record goes back with the reference it came with. If another call stored one in
            // the meantime, that one is displaced and released here.
            if (VVolumeInfo* displaced = fVolumeInfo.exchange(info); displaced != nullptr)
                displaced->Release();
        } else {
            if (info != nullptr)
                info->Release();
            status = fImpl.GetVolumeFreeSpace(&freeBytes, &totalBytes);
            // A failure stores null, so it is not remembered and the next call asks again. On
            // success the slot takes over the new record's first reference.
            VVolumeInfo* made = status == VE_OK ? new VVolumeInfo(now, inFlag, freeBytes, totalBytes) : nullptr;
            if (VVolumeInfo* displaced = fVolumeInfo.exchange(made); displaced != nullptr)
                displaced->Release();
        }
    }
    // The outputs are written on failure too, as zeros, so the caller never reads an unset value.
    if (status != VE_OK)
        freeBytes = totalBytes = 0;
    if (outFree != nullptr)
        *outFree = freeBytes;
    if (outTotal != nullptr)
        *outTotal = totalBytes;
    return Report(status, VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::RevealInFinder() const
{
    // Nothing is attempted here: the call goes straight to reporting that the file cannot be
    // revealed.
    return VFileError::ReportOwn(fPath, VE_FILE_CANNOT_REVEAL);
}

VError VFile::CreateAlias(const VFilePath& inTarget, const VFilePath*) const
{
    // The second path of the signature has no name and no effect; only the target reaches the
    // implementation.
    return Report(fImpl.CreateAlias(inTarget), VE_FILE_CANNOT_CREATE_ALIAS);
}

VError VFile::ResolveAlias(VFilePath& outTarget) const
{
    return Report(fImpl.ResolveAlias(outTarget), VE_FILE_CANNOT_RESOLVE_ALIAS);
}

bool VFile::IsAliasFile() const
{
    return fImpl.IsAliasFile();
}

VError VFile::MAC_GetKind(uint32_t* outType) const
{
    return Report(fImpl.GetKind(outType), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::MAC_GetCreator(uint32_t* outCreator) const
{
    return Report(fImpl.GetCreator(outCreator), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::MAC_SetKind(uint32_t inType) const
{
    return Report(fImpl.SetKind(inType), VE_FILE_CANNOT_SET_ATTRIBUTES);
}

VError VFile::MAC_SetCreator(uint32_t inCreator) const
{
    return fImpl.SetCreator(inCreator);
}

VError VFile::MAC_GetPermissions(uint16_t* outMode) const
{
    return Report(fImpl.GetPermissions(outMode), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::MAC_SetPermissions(uint16_t inBits) const
{
    return Report(fImpl.SetPermissions(inBits), VE_FILE_CANNOT_SET_ATTRIBUTES);
}

VError VFile::MAC_MakeWritableByAll() const
{
    // Octal 0666 grants reading and writing to owner, group and others, without any execute bit.
    return Report(fImpl.SetPermissions(0666), VE_FILE_CANNOT_SET_ATTRIBUTES);
}

bool VFile::MAC_IsWritableByAll() const
{
    return fImpl.IsWritableByAll();
}

VError VFile::GetContent(VMemoryBuffer<1024, 2, 1048576>& outBuffer) const
{
    // A regular file is opened in one call by its cached path; anything else
    // (and every failure, to be recorded) goes through Open.
    int64_t size = 0;
    VError status = VE_OK;
    // On success this also fills in the size, which is why only the other route asks the
    // descriptor for it.
    VFileDesc* desc = fImpl.OpenRegularForRead(size);
    if (desc == nullptr) {
        status = Open(FA_READ, &desc, 8);
        // Open has already reported its failure, so the status goes back unchanged.
        if (status != VE_OK)
            return status;
        status = desc->GetSize(size);
    }
    if (status == VE_OK) {
        // The cast turns a negative size into a huge one, so this test refuses it along with sizes
        // of 4 GiB and more. The buffer must be enlarged before its data size is set below. Too
        // large a size and a failed enlargement are both reported as ENOMEM.
        if (static_cast<uint64_t>(size) >= kLargestContent || !outBuffer._EnlargeAmortized(static_cast<uint64_t>(size))) {
            status = VFileError::Report(fPath, MakeNativeStatus(ENOMEM), VE_FILE_CANNOT_OPEN);
        } else {
            outBuffer.SetDataSize(static_cast<uint32_t>(size));
            // An empty file skips the read and leaves the buffer with a data size of 0.
            if (size != 0)
                status = desc->GetData(outBuffer.GetDataPtr(), size, 0);
        }
    }
    // The descriptor belongs to this method from either way of opening, so it is deleted after
    // failures too.
    delete desc;
    return status;
}

VError VFile::SetContent(const void* inData, size_t inSize) const
{
    const void* parts[] = {inData};
    const size_t sizes[] = {inSize};
    // ReplaceContent fills in the action, so the report can name the one that went wrong instead
    // of a fixed code.
    VError action = VE_OK;
    const VError status = fImpl.ReplaceContent(parts, sizes, 1, action);
    return Report(status, action);
}

VError VFile::GetContentAsString(VString& outText, CharSet inCharSet, ECarriageReturnMode inMode) const
{
    // The context must be in place before the first call that can record an error, because the
    // result is read from it at the end. The status of GetContent only decides whether there is
    // text to decode.
    StErrorContextInstaller context(true, false);
    VMemoryBuffer<1024, 2, 1048576> buffer;
    if (GetContent(buffer) != VE_OK) {
        outText.Clear();
    } else {
        outText.FromBlockWithOptionalBOM(buffer.GetDataPtr(), buffer.GetDataSize(), inCharSet);
        // Line ends are converted after decoding, when they are characters and no longer bytes of
        // some character set.
        outText.ConvertCarriageReturns(inMode);
    }
    return context.GetContext()->GetLastError();
}

VError VFile::SetContentAsString(const VString& inText, CharSet inCharSet, ECarriageReturnMode inMode) const
{
    StErrorContextInstaller context(true, false);
    // The conversion of line ends works on a copy, as the caller's text is const. The same copy is
    // later compared with the bytes read back, so changed line ends do not count as a loss.
    VString text(inText);
    text.ConvertCarriageReturns(inMode);
    VFromUnicodeConverter* converter = VTextConverters::Get()->RetainFromUnicodeConverter(inCharSet);
    if (converter == nullptr || !converter->IsValid()) {
        // Without a usable converter nothing is written and the file keeps its content.
        _ThrowError(MakeToolboxError(208));
    } else {
        void* block = nullptr;
        uint32_t used = 0;
        uint32_t substituted = 0;
        const bool converted =
            converter->ConvertRealloc(text.GetCPointer(), text.GetLength(), block, used, 0, &substituted);
        // A refused conversion gets an error here only when none has been recorded yet, so a more
        // exact one from the converter stays the last. A conversion that succeeded with
        // substitutes has lost text and is treated as a failure as well.
        if ((!converted && context.GetContext()->GetLastError() == VE_OK) || (converted && substituted > 0))
            CannotHold(); // refused, or written as the set's substitute: the converter says nothing of it
        // The file is touched only once the bytes are known to give the text, so a text that does
        // not fit leaves the old content in place.
        if (converted && substituted == 0 && HoldsTheText(inCharSet, block, used, text)) {
            size_t markSize = 0;
            const uint8_t* mark = VTextConverters::GetBOMForCharSet(inCharSet, &markSize);
            const void* parts[] = {mark, block};
            // A character set without a mark has a null first part, which must then count 0 bytes.
            // With a mark of 3 bytes and 5 bytes of text, the new content is 8 bytes, mark first.
            const size_t sizes[] = {mark != nullptr ? markSize : 0, used};
            VError action = VE_OK;
            const VError status = fImpl.ReplaceContent(parts, sizes, 2, action);
            // The returned status is not needed, since the method answers with the last error of
            // the context.
            Report(status, action);
        }
        // The converter may have allocated the block even when the text was refused, so freeing it
        // depends on the pointer alone and not on the outcome.
        if (block != nullptr) {
            if (VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr())
                manager->Free(block);
        }
    }
    if (converter != nullptr)
        converter->Release();
    return context.GetContext()->GetLastError();
}

VError VFile::ResolveAliasFile(VFile** ioFile, bool inDeleteIfUnresolved)
{
    // No file, or a file that is not an alias, counts as success and leaves the caller's pointer
    // as it was.
    if (ioFile == nullptr || *ioFile == nullptr || !(*ioFile)->IsAliasFile())
        return VE_OK;
    VFile* alias = *ioFile;
    // The caller's reference is released below when the alias is replaced. This extra one keeps
    // the alias, and through it the file system pointer, alive until the new file has retained
    // that file system.
    alias->Retain();
    VFilePath target;
    VError status = alias->fImpl.ResolveAlias(target);
    VFileSystem* fileSystem = alias->fFileSystem;
    if (status == VE_OK && fileSystem != nullptr && !fileSystem->IsAuthorized(target))
        status = MakeNativeStatus(EXDEV); // a confined link never hands out what lies outside
    if (status != VE_OK) {
        // With deletion asked for, the result is that of the deletion: a broken alias that could
        // be removed gives VE_OK, and *ioFile still names the path where it stood. A target
        // outside the file system is handled the same way.
        status = inDeleteIfUnresolved ? alias->Delete() : alias->Report(status, VE_FILE_CANNOT_RESOLVE_ALIAS);
    } else if (target.IsFile()) {
        (*ioFile)->Release();
        *ioFile = new VFile(target, fileSystem);
    } else {
        // A target that is not a file path cannot become a VFile, so it is treated like an
        // unresolved one, with its own error code when the alias is kept.
        status = inDeleteIfUnresolved ? alias->Delete() : VFileError::ReportOwn(alias->fPath, VE_FILE_ALIAS_TO_FOLDER);
    }
    alias->Release();
    return status;
}

VFile* VFile::CreateAndResolveAlias(const VFolder& inFolder, const VString& inRelative, FilePathStyle inStyle)
{
    VFile* file = new VFile(inFolder, inRelative, inStyle);
    // Deletion is asked for, so a broken alias is cleared away and the caller gets a file at that
    // same path, ready to be created. Null means that the removal itself failed. In that case the
    // pointer still holds the file made above, which has to be released.
    if (ResolveAliasFile(&file, true) != VE_OK) {
        file->Release();
        return nullptr;
    }
    return file;
}

VFile* VFile::CreateTemporaryFile()
{
    VFolder* temporary = VFolder::RetainSystemFolder(eFK_Temporary, true);
    if (temporary == nullptr)
        return nullptr;
    // The path is copied before the folder object is released, since a reference into it might not
    // outlive it.
    const VFilePath folder = temporary->GetPath();
    temporary->Release();
    VString name("qrn_");
    VString id;
    // A UUID in the name keeps two calls from choosing the same path without first searching the
    // folder.
    VUUID(true).GetString(id);
    name.AppendString(id);
    VFilePath path(folder);
    path.ToSubFile(name);
    VFile* file = new VFile(path);
    const VLong options(0);
    // The file is really created on disk, with mode 0600, so only its owner can read and write it.
    // If that fails, the error is reported and the caller gets null. Otherwise the caller owns the
    // returned object, and nothing here removes the file later.
    if (file->Report(file->fImpl.Create(0, 0600), VE_FILE_CANNOT_CREATE, {{"options", &options}}) != VE_OK) {
        file->Release();
        return nullptr;
    }
    return file;
}

} // namespace qurn
