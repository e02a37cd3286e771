// VBagLoader.h - options and the identifier map of one pass loading objects from bags.
//
// With regeneration every identifier read from the bags' "uuid" attribute is
// replaced by a new one, the same new one for every bag naming the same old
// identifier, and references between the loaded objects are translated with
// ResolveUUID. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "StBagKey.h"
#include "VObject.h"
#include "VUUID.h"

namespace qurn {

namespace BagLoaderKeys {
// "uuid", with the null identifier as default.
const StBagKeyWithDefault<VUUID, VUUID>& uuid();
} // namespace BagLoaderKeys

class VBagLoader : public VObject {
public:
    explicit VBagLoader(bool inRegenerateUUID = false, bool inWithCheck = false);
    ~VBagLoader() override = default;

    bool IsRegenerateUUID() const { return fRegenerateUUID; }
    bool IsWithCheck() const { return fWithCheck; }

    // The identifier of the object the bag describes: true when it came from
    // the bag (or was mapped from the bag's under regeneration), false when
    // it is a new random one because the bag has none.
    bool GetUUID(const VValueBag& inBag, VUUID& outUUID);
    // Translates an identifier met by GetUUID; without regeneration it stays
    // and the answer is true; an unknown one stays and the answer is false.
    bool ResolveUUID(VUUID& ioUUID) const;

private:
    using Bytes = std::array<uint8_t, 16>;
    static Bytes BytesOf(const VUUID& inUUID);

    bool fRegenerateUUID;
    bool fWithCheck;
    bool fOptionA = true;
    bool fOptionB = true;
    bool fOptionC = false;
    std::map<Bytes, Bytes> fMap;
};

} // namespace qurn
