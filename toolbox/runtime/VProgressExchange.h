// VProgressExchange.h - the state of a progress indicator as bags, for another process.
//
// The owner of an indicator produces records (GetProgressInfo with the record
// it sent before) holding only what changed, marked by flag words; the
// receiver mirrors the owner's sessions in a local indicator made with the
// owner's UUID and session version (UpdateFromRemoteInfo). Records travel as
// bags (SaveToBag / LoadFromBag); carrying the bags is up to the caller.
#pragma once

#include <cstdint>
#include <deque>

#include "StBagKey.h"
#include "VBoolean.h"
#include "VLong.h"
#include "VLong8.h"
#include "VObject.h"
#include "VProgressIndicator.h"

namespace qurn {


// Update flags of a session record ("fUpdateFlags").
enum : uint32_t {
    kProgressInfo_Message = 0x001,
    kProgressInfo_Value = 0x002,
    kProgressInfo_Max = 0x004,
    kProgressInfo_StartTime = 0x008,
    kProgressInfo_Interruptible = 0x010,
    kProgressInfo_ExtraInfoVersion = 0x020,
    kProgressInfo_ExtraInfo = 0x040,
    kProgressInfo_All = 0x400,
};

// Flags of an exchange record ("fFlags"): the fields present.
enum : uint32_t {
    kRemoteProgress_SessionCount = 0x01,
    kRemoteProgress_ChangesVersion = 0x02,
    kRemoteProgress_SessionVersion = 0x04,
    kRemoteProgress_MasterSessionVersion = 0x08,
    kRemoteProgress_UserAbort = 0x10,
    kRemoteProgress_CanInterrupt = 0x20,
    kRemoteProgress_Current = 0x40,      // the innermost session only, as the last stack entry
    kRemoteProgress_SessionStack = 0x80, // the whole stack
};

// The keys of a session record.
namespace VProgressIndicatorInfoBagKeys {
extern const StBagKeyNoDefault<int32_t, VLong> fUpdateFlags;
extern const StBagKeyNoDefault<VString, VString> fMessage;
extern const StBagKeyNoDefault<int64_t, VLong8> fValue;
extern const StBagKeyNoDefault<int64_t, VLong8> fMax;
extern const StBagKeyNoDefault<int32_t, VLong> fStartTime;
extern const StBagKeyNoDefault<bool, VBoolean> fCanInterrupt;
extern const StBagKeyNoDefault<int32_t, VLong> fExtraInfoBagVersion;
} // namespace VProgressIndicatorInfoBagKeys

// One exchange record.
class VRemoteProgressSessionInfo : public VObject {
public:
    VRemoteProgressSessionInfo() = default;
    // The pointed record's fields (not its current update flags), or the default state.
    explicit VRemoteProgressSessionInfo(const VRemoteProgressSessionInfo* inOther);
    VRemoteProgressSessionInfo(const VRemoteProgressSessionInfo& inOther);
    VRemoteProgressSessionInfo& operator=(const VRemoteProgressSessionInfo& inOther);
    ~VRemoteProgressSessionInfo() override = default;

    // Every field but the current update flags back to 0, the stack emptied.
    void Reset();

    // Adds 0x0F and the count and versions. With saved sessions: 0x80 and the
    // whole stack (the saved ones and the current one); without: 0x40 and the
    // current session alone, when one is open.
    void FromProgressInfo(const VProgressIndicatorInfo* inCurrent, const std::deque<VProgressIndicatorInfo>* inSaved,
                          int32_t inSessionCount, uint32_t inChangesVersion, uint32_t inSessionVersion,
                          uint32_t inMasterSessionVersion);

    // The present fields; the current session as a delta against the last
    // session of inPrevious when the counts agree. outKind becomes "DistantSessionInfo".
    VError SaveToBag(VValueBag& ioBag, VString& outKind, const VRemoteProgressSessionInfo* inPrevious = nullptr) const;
    VError LoadFromBag(const VValueBag& inBag);

    int32_t fSessionCount = 0;
    std::deque<VProgressIndicatorInfo> fSessionStack; // outermost first
    uint32_t fChangesVersion = 0;
    uint32_t fMasterSessionVersion = 0;
    uint32_t fSessionVersion = 0;
    bool fUserAbort = false;
    bool fCanInterrupt = false;
    uint32_t fFlags = 0;
    uint32_t fCurrentUpdateFlags = 0; // the received current session's update flags

private:
    void _CopyFrom(const VRemoteProgressSessionInfo& inOther);
};

} // namespace qurn
