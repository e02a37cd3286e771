/*
 * Answers questions about document types from two sources: a constant table of common kinds and a
 * registry that starts empty. A lookup searches the registry first and falls back to the table,
 * turning the matching row into a new kind object; lookups by identifier and by extension can keep
 * that object for later calls. Kinds name their parents by identifier, so a conformance test goes
 * back through the shared manager to climb from kind to kind. One mutex guards the pointer to that
 * manager, another the registry and texts inside it. Callers must release the kinds that lookups
 * hand them.
 */
#include "VFileKind.h"

#include <string>

namespace qurn {

namespace {

// The built-in table: identifier, OS types, description, extensions and
// parents, each list separated by spaces.
struct KindRow {
    const char* fID;
    // Each code takes four characters plus one separator, so a code that ends in a space keeps it:
    // "BMPf BMP " holds "BMPf" and "BMP ".
    const char* fOsTypes;
    const char* fDescription;
    // Order counts: the first extension listed is the one GetPreferredExtension returns.
    const char* fExtensions;
    const char* fParents;
};

// Row order decides lookups by extension or OS type, since the first matching row wins. Only
// public.item has no parents, so a climb through the table's own parents ends there.
constexpr KindRow kKinds[] = {
    {"public.item", "", "Item", "", ""},
    {"public.data", "", "Data", "", "public.item"},
    {"public.content", "", "Content", "", "public.item"},
    {"public.text", "", "Text", "", "public.data public.content"},
    {"public.plain-text", "TEXT", "Plain text", "txt text", "public.text"},
    {"public.utf8-plain-text", "utf8", "Unicode text (UTF-8)", "", "public.plain-text"},
    {"public.json", "", "JSON", "json", "public.text"},
    {"public.xml", "", "XML", "xml", "public.text"},
    {"public.html", "HTML", "HTML", "html htm", "public.text"},
    {"public.comma-separated-values-text", "", "Comma-separated values", "csv", "public.text"},
    {"public.log", "", "Log", "log", "public.plain-text"},
    {"public.source-code", "", "Source code", "", "public.plain-text"},
    {"public.shell-script", "", "Shell script", "sh", "public.source-code"},
    {"net.daringfireball.markdown", "", "Markdown", "md markdown", "public.plain-text"},
    {"public.image", "", "Image", "", "public.data public.content"},
    {"public.png", "PNGf", "PNG image", "png", "public.image"},
    {"public.jpeg", "JPEG", "JPEG image", "jpg jpeg jpe", "public.image"},
    {"com.compuserve.gif", "GIFf", "GIF image", "gif", "public.image"},
    {"public.tiff", "TIFF", "TIFF image", "tif tiff", "public.image"},
    {"com.microsoft.bmp", "BMPf BMP ", "BMP image", "bmp", "public.image"},
    {"public.svg-image", "", "SVG image", "svg", "public.image public.xml"},
    {"org.webmproject.webp", "", "WebP image", "webp", "public.image"},
    {"public.audiovisual-content", "", "Audiovisual content", "", "public.data public.content"},
    {"public.audio", "", "Audio", "", "public.audiovisual-content"},
    {"public.mp3", "MPG3 Mp3 ", "MP3 audio", "mp3", "public.audio"},
    {"com.microsoft.waveform-audio", "WAVE", "WAVE audio", "wav wave", "public.audio"},
    {"public.aiff-audio", "AIFF", "AIFF audio", "aiff aif", "public.audio"},
    {"org.xiph.flac", "", "FLAC audio", "flac", "public.audio"},
    {"public.movie", "", "Movie", "", "public.audiovisual-content"},
    {"public.video", "", "Video", "", "public.movie"},
    {"public.mpeg-4", "mpg4", "MPEG-4 movie", "mp4", "public.movie"},
    {"com.apple.quicktime-movie", "MooV", "QuickTime movie", "mov qt", "public.movie"},
    {"public.avi", "VfW ", "AVI movie", "avi", "public.movie"},
    {"public.archive", "", "Archive", "", "public.data"},
    {"public.zip-archive", "ZIP ", "Zip archive", "zip", "public.archive"},
    {"org.gnu.gnu-zip-archive", "Gzip", "Gzip archive", "gz gzip", "public.archive"},
    {"public.tar-archive", "TARF", "Tar archive", "tar", "public.archive"},
    {"public.bzip2-archive", "", "Bzip2 archive", "bz2", "public.archive"},
    {"org.7-zip.7-zip-archive", "", "7-Zip archive", "7z", "public.archive"},
    {"com.adobe.pdf", "PDF ", "PDF document", "pdf", "public.data public.content"},
};

// Splits a list of the table on spaces; OS types are four characters each
// and may hold a space, so they are cut by length.
std::vector<VString> Split(const char* inList, bool inFourChars)
{
    std::vector<VString> items;
    const std::string text(inList);
    if (inFourChars) {
        // The step of 5 jumps over the separator: "BMPf BMP " is cut at 0 and at 5. An empty list
        // fails the length test at once and gives no items.
        for (size_t at = 0; at + 4 <= text.size(); at += 5)
            items.emplace_back(text.substr(at, 4).c_str());
        return items;
    }
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(' ', at);
        const size_t stop = end == std::string::npos ? text.size() : end;
        // Two spaces in a row would otherwise give an empty item.
        if (stop > at)
            items.emplace_back(text.substr(at, stop - at).c_str());
        at = stop + 1;
    }
    return items;
}

VFileKind* KindOfRow(const KindRow& inRow)
{
    return VFileKind::Create(VString(inRow.fID), Split(inRow.fOsTypes, true), VString(inRow.fDescription),
                             Split(inRow.fExtensions, false), Split(inRow.fParents, false), true);
}

// An OS type as its four characters: short texts padded with spaces.
VString FourChars(const VString& inText)
{
    VString code(inText);
    if (code.GetLength() > 4)
        code.Truncate(4);
    // "PDF" becomes "PDF ", the form the table uses, so that the exact comparison can succeed.
    while (code.GetLength() < 4)
        code.AppendUniChar(u' ');
    return code;
}

// Guards the sManager pointer alone; it is released before a caller uses the manager, whose
// registry has its own mutex.
std::mutex sManagerMutex;
VFileKindManager* sManager = nullptr;

} // namespace

