/*
 * Keeps an array of owned picture values in a vector of pointers, where null marks a missing
 * entry. SetCount and DeleteAllElements do the shrinking: both delete entries before dropping them
 * and keep fCount equal to the vector's size. Copy, FromValue and CloneValue work through Clone,
 * whose result is kept only if IsVValueSingle accepts it. Reading a stream replaces the whole
 * content, growing the list as entries arrive.
 */
#include "VArrayImage.h"

#include <new>

#include "VStream.h"

namespace qurn {

VArrayImage::VArrayImage(int32_t inCount) : VArrayValue(0)
{
    SetCount(inCount);
}

VArrayImage::~VArrayImage()
{
    DeleteAllElements();
}

void VArrayImage::DeleteAllElements()
{
    for (VValueSingle* entry : fEntries)
        delete entry;
    fEntries.clear();
    fCount = 0;
}

bool VArrayImage::SetCount(int32_t inCount)
{
    const size_t count = static_cast<size_t>(inCount < 0 ? 0 : inCount);
    // The vector holds raw pointers, so dropped entries must be deleted before resize forgets
    // them: going from 5 to 3 deletes indexes 3 and 4. When growing, the loop does not run, so a
    // failed resize leaves list and count unchanged.
    for (size_t i = count; i < fEntries.size(); ++i) {
        delete fEntries[i];
        fEntries[i] = nullptr;
    }
    try {
        fEntries.resize(count, nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
    fCount = static_cast<int32_t>(count);
    return true;
}

bool VArrayImage::Insert(int32_t, int32_t inCount)
{
    // Widened to 64 bits because a 32-bit sum could overflow before the check, as 2147483647 + 1
    // would.
    if (inCount < 0 || static_cast<int64_t>(fCount) + inCount > INT32_MAX)
        return false;
    return SetCount(fCount + inCount);
}

void VArrayImage::Delete(int32_t, int32_t) {}

bool VArrayImage::Copy(const VArrayValue& inOther)
{
    if (&inOther == this)
        return true;
    // Emptied before the kind check, so a source of another kind leaves this array empty; the
    // self-check above keeps an array from deleting its own source.
    DeleteAllElements();
    const auto* other = dynamic_cast<const VArrayImage*>(&inOther);
    if (other == nullptr || !SetCount(other->fCount))
        return false;
    for (int32_t i = 0; i < fCount; ++i) {
        const VValueSingle* entry = other->fEntries[i];
        if (entry == nullptr)
            continue;
        VValue* copy = entry->Clone();
        fEntries[i] = copy != nullptr ? copy->IsVValueSingle() : nullptr;
        // All or nothing: one failed clone discards those already made. The list does not own copy
        // at this point, so it is deleted separately.
        if (fEntries[i] == nullptr) {
            delete copy;
            DeleteAllElements();
            return false;
        }
    }
    return true;
}

VValueSingle* VArrayImage::GetEntry(int32_t inPosition) const
{
    return ValidIndex(inPosition) ? fEntries[inPosition - 1] : nullptr;
}

int32_t VArrayImage::Find(const VValueSingle&, int32_t, bool, CompareMethod) const
{
    return 0;
}

void VArrayImage::Sort(int32_t, int32_t, uint8_t) {}

void VArrayImage::FromValue(const VValueSingle& inValue, int32_t inPosition)
{
    const VValueInfo* info = inValue.GetValueInfo();
    if (!ValidIndex(inPosition) || info == nullptr || info->GetKind() != VK_IMAGE)
        return;
    // Cloned before the old entry is deleted, so a failed clone keeps that entry and inValue may
    // even be the entry itself.
    VValue* copy = inValue.Clone();
    VValueSingle* single = copy != nullptr ? copy->IsVValueSingle() : nullptr;
    if (single == nullptr) {
        delete copy;
        return;
    }
    delete fEntries[inPosition - 1];
    fEntries[inPosition - 1] = single;
}

void VArrayImage::GetValue(VValueSingle& outValue, int32_t inPosition) const
{
    const VValueSingle* entry = GetEntry(inPosition);
    if (entry == nullptr)
        return;
    if (!outValue.FromValueSameKind(entry)) {
        outValue.SetNull(entry->IsNull());
        outValue.SetDirty(entry->IsDirty());
    }
}

VValueSingle* VArrayImage::CloneValue(int32_t inPosition) const
{
    const VValueSingle* entry = GetEntry(inPosition);
    if (entry == nullptr)
        return nullptr;
    VValue* copy = entry->Clone();
    VValueSingle* single = copy != nullptr ? copy->IsVValueSingle() : nullptr;
    if (single == nullptr)
        delete copy;
    return single;
}

VError VArrayImage::WriteToStream(VStream* inStream, int32_t) const
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    if (inStream->Put(fCount) != VE_OK)
        return inStream->GetLastError();
    for (const VValueSingle* entry : fEntries) {
        VError err = entry != nullptr ? entry->WriteToStream(inStream) : inStream->Put(int32_t{0});
        if (err != VE_OK)
            return err;
    }
    return inStream->GetLastError();
}

VError VArrayImage::ReadFromStream(VStream* inStream, int32_t)
{
    DeleteAllElements();
    int32_t count = 0;
    VError err = ReadStreamCount(inStream, sizeof(int32_t), count);
    if (err != VE_OK || count == 0)
        return err;
    const VValueInfo* info = VValue::ValueInfoFromValueKind(VK_IMAGE);
    if (info == nullptr)
        return VE_UNIMPLEMENTED;
    int32_t have = 0;
    while (have < count) {
        if (have == fCount && !SetCount(have + ReadStep(inStream, have, count)))
            return VE_MEMORY_FULL;
        VValue* made = info->Generate();
        VValueSingle* entry = made != nullptr ? made->IsVValueSingle() : nullptr;
        if (entry == nullptr) {
            delete made;
            SetCount(have);
            return VE_MEMORY_FULL;
        }
        // Stored before it is read, so SetCount(have) deletes a half-read entry too: a failure at
        // index 2 leaves indexes 0 and 1.
        fEntries[have] = entry;
        err = entry->ReadFromStream(inStream);
        if (err != VE_OK) {
            SetCount(have);
            return err;
        }
        ++have;
    }
    return inStream->GetLastError();
}

} // namespace qurn
