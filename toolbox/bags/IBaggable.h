// IBaggable.h - objects that save themselves into value bags and load back.
#pragma once

#include "VError.h"

namespace qurn {

class VBagLoader;
class VString;
class VValueBag;

class IBaggable {
public:
    virtual ~IBaggable() = default;
    // Loads with a loader and a caller's context; by default LoadFromBag.
    virtual VError LoadFromBagWithLoader(const VValueBag& inBag, VBagLoader* /*inLoader*/, void* /*inContext*/ = nullptr)
    {
        return LoadFromBag(inBag);
    }
    virtual VError LoadFromBag(const VValueBag& /*inBag*/) { return VE_OK; }
    // Fills the bag and names the element under which it is to be stored.
    virtual VError SaveToBag(VValueBag& ioBag, VString& outKindName) const = 0;
};

} // namespace qurn
