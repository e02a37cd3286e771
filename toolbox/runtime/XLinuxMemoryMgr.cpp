/*
 * Keeps each relocatable block as two allocations, a small record that stays put and the bytes it
 * points to, so a resize replaces only the pointer inside the record. Callers hold the record's
 * address as a char**, and RecordOf turns it back. NewHandle, DisposeHandle, GetHandleSize and
 * SetHandleSize leave their result in a per-thread error that MemError reads.
 */
#include "XLinuxMemoryMgr.h"

#include <cstdlib>
#include <new>

namespace qurn {

namespace {

// The master pointer comes first, so the handle is the record's address.
struct TrueHandleRecord {
    char* fData = nullptr;
    size_t fSize = 0;
};

thread_local int32_t tMemError = 0;

TrueHandleRecord* RecordOf(char** inHandle) { return reinterpret_cast<TrueHandleRecord*>(inHandle); }

} // namespace

int32_t XLinuxMemoryMgr::MemError() { return tMemError; }

char** XLinuxMemoryMgr::NewHandle(size_t inSize)
{
    auto* record = static_cast<TrueHandleRecord*>(std::malloc(sizeof(TrueHandleRecord)));
    char* data = inSize == 0 ? nullptr : static_cast<char*>(std::malloc(inSize));
    // Null data is a failure only for a non-zero size; free accepts null, so whichever half was
    // obtained is released.
    if (record == nullptr || (inSize != 0 && data == nullptr)) {
        std::free(record);
        std::free(data);
        tMemError = kMemFullErr;
        return nullptr;
    }
    new (record) TrueHandleRecord{data, inSize};
    tMemError = 0;
    return &record->fData;
}

void XLinuxMemoryMgr::DisposeHandle(char** inHandle)
{
    tMemError = 0;
    if (inHandle == nullptr)
        return;
    TrueHandleRecord* record = RecordOf(inHandle);
    std::free(record->fData);
    std::free(record);
}

size_t XLinuxMemoryMgr::GetHandleSize(char** inHandle)
{
    tMemError = 0;
    return inHandle == nullptr ? 0 : RecordOf(inHandle)->fSize;
}

void XLinuxMemoryMgr::SetHandleSize(char** inHandle, size_t inSize)
{
    if (inHandle == nullptr) {
        tMemError = kMemFullErr;
        return;
    }
    TrueHandleRecord* record = RecordOf(inHandle);
    // Handled apart because realloc to size 0 may return null, which would look like a failure
    // below. Growing again works, since realloc of null allocates.
    if (inSize == 0) {
        std::free(record->fData);
        record->fData = nullptr;
    } else {
        char* moved = static_cast<char*>(std::realloc(record->fData, inSize));
        // A failed realloc leaves the old bytes allocated, so fData and fSize must stay as they
        // are.
        if (moved == nullptr) {
            tMemError = kMemFullErr;
            return;
        }
        record->fData = moved;
    }
    record->fSize = inSize;
    tMemError = 0;
}

size_t XLinuxMemoryMgr::GetFreeMemory() { return 20971520; }

} // namespace qurn