// ---------------------------------------------------------------------------
// Kinds

VFileKind::VFileKind(const VString& inID, const std::vector<VString>& inOsTypes, const VString& inDescription,
                     const std::vector<VString>& inExtensions, const std::vector<VString>& inParents, bool inPublic)
    : fDescription(inDescription), fID(inID), fOsTypes(inOsTypes), fExtensions(inExtensions), fParents(inParents),
      fPublic(inPublic)
{
}

bool VFileKind::MatchExtension(const VString& inExtension) const
{
    for (const VString& extension : fExtensions) {
        if (extension.EqualToString(inExtension, false))
            return true;
    }
    return false;
}

// The text is not padded here, so all four characters must be passed: "PDF" does not match "PDF ".
bool VFileKind::MatchOsKind(const VString& inOsType) const
{
    for (const VString& type : fOsTypes) {
        if (type.EqualToString(inOsType, true))
            return true;
    }
    return false;
}

bool VFileKind::GetPreferredExtension(VString& outExtension) const
{
    // The output is cleared on failure, so an older value in it cannot pass for an answer.
    if (fExtensions.empty()) {
        outExtension.Clear();
        return false;
    }
    outExtension = fExtensions.front();
    return true;
}

bool VFileKind::GetPreferredOsKind(VString& outOsType) const
{
    if (fOsTypes.empty()) {
        outOsType.Clear();
        return false;
    }
    outOsType = fOsTypes.front();
    return true;
}

