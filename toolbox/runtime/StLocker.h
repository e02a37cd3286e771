// StLocker.h - holds a critical section for the life of a scope.
//
// Locks the section at construction and unlocks it at destruction; a null
// section makes the scope do nothing.
#pragma once

#include "VCriticalSection.h"

namespace qurn {

class StLocker {
public:
    explicit StLocker(VCriticalSection& ioSection) : fSection(&ioSection) { fSection->Lock(); }
    explicit StLocker(VCriticalSection* ioSection) : fSection(ioSection)
    {
        if (fSection != nullptr)
            fSection->Lock();
    }
    ~StLocker()
    {
        if (fSection != nullptr)
            fSection->Unlock();
    }

    StLocker(const StLocker&) = delete;
    StLocker& operator=(const StLocker&) = delete;

private:
    VCriticalSection* fSection;
};

} // namespace qurn
