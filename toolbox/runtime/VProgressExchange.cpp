/*
 * Carries the state of a progress indicator from its owner to a mirror elsewhere, using value
 * bags. On the owner's side GetProgressInfo fills an exchange record under the indicator's lock,
 * and SaveToBag writes it out. On the other side LoadFromBag rebuilds the record and
 * UpdateFromRemoteInfo applies it to the local session stack. Flag words say which fields of a
 * record count, and version numbers say whether it brings anything new. The sender has to keep its
 * last record, because the next one is built and saved as a difference from it. An indicator's own
 * state and its identity are written here too.
 */
#include "VProgressExchange.h"

#include "VBagArray.h"
#include "VStream.h"
#include "VValueBag.h"

namespace qurn {

namespace VProgressIndicatorInfoBagKeys {
// These names are the stored form: saving and loading meet only through them, so a renamed key
// makes older data read as absent. Some differ from the member they carry, such as fCanInterrupt
// for fInterruptible.
const StBagKeyNoDefault<int32_t, VLong> fUpdateFlags("fUpdateFlags");
const StBagKeyNoDefault<VString, VString> fMessage("fMessage");
const StBagKeyNoDefault<int64_t, VLong8> fValue("fValue");
const StBagKeyNoDefault<int64_t, VLong8> fMax("fMax");
const StBagKeyNoDefault<int32_t, VLong> fStartTime("fStartTime");
const StBagKeyNoDefault<bool, VBoolean> fCanInterrupt("fCanInterrupt");
const StBagKeyNoDefault<int32_t, VLong> fExtraInfoBagVersion("fExtraInfoBagVersion");
} // namespace VProgressIndicatorInfoBagKeys

namespace {

namespace InfoKeys = VProgressIndicatorInfoBagKeys;

// Members of an exchange record.
const StBagKeyNoDefault<int32_t, VLong> kFlags("fFlags");
const StBagKeyNoDefault<int32_t, VLong> kSessionCount("fSessionCount");
// The version numbers are unsigned in memory but stored as signed longs, so they go through
// WriteUnsigned and ReadUnsigned.
const StBagKeyNoDefault<int32_t, VLong> kChangesVersion("fChangesVersion");
const StBagKeyNoDefault<int32_t, VLong> kSessionVersion("fSessionVersion");
const StBagKeyNoDefault<int32_t, VLong> kMasterSessionVersion("fMasterSessionVersion");
const StBagKeyNoDefault<bool, VBoolean> kUserAbort("fUserAbort");
const StBagKeyNoDefault<bool, VBoolean> kCanInterrupt("fCanInterrupt");
// SaveToBag writes at most one of kCurrent and kSessionStack: the innermost session alone, or one
// element for each session.
const StPackedDictionaryKey kCurrent("fCurrent");
const StPackedDictionaryKey kSessionStack("fSessionStack");
// Nested in the bag of a single session, not placed directly in the exchange record.
const StPackedDictionaryKey kExtraInfo("ExtraInfo");

// Members of an indicator's own save.
const StBagKeyNoDefault<VString, VString> kUserInfo("UserInfo");
const StBagKeyNoDefault<int32_t, VLong> kIndicatorSessionCount("SessionCount");
const StBagKeyNoDefault<VString, VString> kTitle("Title");
const StBagKeyNoDefault<bool, VBoolean> kIndicatorCanInterrupt("CanInterrupt");
// Repeated under the same name, once for each open session.
const StPackedDictionaryKey kSessionInfo("SessionInfo");

// Identity of an indicator.
const StPackedDictionaryKey kUUID("uuid");
const StBagKeyNoDefault<int32_t, VLong> kVersion("version");

// The only bag under the element name, or null when there is not exactly one.
VValueBag* UniqueElement(const VValueBag& inBag, const StPackedDictionaryKey& inName)
{
    // Positions in a bag array start at 1. The result is borrowed from the list, so callers must
    // not release it and must clone what they keep.
    VBagArray* list = inBag.GetElements(inName);
    return list != nullptr && list->GetCount() == 1 ? list->GetNth(1) : nullptr;
}

// Overwrites the output when the key is missing, so a record loaded a second time does not keep a
// stale value for a field that its flags announce.
template <class T, class V>
void ReadOr(const StBagKeyNoDefault<T, V>& inKey, const VValueBag& inBag, T& outValue, const T& inAbsent)
{
    if (!inKey.Get(inBag, outValue))
        outValue = inAbsent;
}

// Undoes WriteUnsigned: the 32 bits are kept and only the sign is read differently. 4294967295 is
// stored as -1 and comes back as 4294967295. A missing key gives 0.
uint32_t ReadUnsigned(const StBagKeyNoDefault<int32_t, VLong>& inKey, const VValueBag& inBag)
{
    int32_t value = 0;
    ReadOr(inKey, inBag, value, 0);
    return static_cast<uint32_t>(value);
}

void WriteUnsigned(const StBagKeyNoDefault<int32_t, VLong>& inKey, VValueBag& ioBag, uint32_t inValue)
{
    inKey.Set(ioBag, static_cast<int32_t>(inValue));
}

void AddClone(VValueBag& ioBag, const StPackedDictionaryKey& inName, const VValueBag& inChild)
{
    // The bag gets its own copy, so later changes to the source do not show in it. The release
    // drops the reference that Clone gave; the one taken by the bag keeps the copy alive.
    auto* clone = static_cast<VValueBag*>(inChild.Clone());
    ioBag.AddElement(inName, clone);
    clone->Release();
}

} // namespace

// ---- Session records ----

VError VProgressIndicatorInfo::SaveToBag(VValueBag& ioBag, VString& outKind, const VProgressIndicatorInfo* inPrevious) const
{
    // Without a previous state every field is written; with one, only the fields that differ, each
    // with its flag. If just fValue went from 10 to 15, the bag holds fValue 15 and an
    // fUpdateFlags of kProgressInfo_Value alone.
    uint32_t flags = 0;
    bool full = inPrevious == nullptr;
    if (full || !fMessage.EqualToString(inPrevious->fMessage, false)) {
        flags |= kProgressInfo_Message;
        InfoKeys::fMessage.Set(ioBag, fMessage);
    }
    if (full || fValue != inPrevious->fValue) {
        flags |= kProgressInfo_Value;
        InfoKeys::fValue.Set(ioBag, fValue);
    }
    if (full || fMax != inPrevious->fMax) {
        flags |= kProgressInfo_Max;
        InfoKeys::fMax.Set(ioBag, fMax);
    }
    if (full || fStartTime != inPrevious->fStartTime) {
        flags |= kProgressInfo_StartTime;
        WriteUnsigned(InfoKeys::fStartTime, ioBag, fStartTime);
    }
    if (full || fInterruptible != inPrevious->fInterruptible) {
        flags |= kProgressInfo_Interruptible;
        InfoKeys::fCanInterrupt.Set(ioBag, fInterruptible);
    }
    // The extra bag is judged by its version number, not its content: a change made in the bag
    // without a new fExtraInfoVersion is not sent.
    bool extraChanged = full || fExtraInfoVersion != inPrevious->fExtraInfoVersion;
    if (extraChanged) {
        flags |= kProgressInfo_ExtraInfoVersion;
        WriteUnsigned(InfoKeys::fExtraInfoBagVersion, ioBag, fExtraInfoVersion);
    }
    if (extraChanged && fExtraInfo != nullptr) {
        flags |= kProgressInfo_ExtraInfo;
        AddClone(ioBag, kExtraInfo, *fExtraInfo);
    }
    // A full save stores kProgressInfo_All in place of the collected flags, and that is the value
    // the loader tests for.
    WriteUnsigned(InfoKeys::fUpdateFlags, ioBag, full ? kProgressInfo_All : flags);
    outKind = "VProgressIndicatorInfo";
    return VE_OK;
}

// Fills only the fields that the stored flags name. Others keep what the object held, so a partial
// record needs either an existing state beneath it or a caller that remembers which fields were
// set.
VError VProgressIndicatorInfo::LoadFromBag(const VValueBag& inBag)
{
    uint32_t flags = kProgressInfo_All;
    int32_t stored = 0;
    // A missing flags field, or one that shares a bit with kProgressInfo_All, makes the bag count
    // as a full record.
    if (InfoKeys::fUpdateFlags.Get(inBag, stored) && (static_cast<uint32_t>(stored) & kProgressInfo_All) == 0)
        flags = static_cast<uint32_t>(stored);
    bool all = flags == kProgressInfo_All;
    if (all || (flags & kProgressInfo_Message) != 0) {
        // An announced message that is absent becomes empty, whereas the numbers below keep their
        // old value when their key is absent.
        if (!InfoKeys::fMessage.Get(inBag, fMessage))
            fMessage.Clear();
    }
    if (all || (flags & kProgressInfo_Value) != 0) {
        int64_t value = 0;
        if (InfoKeys::fValue.Get(inBag, value))
            fValue = value;
    }
    if (all || (flags & kProgressInfo_Max) != 0)
        InfoKeys::fMax.Get(inBag, fMax);
    if (all || (flags & kProgressInfo_StartTime) != 0) {
        int32_t start = 0;
        if (InfoKeys::fStartTime.Get(inBag, start))
            fStartTime = static_cast<uint32_t>(start);
    }
    if (all || (flags & kProgressInfo_Interruptible) != 0)
        InfoKeys::fCanInterrupt.Get(inBag, fInterruptible);
    if (all || (flags & kProgressInfo_ExtraInfo) != 0) {
        // No element, or more than one, gives null here, which drops the extra info held so far.
        // The clone is handed over to _SetExtraInfo, so it is not released here.
        VValueBag* extra = UniqueElement(inBag, kExtraInfo);
        _SetExtraInfo(extra != nullptr ? static_cast<VValueBag*>(extra->Clone()) : nullptr);
    }
    if (all || (flags & kProgressInfo_ExtraInfoVersion) != 0) {
        int32_t version = 0;
        if (InfoKeys::fExtraInfoBagVersion.Get(inBag, version))
            fExtraInfoVersion = static_cast<uint32_t>(version);
    }
    return VE_OK;
}

// Applies a partial record: inSource holds meaningful values only for the fields named in
// inUpdateFlags, so the rest must not be copied.
void VProgressIndicatorInfo::UpdateFromRemoteInfo(const VProgressIndicatorInfo& inSource, uint32_t inUpdateFlags)
{
    if ((inUpdateFlags & kProgressInfo_All) != 0) {
        *this = inSource;
        return;
    }
    if (inUpdateFlags & kProgressInfo_Message)
        fMessage = inSource.fMessage;
    if (inUpdateFlags & kProgressInfo_Value)
        fValue = inSource.fValue;
    if (inUpdateFlags & kProgressInfo_Max)
        fMax = inSource.fMax;
    if (inUpdateFlags & kProgressInfo_StartTime)
        fStartTime = inSource.fStartTime;
    if (inUpdateFlags & kProgressInfo_Interruptible)
        fInterruptible = inSource.fInterruptible;
    if (inUpdateFlags & kProgressInfo_ExtraInfoVersion)
        fExtraInfoVersion = inSource.fExtraInfoVersion;
    // Cloned so that this object and the source do not share one bag that either could change.
    if (inUpdateFlags & kProgressInfo_ExtraInfo)
        _SetExtraInfo(inSource.fExtraInfo != nullptr ? static_cast<VValueBag*>(inSource.fExtraInfo->Clone()) : nullptr);
}

// ---- Exchange records ----

VRemoteProgressSessionInfo::VRemoteProgressSessionInfo(const VRemoteProgressSessionInfo* inOther)
{
    // A null source is accepted and leaves the members as their declarations start them.
    if (inOther != nullptr)
        _CopyFrom(*inOther);
}

VRemoteProgressSessionInfo::VRemoteProgressSessionInfo(const VRemoteProgressSessionInfo& inOther) : VObject()
{
    _CopyFrom(inOther);
}

VRemoteProgressSessionInfo& VRemoteProgressSessionInfo::operator=(const VRemoteProgressSessionInfo& inOther)
{
    if (this != &inOther)
        _CopyFrom(inOther);
    return *this;
}

void VRemoteProgressSessionInfo::_CopyFrom(const VRemoteProgressSessionInfo& inOther)
{
    fSessionCount = inOther.fSessionCount;
    fSessionStack = inOther.fSessionStack;
    fChangesVersion = inOther.fChangesVersion;
    fMasterSessionVersion = inOther.fMasterSessionVersion;
    fSessionVersion = inOther.fSessionVersion;
    fUserAbort = inOther.fUserAbort;
    fCanInterrupt = inOther.fCanInterrupt;
    fFlags = inOther.fFlags;
}

void VRemoteProgressSessionInfo::Reset()
{
    fSessionCount = 0;
    fSessionStack.clear();
    fChangesVersion = 0;
    fMasterSessionVersion = 0;
    fSessionVersion = 0;
    fUserAbort = false;
    fCanInterrupt = false;
    fFlags = 0;
}

// Builds one of three forms. With inSaved, the record holds the whole stack; without it but with a
// session open, the current session alone; otherwise just the counts and versions. Flags are added
// to those already set, so the caller must start fFlags afresh, as GetProgressInfo does.
void VRemoteProgressSessionInfo::FromProgressInfo(const VProgressIndicatorInfo* inCurrent,
                                                  const std::deque<VProgressIndicatorInfo>* inSaved,
                                                  int32_t inSessionCount, uint32_t inChangesVersion,
                                                  uint32_t inSessionVersion, uint32_t inMasterSessionVersion)
{
    fFlags |= kRemoteProgress_SessionCount | kRemoteProgress_ChangesVersion | kRemoteProgress_SessionVersion |
              kRemoteProgress_MasterSessionVersion;
    fSessionCount = inSessionCount;
    fChangesVersion = inChangesVersion;
    fSessionVersion = inSessionVersion;
    fMasterSessionVersion = inMasterSessionVersion;
    // A record filled again carries only what this call gives.
    fSessionStack.clear();
    if (inSaved != nullptr) {
        fFlags |= kRemoteProgress_SessionStack;
        // Saved sessions come first and the current one last. Code elsewhere relies on this by
        // taking back() as the innermost session, which also holds when the record has a single
        // entry.
        fSessionStack = *inSaved;
        if (inCurrent != nullptr)
            fSessionStack.push_back(*inCurrent);
    } else if (inSessionCount > 0 && inCurrent != nullptr) {
        fSessionStack.push_back(*inCurrent);
        fFlags |= kRemoteProgress_Current;
    }
}

VError VRemoteProgressSessionInfo::SaveToBag(VValueBag& ioBag, VString& outKind,
                                             const VRemoteProgressSessionInfo* inPrevious) const
{
    // The flags go out first as they stand, since the loader reads no other field without its
    // flag.
    WriteUnsigned(kFlags, ioBag, fFlags);
    if (fFlags & kRemoteProgress_SessionCount)
        kSessionCount.Set(ioBag, fSessionCount);
    if (fFlags & kRemoteProgress_ChangesVersion)
        WriteUnsigned(kChangesVersion, ioBag, fChangesVersion);
    if (fFlags & kRemoteProgress_SessionVersion)
        WriteUnsigned(kSessionVersion, ioBag, fSessionVersion);
    if (fFlags & kRemoteProgress_MasterSessionVersion)
        WriteUnsigned(kMasterSessionVersion, ioBag, fMasterSessionVersion);
    if (fFlags & kRemoteProgress_UserAbort)
        kUserAbort.Set(ioBag, fUserAbort);
    if (fFlags & kRemoteProgress_CanInterrupt)
        kCanInterrupt.Set(ioBag, fCanInterrupt);
    VString kind;
    if (fFlags & kRemoteProgress_Current) {
        if (!fSessionStack.empty()) {
            const VProgressIndicatorInfo* base = nullptr;
            // A difference makes sense only against the same session. An equal session count is
            // the test here; GetProgressInfo has already compared the session identity before
            // choosing the current-only form. Without a base the session is saved in full.
            if (inPrevious != nullptr && inPrevious->fSessionCount == fSessionCount && fSessionCount >= 0 &&
                !inPrevious->fSessionStack.empty())
                base = &inPrevious->fSessionStack.back();
            auto* current = new VValueBag;
            fSessionStack.back().SaveToBag(*current, kind, base);
            ioBag.AddElement(kCurrent, current);
            current->Release();
        }
    } else if (fFlags & kRemoteProgress_SessionStack) {
        for (const VProgressIndicatorInfo& info : fSessionStack) {
            auto* entry = new VValueBag;
            // Entries of a whole stack are saved in full, because the receiver may be opening its
            // mirror and have nothing to apply a difference to.
            info.SaveToBag(*entry, kind, nullptr);
            ioBag.AddElement(kSessionStack, entry);
            entry->Release();
        }
    }
    outKind = "DistantSessionInfo";
    return VE_OK;
}

VError VRemoteProgressSessionInfo::LoadFromBag(const VValueBag& inBag)
{
    // The stack and fCurrentUpdateFlags are emptied first, but the plain fields below keep their
    // earlier values when their flag is not set.
    fSessionStack.clear();
    fCurrentUpdateFlags = 0;
    fFlags = ReadUnsigned(kFlags, inBag);
    if (fFlags & kRemoteProgress_SessionCount)
        ReadOr(kSessionCount, inBag, fSessionCount, 0);
    if (fFlags & kRemoteProgress_ChangesVersion)
        fChangesVersion = ReadUnsigned(kChangesVersion, inBag);
    if (fFlags & kRemoteProgress_SessionVersion)
        fSessionVersion = ReadUnsigned(kSessionVersion, inBag);
    if (fFlags & kRemoteProgress_MasterSessionVersion)
        fMasterSessionVersion = ReadUnsigned(kMasterSessionVersion, inBag);
    if (fFlags & kRemoteProgress_UserAbort)
        ReadOr(kUserAbort, inBag, fUserAbort, false);
    if (fFlags & kRemoteProgress_CanInterrupt)
        ReadOr(kCanInterrupt, inBag, fCanInterrupt, false);
    if (fFlags & kRemoteProgress_Current) {
        // If the element is missing or repeated, the stack stays empty, and UpdateFromRemoteInfo
        // then leaves the current session as it is.
        if (VValueBag* current = UniqueElement(inBag, kCurrent)) {
            fSessionStack.emplace_back();
            fSessionStack.back().LoadFromBag(*current);
            // The new entry may be only partly filled. These flags are kept beside it so that
            // UpdateFromRemoteInfo copies just the fields that were sent.
            fCurrentUpdateFlags = ReadUnsigned(InfoKeys::fUpdateFlags, *current);
        }
    } else if (fFlags & kRemoteProgress_SessionStack) {
        if (VBagArray* list = inBag.GetElements(kSessionStack)) {
            for (int32_t i = 1; i <= list->GetCount(); ++i) {
                // Unlike GetNth, RetainNth hands over a reference, so each entry is released once
                // it has been loaded.
                VValueBag* entry = list->RetainNth(i);
                fSessionStack.emplace_back();
                fSessionStack.back().LoadFromBag(*entry);
                entry->Release();
            }
        }
    }
    return VE_OK;
}

// ---- The indicator's side ----

VError VProgressIndicator::SaveInfoToBag(VValueBag& ioBag)
{
    // Held for the whole save, so that the count, the saved sessions and fCurrent describe the
    // same moment.
    fLock.Lock();
    kUserInfo.Set(ioBag, fUserInfo);
    int32_t count = GetSessionCount();
    kIndicatorSessionCount.Set(ioBag, count);
    kTitle.Set(ioBag, fTitle);
    kIndicatorCanInterrupt.Set(ioBag, GetCanInterrupt());
    VString kind;
    auto addSession = [&](const VProgressIndicatorInfo& inInfo) {
        auto* element = new VValueBag;
        inInfo.SaveToBag(*element, kind, nullptr);
        ioBag.AddElement(kSessionInfo, element);
        element->Release();
    };
    for (const VProgressIndicatorInfo& info : fSavedSessions)
        addSession(info);
    // fCurrent stands for an open session only when the count is above zero; it is written last,
    // as the innermost.
    if (count > 0)
        addSession(fCurrent);
    fLock.Unlock();
    return VE_OK;
}

void VProgressIndicator::WriteInfoForRemote(VStream& ioStream) const
{
    // The order and widths of these writes are the format: a 16-bit 1, the UUID, then the session
    // version as 32 bits. A reader has to take them in the same order.
    ioStream.Put(int16_t{1});
    ioStream.PutValue(fUUID, false);
    ioStream.Put(static_cast<int32_t>(GetSessionVersion()));
}

void VProgressIndicator::WriteInfoForRemote(VValueBag& ioBag, VString& outKind) const
{
    ioBag.SetAttribute(kUUID, fUUID);
    WriteUnsigned(kVersion, ioBag, GetSessionVersion());
    outKind = "VProgressIndicator";
}

// Returns false when there is nothing to send: the lock is busy or no change was counted since
// inPrevious. The caller then keeps its previous record for the next try. inPrevious must be a
// record filled here, not one loaded from a bag, as session identities are compared and SaveToBag
// does not store them.
bool VProgressIndicator::GetProgressInfo(VRemoteProgressSessionInfo& outInfo,
                                         const VRemoteProgressSessionInfo* inPrevious) const
{
    // Does not wait for the lock; if it is taken, outInfo is left untouched.
    if (!fLock.TryToLock())
        return false;
    outInfo.fFlags = 0;
    int32_t count = GetSessionCount();
    uint32_t changes = GetChangesVersion();
    bool userAbort = GetUserAbort();
    bool canInterrupt = GetCanInterrupt();
    bool wholeStack = true;
    if (inPrevious == nullptr) {
        outInfo.fUserAbort = userAbort;
        outInfo.fCanInterrupt = canInterrupt;
        // A first record announces both switches and, as wholeStack stays true, the full stack
        // that a receiver needs to open its mirror.
        outInfo.fFlags = kRemoteProgress_UserAbort | kRemoteProgress_CanInterrupt;
    } else {
        if (inPrevious->fChangesVersion == changes) {
            fLock.Unlock();
            return false;
        }
        // Fields not sent keep the values the receiver already has, so that
        // this record can serve as the previous one of the next.
        outInfo.fUserAbort = inPrevious->fUserAbort;
        outInfo.fCanInterrupt = inPrevious->fCanInterrupt;
        if (inPrevious->fUserAbort != userAbort) {
            outInfo.fUserAbort = userAbort;
            outInfo.fFlags = kRemoteProgress_UserAbort;
        }
        if (inPrevious->fCanInterrupt != canInterrupt) {
            outInfo.fCanInterrupt = canInterrupt;
            outInfo.fFlags |= kRemoteProgress_CanInterrupt;
        }
        // The same innermost session as in the previous record (not merely
        // one that began in the same millisecond): only it can have changed.
        const bool sameCurrent = !inPrevious->fSessionStack.empty() &&
                                 fCurrent.fSessionID == inPrevious->fSessionStack.back().fSessionID;
        // With two sessions before and two now, and the same innermost one, only that session is
        // sent. If the inner one ended and another began, the count is still two but the identity
        // differs, so the whole stack goes. With no session before or now, neither form is sent.
        if (inPrevious->fSessionCount == count && (count == 0 || sameCurrent))
            wholeStack = false;
    }
    // The last argument tells the receiver which session version this indicator mirrors, so a
    // receiver with sessions of its own can check that the record belongs to them.
    outInfo.FromProgressInfo(&fCurrent, wholeStack ? &fSavedSessions : nullptr, count, changes, GetSessionVersion(),
                             fMirroredSessionVersion);
    // FromProgressInfo appends fCurrent to any saved stack it is given, even at count 0, and that
    // leftover must not pass for an open session. The zero count still goes out and makes the
    // receiver close its mirror.
    if (wholeStack && count == 0)
        outInfo.fSessionStack.clear(); // no session open: nothing to mirror
    fLock.Unlock();
    return true;
}

void VProgressIndicator::_PushRemoteStack(const VRemoteProgressSessionInfo& inRemote)
{
    // Pushed in stored order, outermost first, so that the last entry ends up innermost, as on the
    // owner's side.
    for (const VProgressIndicatorInfo& entry : inRemote.fSessionStack)
        _PushSession(entry);
}

void VProgressIndicator::UpdateFromRemoteInfo(const VRemoteProgressSessionInfo& inRemote)
{
    fLock.Lock();
    const uint32_t flags = inRemote.fFlags;
    // A stop request, once received, stays.
    if ((flags & kRemoteProgress_UserAbort) != 0 && fUserAbort.load(std::memory_order_relaxed) == 0)
        fUserAbort.store(inRemote.fUserAbort ? 1 : 0, std::memory_order_relaxed);
    if (flags & kRemoteProgress_CanInterrupt)
        fCanInterrupt.store(inRemote.fCanInterrupt, std::memory_order_relaxed);

    // While no mirror is open, only a record with a whole stack and a nonzero count can open one;
    // a lone current session is ignored, since the sessions around it would be unknown.
    if (!IsRemoteMirrorOpen()) {
        if (inRemote.fSessionCount != 0 && (flags & kRemoteProgress_SessionStack) != 0) {
            fRemoteMirrorOpen.store(1, std::memory_order_relaxed);
            // Taken before the push below raises the count. It marks how many sessions are local:
            // with 1 local and 3 mirrored, closing the mirror ends three and keeps the first.
            fMirrorBase = GetSessionCount();
            fMirroredSessionVersion = inRemote.fSessionVersion;
            if (GetSessionCount() == 0)
                fSessionVersion.store(inRemote.fSessionVersion, std::memory_order_relaxed);
            _TakeRemoteChangesVersion(inRemote.fChangesVersion);
            _PushRemoteStack(inRemote);
        }
    } else if ((flags & kRemoteProgress_SessionCount) != 0 && inRemote.fSessionCount == 0) {
        _CloseRemoteSession();
    } else if (fMirrorBase == 0 || inRemote.fMasterSessionVersion == GetSessionVersion()) {
        if ((flags & kRemoteProgress_Current) != 0) {
            // A record whose version was already applied is skipped, so receiving it twice does no
            // harm to the state.
            if (fRemoteChangesVersion != inRemote.fChangesVersion && !inRemote.fSessionStack.empty()) {
                // Only the announced fields change. The sender's next difference leaves out what
                // this one carried, so records need to be applied in order and without gaps.
                fCurrent.UpdateFromRemoteInfo(inRemote.fSessionStack.back(), inRemote.fCurrentUpdateFlags);
                _TakeRemoteChangesVersion(inRemote.fChangesVersion);
            }
        } else if ((flags & kRemoteProgress_SessionStack) != 0 && fMirroredSessionVersion == inRemote.fSessionVersion) {
            if (fRemoteChangesVersion != inRemote.fChangesVersion && !inRemote.fSessionStack.empty()) {
                fCurrent = inRemote.fSessionStack.back();
                // Mirrored entries lie above the local ones. With a base of 1 and three remote
                // entries, entries 0 and 1 go to saved slots 1 and 2, and entry 2 has gone to
                // fCurrent. Existing slots are overwritten; none are added.
                size_t local = static_cast<size_t>(fMirrorBase);
                for (size_t remote = 0; remote + 1 < inRemote.fSessionStack.size() && local < fSavedSessions.size();
                     ++remote, ++local)
                    fSavedSessions[local] = inRemote.fSessionStack[remote];
                _TakeRemoteChangesVersion(inRemote.fChangesVersion);
            }
        } else if ((flags & kRemoteProgress_SessionStack) != 0) {
            // The owner began another outermost session: mirror it afresh.
            _CleanRemoteSession();
            fSessionVersion.store(inRemote.fSessionVersion, std::memory_order_relaxed);
            fMirroredSessionVersion = inRemote.fSessionVersion;
            _TakeRemoteChangesVersion(inRemote.fChangesVersion);
            _PushRemoteStack(inRemote);
        }
    } else {
        // Reached when the mirror stands on local sessions and the record names another session
        // version than the one current here: it belongs to a different local session, so the
        // mirrored part is dropped.
        _CloseRemoteSession();
    }
    fLock.Unlock();
}

void VProgressIndicator::_TakeRemoteChangesVersion(uint32_t inVersion)
{
    // The local version follows the owner's; the owner's is also kept apart,
    // since progress calls here (a stop test) move the local one and could
    // make it meet the owner's next version by chance, hiding that change.
    fChangesVersion.store(inVersion, std::memory_order_relaxed);
    fRemoteChangesVersion = inVersion;
}

void VProgressIndicator::_CleanRemoteSession()
{
    // Callers already hold fLock here, so it has to be a lock that the same thread can take again.
    fLock.Lock();
    if (IsRemoteMirrorOpen()) {
        // Ends sessions from the innermost outward and stops at the base, so local sessions
        // survive. The loop relies on _EndSession lowering the count. The mirror stays marked
        // open, which lets the caller push a new stack at once.
        while (GetSessionCount() > fMirrorBase)
            _EndSession();
    }
    fLock.Unlock();
}

void VProgressIndicator::_CloseRemoteSession()
{
    fLock.Lock();
    // Must come before the flag is cleared: _CleanRemoteSession does nothing when the mirror is
    // not marked open, and the mirrored sessions would stay on the stack.
    _CleanRemoteSession();
    fRemoteMirrorOpen.store(0, std::memory_order_relaxed);
    fLock.Unlock();
}

} // namespace qurn
