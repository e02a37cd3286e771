#include "VSystemCriticalSection.h"

namespace qurn {

VSystemCriticalSection::VSystemCriticalSection()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&fMutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

VSystemCriticalSection::~VSystemCriticalSection() { pthread_mutex_destroy(&fMutex); }

bool VSystemCriticalSection::Lock() { return Took(pthread_mutex_lock(&fMutex) == 0); }

bool VSystemCriticalSection::TryToLock() { return Took(pthread_mutex_trylock(&fMutex) == 0); }

bool VSystemCriticalSection::Unlock()
{
    // Only the holder sets the owner to itself, so no other thread sees itself
    // there: a thread that does not hold the lock never reaches the mutex.
    if (fOwner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    if (--fDepth == 0)
        fOwner.store(std::thread::id(), std::memory_order_relaxed);
    return pthread_mutex_unlock(&fMutex) == 0;
}

bool VSystemCriticalSection::Took(bool inLocked)
{
    if (inLocked) {
        fOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        ++fDepth;
    }
    return inLocked;
}

} // namespace qurn
