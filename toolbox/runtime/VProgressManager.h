// VProgressManager.h - the process-wide registry of progress indicators.
//
// Indicators register under their UUID when made and leave when their last
// reference goes (before their destruction begins); the map holds no
// reference, and lookups hand out retained indicators, never one whose count
// already reached 0. The single instance lives from Init to Deinit (the
// process object's start and stop); without it every operation does nothing
// and lookups give null. Lock order: the manager's lock, then an indicator's.
#pragma once

#include <map>
#include <vector>

#include "VCriticalSection.h"
#include "VError.h"
#include "VObject.h"
#include "VRefPtr.h"
#include "VUUID.h"

namespace qurn {

class VProgressIndicator;
class VRefCountedSessionInfo;
class VString;
class VValueBag;

class VProgressManager : public VObject {
public:
    // Makes the instance when there is none; true.
    static bool Init();
    // Deletes the instance (the indicators stay as they are); true.
    static bool Deinit();
    static VProgressManager* Get() { return sProgressManager; }

    static void RegisterProgress(VProgressIndicator* inIndicator);
    static void UnregisterProgress(VProgressIndicator* inIndicator);
    static VProgressIndicator* RetainProgress(const VUUID& inUUID);
    static VProgressIndicator* RetainProgressIndicator(const VString& inUserInfo);
    static VError GetAllProgressInfo(std::vector<VRefPtr<VRefCountedSessionInfo>>& outInfos);
    static VError GetProgressInfo(VValueBag& ioBag, const VString* inUserInfo = nullptr);

    // Adds the indicator under its UUID unless that UUID is taken (the first stays).
    void _RegisterProgress(VProgressIndicator* inIndicator);
    // Removes the entry of the indicator's UUID, whichever indicator it names.
    void _UnregisterProgress(VProgressIndicator* inIndicator);
    // The indicator of the UUID, retained; null when none.
    VProgressIndicator* _RetainProgress(const VUUID& inUUID);
    // The first indicator in UUID order whose user info equals the text
    // (case and diacritics not significant), retained; null when none.
    VProgressIndicator* _RetainProgressIndicator(const VString& inUserInfo);
    // For every indicator with an open session: asks for a new snapshot and
    // appends the present one, when built. Returns 0.
    VError _GetAllProgressInfo(std::vector<VRefPtr<VRefCountedSessionInfo>>& outInfos);
    // A "ProgressInfo" element per indicator in UUID order (only the first
    // whose user info equals inUserInfo, when given). Returns 0.
    VError _GetProgressInfo(VValueBag& ioBag, const VString* inUserInfo);

    static VProgressManager* sProgressManager;

private:
    VProgressManager() = default;
    ~VProgressManager() override = default;

    // The first indicator with the user info, under the lock; null when none.
    VProgressIndicator* _FindByUserInfo(const VString& inUserInfo) const;

    mutable VCriticalSection fLock;
    std::map<VUUID, VProgressIndicator*> fIndicators;
};

// Adds an element "ProgressInfo" to the bag, filled by the indicator's SaveInfoToBag.
VError _ProgressInfoToBag(VValueBag& ioBag, VProgressIndicator* inIndicator);

} // namespace qurn
