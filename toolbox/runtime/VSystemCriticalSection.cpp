#include "VSystemCriticalSection.h"

namespace qurn {

VSystemCriticalSection::VSystemCriticalSection()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, and error-checking for an unlock by a thread that does not hold it.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&fMutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

VSystemCriticalSection::~VSystemCriticalSection() { pthread_mutex_destroy(&fMutex); }

bool VSystemCriticalSection::Lock() { return pthread_mutex_lock(&fMutex) == 0; }

bool VSystemCriticalSection::TryToLock() { return pthread_mutex_trylock(&fMutex) == 0; }

bool VSystemCriticalSection::Unlock() { return pthread_mutex_unlock(&fMutex) == 0; }

} // namespace qurn
