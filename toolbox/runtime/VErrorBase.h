// VErrorBase.h - raising toolbox errors into the current task.
//
// Every failing toolbox function returns its VError and records it through
// these functions. Until the error contexts exist, recording keeps nothing;
// callers must rely on the returned codes.
#pragma once

#include "VError.h"

namespace qurn {

class VString;

// Records an error with up to three text parameters ("p1", "p2", "p3").
void _ThrowError(VError code, const VString* p1 = nullptr, const VString* p2 = nullptr,
                 const VString* p3 = nullptr);

// Records an error for a native (errno) code and returns the toolbox code it maps to.
VError _ThrowNativeError(int32_t native);

// Records the code and returns it, for `return vThrowError(code);`.
inline VError vThrowError(VError code)
{
    _ThrowError(code);
    return code;
}

} // namespace qurn
