/*
 * Maps UUIDs to progress indicators for the whole process and answers lookups and reports from
 * that map. The static functions forward to the underscore methods of the single instance and give
 * null, VE_OK or no effect without one. Those methods hold fLock while they use the map and while
 * they call into an indicator, so nothing an indicator runs there may wait for a thread that needs
 * fLock. A lookup hands a pointer out once RetainIfAlive has succeeded, because a map entry alone
 * does not keep its indicator alive.
 */
#include "VProgressManager.h"

#include "VProgressIndicator.h"
#include "VValueBag.h"

namespace qurn {

VProgressManager* VProgressManager::sProgressManager = nullptr;

bool VProgressManager::Init()
{
    if (sProgressManager == nullptr)
        sProgressManager = new VProgressManager;
    return true;
}

bool VProgressManager::Deinit()
{
    delete sProgressManager;
    sProgressManager = nullptr;
    return true;
}

void VProgressManager::RegisterProgress(VProgressIndicator* inIndicator)
{
    if (sProgressManager != nullptr)
        sProgressManager->_RegisterProgress(inIndicator);
}

void VProgressManager::UnregisterProgress(VProgressIndicator* inIndicator)
{
    if (sProgressManager != nullptr)
        sProgressManager->_UnregisterProgress(inIndicator);
}

VProgressIndicator* VProgressManager::RetainProgress(const VUUID& inUUID)
{
    return sProgressManager != nullptr ? sProgressManager->_RetainProgress(inUUID) : nullptr;
}

VProgressIndicator* VProgressManager::RetainProgressIndicator(const VString& inUserInfo)
{
    return sProgressManager != nullptr ? sProgressManager->_RetainProgressIndicator(inUserInfo) : nullptr;
}

VError VProgressManager::GetAllProgressInfo(std::vector<VRefPtr<VRefCountedSessionInfo>>& outInfos)
{
    return sProgressManager != nullptr ? sProgressManager->_GetAllProgressInfo(outInfos) : VE_OK;
}

VError VProgressManager::GetProgressInfo(VValueBag& ioBag, const VString* inUserInfo)
{
    return sProgressManager != nullptr ? sProgressManager->_GetProgressInfo(ioBag, inUserInfo) : VE_OK;
}

void VProgressManager::_RegisterProgress(VProgressIndicator* inIndicator)
{
    if (inIndicator == nullptr)
        return;
    fLock.Lock();
    fIndicators.emplace(inIndicator->GetUUID(), inIndicator);
    fLock.Unlock();
}

void VProgressManager::_UnregisterProgress(VProgressIndicator* inIndicator)
{
    if (inIndicator == nullptr)
        return;
    fLock.Lock();
    fIndicators.erase(inIndicator->GetUUID());
    fLock.Unlock();
}

VProgressIndicator* VProgressManager::_RetainProgress(const VUUID& inUUID)
{
    // Search and retain share one locked section, so _UnregisterProgress cannot take the entry out
    // between them.
    fLock.Lock();
    VProgressIndicator* found = nullptr;
    auto it = fIndicators.find(inUUID);
    // An indicator whose last reference went is leaving: not handed out.
    if (it != fIndicators.end() && it->second->RetainIfAlive())
        found = it->second;
    fLock.Unlock();
    return found;
}

// Walks the whole map comparing texts. The pointer returned carries no reference, so the caller
// must finish with it or retain it before unlocking fLock.
VProgressIndicator* VProgressManager::_FindByUserInfo(const VString& inUserInfo) const
{
    VString userInfo;
    for (const auto& entry : fIndicators) {
        entry.second->GetUserInfo(userInfo);
        if (userInfo.EqualToString(inUserInfo, false))
            return entry.second;
    }
    return nullptr;
}

VProgressIndicator* VProgressManager::_RetainProgressIndicator(const VString& inUserInfo)
{
    fLock.Lock();
    VProgressIndicator* found = _FindByUserInfo(inUserInfo);
    // Just the first match is tried: when its count has already reached 0 the result is null, even
    // if a later indicator has the same text.
    if (found != nullptr && !found->RetainIfAlive())
        found = nullptr;
    fLock.Unlock();
    return found;
}

VError VProgressManager::_GetAllProgressInfo(std::vector<VRefPtr<VRefCountedSessionInfo>>& outInfos)
{
    fLock.Lock();
    for (const auto& entry : fIndicators) {
        VProgressIndicator* indicator = entry.second;
        if (indicator->GetSessionCount() == 0)
            continue;
        indicator->UpdateSessionsInfos();
        // RetainSessionsInfos hands over a reference; Adopt takes it as it is, where a sharing
        // VRefPtr would add a second one that nobody releases.
        if (VRefCountedSessionInfo* snapshot = indicator->RetainSessionsInfos())
            outInfos.push_back(VRefPtr<VRefCountedSessionInfo>::Adopt(snapshot));
    }
    fLock.Unlock();
    return VE_OK;
}

VError VProgressManager::_GetProgressInfo(VValueBag& ioBag, const VString* inUserInfo)
{
    fLock.Lock();
    VError err = VE_OK;
    // A null text means a report on all indicators; a text without a match adds no element and
    // still gives VE_OK.
    if (inUserInfo == nullptr) {
        for (const auto& entry : fIndicators)
            _ProgressInfoToBag(ioBag, entry.second);
    } else if (VProgressIndicator* indicator = _FindByUserInfo(*inUserInfo)) {
        _ProgressInfoToBag(ioBag, indicator);
    }
    fLock.Unlock();
    return err;
}

VError _ProgressInfoToBag(VValueBag& ioBag, VProgressIndicator* inIndicator)
{
    auto* element = new VValueBag;
    VError err = inIndicator->SaveInfoToBag(*element);
    // The element goes into the bag even when SaveInfoToBag reported an error, which reaches the
    // caller as the return value.
    ioBag.AddElement(StPackedDictionaryKey("ProgressInfo"), element);
    element->Release();
    return err;
}

} // namespace qurn
