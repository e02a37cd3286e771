// VIntlMgrLocalization.cpp - the localized resource folders of a dialect
// ("<language>.lproj") and the files in them.
//
// Declared with the dialect functions of VIntlMgr but defined here, beside the
// folders they list: the core never calls them, so it needs no hook.
//
// Linux names are case sensitive, so the candidates are not opened by name:
// the base folder's subfolders are listed once and each candidate takes the
// subfolder of exactly its name, else the first whose name matches it without
// regard to case (ASCII, so Turkish settings do not part "I" and "i") or to
// diacritics and case by the current collator.
#include <string>
#include <vector>

#include "VFile.h"
#include "VFilePath.h"
#include "VFolder.h"
#include "VIntlMgr.h"

namespace qurn {

namespace {

const VString kLocalizationExtension(".lproj");

// The candidate names of a dialect's folders, extension included, in order.
std::vector<VString> LocalizationCandidates(DialectCode inDialect)
{
    std::vector<VString> names;
    VString dashed;
    if (!VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(inDialect, dashed, '-'))
        return names;
    auto add = [&names](const VString& inName) {
        VString name(inName);
        name.AppendString(kLocalizationExtension);
        names.push_back(name);
    };
    add(dashed);
    VString underscored;
    if (VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(inDialect, underscored, '_') &&
        !underscored.EqualToStringRaw(dashed))
        add(underscored);
    VString language;
    if (VIntlMgr::GetISO6391LanguageCode(inDialect, language) && !language.EqualToStringRaw(dashed))
        add(language);
    VString region;
    if (VIntlMgr::GetISO3166RegionCode(inDialect, region)) {
        VString withRegion(language);
        withRegion.AppendUniChar('_');
        withRegion.AppendString(region);
        if (!withRegion.EqualToStringRaw(dashed))
            add(withRegion);
    }
    VString name;
    if (VIntlMgr::GetISOLanguageName(inDialect, name)) {
        const UniChar first = name.GetUniChar(1);
        if (first >= 'a' && first <= 'z')
            name.SetUniChar(1, static_cast<UniChar>(first - 'a' + 'A'));
        add(name);
    }
    return names;
}

bool EqualIgnoringASCIICase(const VString& inA, const VString& inB)
{
    const int32_t length = inA.GetLength();
    if (length != inB.GetLength())
        return false;
    const UniChar* a = inA.GetCPointer();
    const UniChar* b = inB.GetCPointer();
    auto fold = [](UniChar inUnit) {
        return inUnit >= 'A' && inUnit <= 'Z' ? static_cast<UniChar>(inUnit - 'A' + 'a') : inUnit;
    };
    for (int32_t i = 0; i < length; ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

struct Subfolder {
    VString fName;
    VRefPtr<VFolder> fFolder;
};

const Subfolder* FindSubfolder(const std::vector<Subfolder>& inSubfolders, const VString& inName)
{
    for (const Subfolder& each : inSubfolders) {
        if (each.fName.EqualToStringRaw(inName))
            return &each;
    }
    for (const Subfolder& each : inSubfolders) {
        if (EqualIgnoringASCIICase(each.fName, inName) || each.fName.EqualToString(inName, false))
            return &each;
    }
    return nullptr;
}

// Whether the text names one file inside a folder and nothing else.
bool IsPlainFileName(const VString& inName)
{
    if (!VFilePath::IsAcceptableName(inName, false))
        return false;
    const UniChar* text = inName.GetCPointer();
    for (int32_t i = 0; i < inName.GetLength(); ++i) {
        if (text[i] == '/')
            return false;
    }
    return true;
}

} // namespace

bool VIntlMgr::GetLocalizationFoldersWithDialect(DialectCode inDialect, const VFilePath& inBase,
                                                 std::vector<VRefPtr<VFolder>>& ioFolders)
{
    if (!inBase.IsValid())
        return false;
    VFilePath folderPath(inBase);
    folderPath.ToFolder();
    const std::vector<VString> candidates = LocalizationCandidates(ResolveDialectCode(inDialect));
    if (!candidates.empty() && folderPath.IsValid()) {
        VFolder base(folderPath);
        std::vector<Subfolder> subfolders;
        for (VFolderIterator it(&base, FI_WANT_FOLDERS | FI_WANT_INVISIBLES); it.IsValid(); ++it) {
            Subfolder entry;
            it->GetName(entry.fName);
            entry.fFolder.Set(it.Current());
            subfolders.push_back(std::move(entry));
        }
        for (const VString& candidate : candidates) {
            const Subfolder* found = FindSubfolder(subfolders, candidate);
            if (found == nullptr)
                continue;
            bool known = false;
            for (const VRefPtr<VFolder>& each : ioFolders) {
                if (each && each->GetPath().GetPath().EqualToStringRaw(found->fFolder->GetPath().GetPath()))
                    known = true;
            }
            if (!known)
                ioFolders.push_back(found->fFolder);
        }
    }
    return !ioFolders.empty();
}

VFile* VIntlMgr::RetainLocalizationFile(const VFilePath& inBase, const VString& inFileName, DialectCode inDialect,
                                        bool* outFolderFound)
{
    std::vector<VRefPtr<VFolder>> folders;
    const bool found = GetLocalizationFoldersWithDialect(inDialect, inBase, folders);
    if (outFolderFound != nullptr)
        *outFolderFound = found;
    if (!IsPlainFileName(inFileName))
        return nullptr;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        VFilePath path((*it)->GetPath());
        path.ToSubFile(inFileName);
        if (!path.IsValid())
            continue;
        VFile* file = new VFile(path);
        if (file == nullptr)
            return nullptr;
        if (file->Exists())
            return file;
        file->Release();
    }
    return nullptr;
}

} // namespace qurn