// The list is written even when it is empty; ConformsTo relies on that and ignores the result.
bool VFileKind::GetParentIDs(std::vector<VString>& outParents) const
{
    outParents = fParents;
    return !fParents.empty();
}

bool VFileKind::ConformsTo(const VFileKind& inOther) const
{
    return ConformsTo(inOther.fID);
}

// Takes the registry's lock on the way up, so it must not be called while fMutex is held: the
// mutex is not recursive. For example, public.svg-image conforms to public.text: its parents
// public.image and public.xml are queued, public.xml is taken first and brings in public.text,
// which matches.
bool VFileKind::ConformsTo(const VString& inID) const
{
    // Breadth first through the parents; each identifier is visited once, so
    // a circle of private kinds ends.
    std::vector<VString> pending{fID};
    std::vector<VString> seen;
    VFileKindManager* manager = VFileKindManager::Get();
    while (!pending.empty()) {
        const VString id = pending.back();
        pending.pop_back();
        // Compared before any lookup, so a parent identifier matches even when no kind of that
        // name can be found.
        if (id.EqualToString(inID, true))
            return true;
        bool visited = false;
        for (const VString& old : seen)
            visited = visited || old.EqualToString(id, true);
        if (visited)
            continue;
        seen.push_back(id);
        std::vector<VString> parents;
        // The kind's own parents are used directly, so the test also works for a kind that is not
        // registered or has been replaced in the registry.
        if (id.EqualToString(fID, true)) {
            parents = fParents;
        } else if (VFileKind* kind = manager->RetainFileKind(id)) {
            kind->GetParentIDs(parents);
            kind->Release();
        }
        pending.insert(pending.end(), parents.begin(), parents.end());
    }
    return false;
}

// ---------------------------------------------------------------------------
// Manager

bool VFileKindManager::Init()
{
    const std::lock_guard<std::mutex> lock(sManagerMutex);
    if (sManager == nullptr)
        sManager = new VFileKindManager();
    return true;
}

// Get hands out the pointer without a reference, so no pointer obtained earlier may be used after
// this unless its holder retained the manager.
void VFileKindManager::DeInit()
{
    VFileKindManager* manager = nullptr;
    {
        // The pointer is taken out under the lock and released after it, so the manager's
        // destructor does not run with sManagerMutex held.
        const std::lock_guard<std::mutex> lock(sManagerMutex);
        manager = sManager;
        sManager = nullptr;
    }
    if (manager != nullptr)
        manager->Release();
}

// Creates the manager if there is none, which includes a call after DeInit; that new manager has
// an empty registry and the default texts.
VFileKindManager* VFileKindManager::Get()
{
    const std::lock_guard<std::mutex> lock(sManagerMutex);
    if (sManager == nullptr)
        sManager = new VFileKindManager();
    return sManager;
}

VFileKindManager::VFileKindManager()
{
    fTexts[0] = VString("All");
    fTexts[1] = VString("All readable documents");
}

VFileKindManager::~VFileKindManager()
{
    // Drops only the registry's reference; a kind that a caller still retains lives on.
    for (auto& entry : fKinds)
        entry.second->Release();
}

// Looks at the table alone and makes a new object on each hit, so two calls with the same
// identifier give two objects.
VFileKind* VFileKindManager::CreatePublicFileKind(const VString& inID)
{
    for (const KindRow& row : kKinds) {
        if (VString(row.fID).EqualToString(inID, true))
            return KindOfRow(row);
    }
    return nullptr;
}

VFileKind* VFileKindManager::CreatePublicFileKindFromExtension(const VString& inExtension)
{
    if (inExtension.IsEmpty())
        return nullptr;
    for (const KindRow& row : kKinds) {
        for (const VString& extension : Split(row.fExtensions, false)) {
            if (extension.EqualToString(inExtension, false))
                return KindOfRow(row);
        }
    }
    return nullptr;
}

