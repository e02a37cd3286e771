#include "VErrorBase.h"

namespace qurn {

void _ThrowError(VError, const VString*, const VString*, const VString*) {}

VError _ThrowNativeError(int32_t native)
{
    // errno values are kept under the 'POSX' component.
    return native == 0 ? VE_OK : MakeVError(kComponentPosix, native);
}

} // namespace qurn
