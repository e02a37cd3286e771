// StErrorContextInstaller.h - opens an error context for the life of a scope.
//
// The scope's errors are recorded in the installed context; the code of the
// scope reads them through GetContext (as a rule its last error code). When
// the scope ends, a keeping context passes its errors to the enclosing one and
// a non-keeping context drops them. Works on every thread: a thread of the
// host has an error stack of its own like any task. Installers must close in
// the reverse order of their opening, which scoping gives.
//
//     StErrorContextInstaller scope(true, false);       // errors pass on
//     StErrorContextInstaller quiet(false, true);       // errors dropped, unreported
//     StErrorContextInstaller eof({VE_STREAM_EOF});     // end of file is expected
#pragma once

#include "VError.h"

#include <initializer_list>

namespace qurn {

class VErrorContext;
class VErrorTaskContext;

class StErrorContextInstaller {
public:
    explicit StErrorContextInstaller(bool inKeep = true, bool inSilent = false);
    // A keeping, non-silent context that expects these codes: an error with one
    // of them is not recorded and not reported; the scope's other errors are.
    explicit StErrorContextInstaller(std::initializer_list<VError> inFilteredErrors);
    // Refuses brace-initialised flags, which would otherwise read as codes.
    StErrorContextInstaller(std::initializer_list<bool>) = delete;
    ~StErrorContextInstaller();

    StErrorContextInstaller(const StErrorContextInstaller&) = delete;
    StErrorContextInstaller& operator=(const StErrorContextInstaller&) = delete;

    // The installed context, not retained; null only when no memory could be had.
    VErrorContext* GetContext() const { return fContext; }
    // The code of the newest error of the scope; 0 when none.
    VError GetLastError() const;
    bool IsSilent() const { return fSilent; }

private:
    void _Init(bool inKeep, bool inSilent);

    VErrorTaskContext* fTaskContext = nullptr;
    VErrorContext* fContext = nullptr;
    bool fSilent = false;
};

} // namespace qurn