VFileKind* VFileKindManager::CreatePublicFileKindFromOsKind(const VString& inOsType)
{
    if (inOsType.IsEmpty())
        return nullptr;
    const VString code = FourChars(inOsType);
    for (const KindRow& row : kKinds) {
        for (const VString& type : Split(row.fOsTypes, true)) {
            if (type.EqualToString(code, true))
                return KindOfRow(row);
        }
    }
    return nullptr;
}

VFileKind* VFileKindManager::RetainFileKind(const VString& inID)
{
    // Held over both search and insertion, so two threads asking for the same identifier cannot
    // each add a kind.
    const std::lock_guard<std::mutex> lock(fMutex);
    if (auto found = fKinds.find(inID); found != fKinds.end()) {
        found->second->Retain();
        return found->second;
    }
    VFileKind* kind = CreatePublicFileKind(inID);
    if (kind == nullptr)
        return nullptr;
    kind->Retain(); // the registry's reference
    fKinds.emplace(inID, kind);
    return kind;
}

// The registry keeps the reference the new kind is created with, so nothing is retained here.
// Building the kind before locking keeps the lock short.
void VFileKindManager::RegisterPrivateFileKind(const VString& inID, const std::vector<VString>& inOsTypes,
                                               const VString& inDescription, const std::vector<VString>& inExtensions,
                                               const std::vector<VString>& inParents)
{
    VFileKind* kind = VFileKind::Create(inID, inOsTypes, inDescription, inExtensions, inParents, false);
    const std::lock_guard<std::mutex> lock(fMutex);
    auto [place, added] = fKinds.emplace(inID, kind);
    // The identifier is taken: the old kind loses the registry's reference and the new one takes
    // its place. Callers holding the old kind keep it unchanged.
    if (!added) {
        place->second->Release();
        place->second = kind;
    }
}

VFileKind* VFileKindManager::RetainFirstFileKindMatchingWithExtension(const VString& inExtension)
{
    const std::lock_guard<std::mutex> lock(fMutex);
    // The map is ordered by identifier, so when several registered kinds share an extension, the
    // lowest identifier wins, not the earliest registration.
    for (auto& entry : fKinds) {
        if (entry.second->MatchExtension(inExtension)) {
            entry.second->Retain();
            return entry.second;
        }
    }
    VFileKind* kind = CreatePublicFileKindFromExtension(inExtension);
    // A kind already registered under this identifier is left in place, since it may be a private
    // replacement; the caller then gets the table's kind with no second reference taken for the
    // registry.
    if (kind != nullptr && fKinds.find(kind->GetID()) == fKinds.end()) {
        kind->Retain();
        fKinds.emplace(kind->GetID(), kind);
    }
    return kind;
}

VFileKind* VFileKindManager::RetainFirstFileKindMatchingWithOsKind(const VString& inOsType)
{
    {
        const std::lock_guard<std::mutex> lock(fMutex);
        for (auto& entry : fKinds) {
            if (entry.second->MatchOsKind(inOsType)) {
                entry.second->Retain();
                return entry.second;
            }
        }
    }
    // Unlike the lookup by extension, this does not register the new kind, so the caller's
    // reference is its only one. The table needs no lock because it is constant.
    return CreatePublicFileKindFromOsKind(inOsType);
}

void VFileKindManager::RegisterLocalizedString(int32_t inIndex, const VString& inText)
{
    // An empty text is ignored, so the default or earlier text stays.
    if ((inIndex != 0 && inIndex != 1) || inText.IsEmpty())
        return;
    const std::lock_guard<std::mutex> lock(fMutex);
    fTexts[inIndex] = inText;
}

void VFileKindManager::GetLocalizedString(int32_t inIndex, VString& outText) const
{
    // For any other index outText is left as it was.
    if (inIndex != 0 && inIndex != 1)
        return;
    const std::lock_guard<std::mutex> lock(fMutex);
    outText = fTexts[inIndex];
}

} // namespace qurn
