#include "VResourceFile.h"

#include "VArrayScalar.h"
#include "VArrayString.h"
#include "VMemory.h"
#include "VMemoryMgr.h"
#include "VString.h"
#include "VTaskMgr.h"

namespace qurn {

namespace {

// Locks the handle for the scope; null bytes when it cannot.
class StLockedHandle {
public:
    explicit StLockedHandle(OpaqueHandle* inHandle) : fHandle(inHandle)
    {
        if (VMemory::sMemoryMgr != nullptr)
            fBytes = VMemory::sMemoryMgr->LockHandle(fHandle);
    }
    ~StLockedHandle()
    {
        if (fBytes != nullptr)
            VMemory::sMemoryMgr->UnlockHandle(fHandle);
    }
    StLockedHandle(const StLockedHandle&) = delete;
    StLockedHandle& operator=(const StLockedHandle&) = delete;

    const void* Bytes() const { return fBytes; }

private:
    OpaqueHandle* fHandle;
    void* fBytes = nullptr;
};

size_t HandleSize(OpaqueHandle* inHandle)
{
    return VMemory::sMemoryMgr == nullptr ? 0 : VMemory::sMemoryMgr->GetHandleSize(inHandle);
}

// Hands the bytes of a handle to inWrite while it is locked; a handle of
// size 0 writes nothing.
template <class Write>
VError WriteHandleBytes(OpaqueHandle* inHandle, Write inWrite)
{
    const size_t size = HandleSize(inHandle);
    if (size == 0)
        return VE_OK;
    StLockedHandle locked(inHandle);
    if (locked.Bytes() == nullptr)
        return VE_RESOURCE_CANNOT_LOCK_HANDLE;
    return inWrite(locked.Bytes(), static_cast<uint32_t>(size));
}

} // namespace

VError VResourceFile::WriteResourceHandle(const VString& inType, int32_t inID, OpaqueHandle* inHandle,
                                          const VString* inName)
{
    return WriteHandleBytes(inHandle, [&](const void* inData, uint32_t inSize) {
        return WriteResource(inType, inID, inData, inSize, inName);
    });
}

VError VResourceFile::AddResourceHandle(const VString& inType, OpaqueHandle* inHandle, const VString* inName,
                                        int32_t* outID)
{
    if (outID != nullptr)
        *outID = 0;
    return WriteHandleBytes(inHandle, [&](const void* inData, uint32_t inSize) {
        return AddResource(inType, inData, inSize, inName, outID);
    });
}

VError VResourceFile::CopyResourcesInto(VResourceFile& inDestination)
{
    if (!IsValid() || !inDestination.IsValid())
        return VE_RESOURCE_FILE_NOT_OPENED;
    VArrayString types;
    VError first = GetResourceListTypes(types);
    for (int32_t t = types.GetCount(); t >= 1; --t) {
        VString type;
        types.GetString(type, t);
        VArrayLong ids;
        VError status = GetResourceListIDs(type, ids);
        for (int32_t i = ids.GetCount(); i >= 1 && status == VE_OK; --i) {
            const int32_t id = ids.GetLong(i);
            OpaqueHandle* data = GetResource(type, id);
            VString name;
            status = GetResourceName(type, id, name);
            if (status == VE_OK && data == nullptr)
                status = VE_RESOURCE_NOT_FOUND;
            if (status == VE_OK) {
                // An empty resource is copied too: its handle holds no bytes.
                StLockedHandle locked(data);
                const size_t size = HandleSize(data);
                if (size > 0 && locked.Bytes() == nullptr)
                    status = VE_RESOURCE_CANNOT_LOCK_HANDLE;
                else
                    status = inDestination.WriteResource(type, id, locked.Bytes(), static_cast<uint32_t>(size), &name);
            }
            if (data != nullptr)
                VMemory::sMemoryMgr->DisposeHandle(data);
            VTaskMgr::Get()->Yield();
        }
        // The first failure is the answer; later types are still copied.
        if (first == VE_OK)
            first = status;
    }
    return first;
}

// ---------------------------------------------------------------------------

VClassicResourceIterator::VClassicResourceIterator(VResourceFile* inFile, const VString& inType)
    : fFile(inFile), fIDs(new VArrayLong), fType(inType.GetOsType())
{
    if (fFile != nullptr)
        fFile->GetResourceListIDs(inType, *fIDs);
}

VClassicResourceIterator::~VClassicResourceIterator()
{
    delete fIDs;
}

OpaqueHandle* VClassicResourceIterator::MoveTo(int32_t inPos)
{
    if (inPos < 1 || inPos > fIDs->GetCount()) {
        // Off either end: before the first, or after the last.
        fPos = inPos < 1 ? 0 : fIDs->GetCount() + 1;
        return nullptr;
    }
    fPos = inPos;
    return fFile->GetResource(VOsTypeString(fType), fIDs->GetLong(fPos));
}

OpaqueHandle* VClassicResourceIterator::Next()
{
    return MoveTo(fPos + 1);
}

OpaqueHandle* VClassicResourceIterator::Previous()
{
    return MoveTo(fPos - 1);
}

OpaqueHandle* VClassicResourceIterator::Current()
{
    if (fPos < 1 || fPos > fIDs->GetCount())
        return nullptr;
    return MoveTo(fPos);
}

OpaqueHandle* VClassicResourceIterator::First()
{
    return MoveTo(1);
}

OpaqueHandle* VClassicResourceIterator::Last()
{
    return MoveTo(fIDs->GetCount());
}

bool VClassicResourceIterator::SetPos(int32_t inPos)
{
    if (inPos < 1 || inPos > fIDs->GetCount())
        return false;
    fPos = inPos;
    return true;
}

int32_t VClassicResourceIterator::GetCurrentResourceID() const
{
    return fPos >= 1 && fPos <= fIDs->GetCount() ? fIDs->GetLong(fPos) : 0;
}

void VClassicResourceIterator::GetCurrentResourceName(VString& outName) const
{
    outName.Clear();
    if (fPos >= 1 && fPos <= fIDs->GetCount())
        fFile->GetResourceName(VOsTypeString(fType), fIDs->GetLong(fPos), outName);
}

} // namespace qurn
