// VFileKind.h - document types and their registry.
//
// File kinds are a built-in table of common types, looked up by identifier
// (public.item, public.data, public.text, public.json, images, audio, video,
// archives, PDF), by extension or by classic OS type; the application adds
// private kinds of its own, which replace a public kind of the same
// identifier. A file's kind is the kind of its extension (its content is
// never read), else public.data. A kind conforms to another when that one is
// the kind itself or is reached through its parents (each visited once).
//
// The manager locks its registry: lookups and registrations may come from
// any thread. Kinds never change after construction.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "IRefCountable.h"
#include "VObject.h"
#include "VString.h"

namespace qurn {

class VFileKind : public VObject, public IRefCountable {
public:
    VFileKind(const VString& inID, const std::vector<VString>& inOsTypes, const VString& inDescription,
              const std::vector<VString>& inExtensions, const std::vector<VString>& inParents, bool inPublic);
    static VFileKind* Create(const VString& inID, const std::vector<VString>& inOsTypes, const VString& inDescription,
                             const std::vector<VString>& inExtensions, const std::vector<VString>& inParents,
                             bool inPublic)
    {
        return new VFileKind(inID, inOsTypes, inDescription, inExtensions, inParents, inPublic);
    }

    const VString& GetID() const { return fID; }
    const VString& GetDescription() const { return fDescription; }
    bool IsPublic() const { return fPublic; }
    // Extensions compare without regard to case; OS types exactly.
    bool MatchExtension(const VString& inExtension) const;
    bool MatchOsKind(const VString& inOsType) const;
    bool GetPreferredExtension(VString& outExtension) const;
    bool GetPreferredOsKind(VString& outOsType) const;
    bool GetParentIDs(std::vector<VString>& outParents) const;

    bool ConformsTo(const VFileKind& inOther) const;
    bool ConformsTo(const VString& inID) const;

private:
    VString fDescription;
    VString fID;
    std::vector<VString> fOsTypes;
    std::vector<VString> fExtensions;
    std::vector<VString> fParents;
    bool fPublic;
};

class VFileKindManager : public VObject, public IRefCountable {
public:
    // Made on first use when Init was not called.
    static bool Init();
    static void DeInit();
    static VFileKindManager* Get();

    VFileKindManager();
    ~VFileKindManager() override;

    VFileKind* RetainFileKind(const VString& inID);
    void RegisterPrivateFileKind(const VString& inID, const std::vector<VString>& inOsTypes,
                                 const VString& inDescription, const std::vector<VString>& inExtensions,
                                 const std::vector<VString>& inParents);
    void RegisterPrivateFileKind(const VString& inID, const VString& inDescription,
                                 const std::vector<VString>& inExtensions, const std::vector<VString>& inParents)
    {
        RegisterPrivateFileKind(inID, {}, inDescription, inExtensions, inParents);
    }
    VFileKind* RetainFirstFileKindMatchingWithExtension(const VString& inExtension);
    VFileKind* RetainFirstFileKindMatchingWithOsKind(const VString& inOsType);
    void RegisterLocalizedString(int32_t inIndex, const VString& inText);
    void GetLocalizedString(int32_t inIndex, VString& outText) const;

    // A public kind of the built-in table, or null.
    static VFileKind* CreatePublicFileKind(const VString& inID);
    static VFileKind* CreatePublicFileKindFromExtension(const VString& inExtension);
    static VFileKind* CreatePublicFileKindFromOsKind(const VString& inOsType);

private:
    struct Less {
        bool operator()(const VString& inA, const VString& inB) const
        {
            return inA.CompareToString(inB, false) == CR_SMALLER;
        }
    };

    mutable std::mutex fMutex;
    std::map<VString, VFileKind*, Less> fKinds;
    VString fTexts[2];
};

} // namespace qurn
