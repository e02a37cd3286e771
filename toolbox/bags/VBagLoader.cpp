/*
 * Gives each loaded object its identifier and, when regenerating, remembers old and new
 * identifiers as pairs in fMap. GetUUID fills that map bag by bag and ResolveUUID only reads it,
 * so a bag must pass through GetUUID before references to its identifier can be translated.
 * Without regeneration the map stays empty.
 */
#include "VBagLoader.h"

#include <cstring>
#include <new>

#include "VValueBag.h"

namespace qurn {

const StBagKeyWithDefault<VUUID, VUUID>& BagLoaderKeys::uuid()
{
    static const StBagKeyWithDefault<VUUID, VUUID> sKey("uuid", VUUID());
    return sKey;
}

VBagLoader::VBagLoader(bool inRegenerateUUID, bool inWithCheck)
    : fRegenerateUUID(inRegenerateUUID), fWithCheck(inWithCheck)
{
    (void)fOptionA;
    (void)fOptionB;
    (void)fOptionC;
}

VBagLoader::Bytes VBagLoader::BytesOf(const VUUID& inUUID)
{
    Bytes bytes;
    std::memcpy(bytes.data(), inUUID.GetBuffer().fBytes, bytes.size());
    return bytes;
}

bool VBagLoader::GetUUID(const VValueBag& inBag, VUUID& outUUID)
{
    if (!fRegenerateUUID) {
        if (inBag.GetAttribute(BagLoaderKeys::uuid(), outUUID))
            return true;
        outUUID.Clear();
        outUUID.Regenerate();
        return false;
    }
    VUUID old;
    if (!inBag.GetAttribute(BagLoaderKeys::uuid(), old)) {
        outUUID.Regenerate();
        return false;
    }
    const Bytes oldBytes = BytesOf(old);
    // All-zero bytes get a fresh identifier at each call and are not entered in fMap, so two such
    // bags receive different identifiers and ResolveUUID finds no translation for this value.
    if (oldBytes == Bytes{}) {
        outUUID.Regenerate();
        return true;
    }
    const auto found = fMap.find(oldBytes);
    if (found != fMap.end()) {
        VUUIDBuffer buffer;
        std::memcpy(buffer.fBytes, found->second.data(), 16);
        outUUID.FromBuffer(buffer);
        return true;
    }
    outUUID.Regenerate();
    try {
        fMap.emplace(oldBytes, BytesOf(outUUID));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool VBagLoader::ResolveUUID(VUUID& ioUUID) const
{
    if (!fRegenerateUUID)
        return true;
    const auto found = fMap.find(BytesOf(ioUUID));
    if (found == fMap.end())
        return false;
    VUUIDBuffer buffer;
    std::memcpy(buffer.fBytes, found->second.data(), 16);
    ioUUID.FromBuffer(buffer);
    return true;
}

} // namespace qurn
