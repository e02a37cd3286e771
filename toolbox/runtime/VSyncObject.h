// VSyncObject.h - common root of the toolbox's synchronisation objects.
#pragma once

namespace qurn {

class VSyncObject {
};

} // namespace qurn
