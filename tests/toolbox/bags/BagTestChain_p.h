// BagTestChain_p.h - bags nested one in another, built in code, for the bag tests.
#pragma once

#include "VValueBag.h"

namespace qurn {

// A bag holding inLevels bags nested one in another under "c" (the deepest
// at depth inLevels); the caller releases it.
inline VValueBag* MakeChain(int inLevels)
{
    VValueBag* root = new VValueBag();
    VValueBag* at = root;
    for (int i = 0; i < inLevels; ++i) {
        VValueBag* child = new VValueBag();
        at->AddElement(StPackedDictionaryKey("c"), child);
        child->Release();
        at = child;
    }
    return root;
}

} // namespace qurn
