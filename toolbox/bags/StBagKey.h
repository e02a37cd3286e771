// StBagKey.h - constant bag keys with the value type of their attribute.
//
// A key is a constant name (see StPackedDictionaryKey) with a value type T
// and the value class V that stores it in a bag. Set replaces or appends the
// attribute; Get copies it into a V (converting kinds) and answers false when
// it is absent; Remove drops it. A key with a default answers the default for
// an absent attribute, and setting the default removes the attribute.
#pragma once

#include <type_traits>
#include <vector>

#include "StPackedDictionaryKey.h"
#include "VValueBag.h"

namespace qurn {

namespace bagkey {

template <class T, class V>
V MakeValue(const T& inValue)
{
    if constexpr (std::is_same_v<T, bool>) {
        V value;
        value.FromBoolean(inValue);
        return value;
    } else if constexpr (std::is_integral_v<T>) {
        V value;
        if constexpr (sizeof(T) > 4 || std::is_same_v<T, uint32_t>)
            value.FromLong8(static_cast<int64_t>(inValue));
        else
            value.FromLong(static_cast<int32_t>(inValue));
        return value;
    } else {
        return V(inValue);
    }
}

template <class T, class V>
void TakeValue(const V& inValue, T& outValue)
{
    if constexpr (std::is_same_v<T, bool>)
        outValue = inValue.GetBoolean();
    else if constexpr (std::is_integral_v<T>)
        outValue = static_cast<T>(inValue.GetLong8());
    else
        outValue.FromValue(inValue);
}

template <class T>
bool Equal(const T& inA, const T& inB)
{
    if constexpr (std::is_arithmetic_v<T>)
        return inA == inB;
    else
        return inA.EqualTo(inB, true);
}

} // namespace bagkey

template <class T, class V>
class StBagKeyNoDefault : public StPackedDictionaryKey {
public:
    explicit StBagKeyNoDefault(const char* inConstantName) : StPackedDictionaryKey(inConstantName) {}

    void Set(VValueBag& ioBag, const T& inValue) const
    {
        ioBag.SetAttribute(*this, bagkey::MakeValue<T, V>(inValue));
    }
    bool Get(const VValueBag& inBag, T& outValue) const
        requires(!std::is_pointer_v<T>)
    {
        V value;
        if (!inBag.GetAttribute(*this, value))
            return false;
        bagkey::TakeValue(value, outValue);
        return true;
    }
    bool HasAttribute(const VValueBag& inBag) const { return inBag.GetAttributes().GetValue(*this) != nullptr; }
    void Remove(VValueBag& ioBag) const { ioBag.RemoveAttribute(*this); }
};

template <class T, class V>
class StBagKeyWithDefault : public StPackedDictionaryKey {
public:
    StBagKeyWithDefault(const char* inConstantName, const T& inDefault)
        : StPackedDictionaryKey(inConstantName), fDefault(inDefault)
    {
    }

    const T& GetDefault() const { return fDefault; }

    // Setting the default removes the attribute.
    void Set(VValueBag& ioBag, const T& inValue) const
    {
        if (bagkey::Equal(inValue, fDefault))
            ioBag.RemoveAttribute(*this);
        else
            ioBag.SetAttribute(*this, bagkey::MakeValue<T, V>(inValue));
    }
    // The attribute, or the default when it is absent.
    T Get(const VValueBag& inBag) const
    {
        V value;
        if (!inBag.GetAttribute(*this, value))
            return fDefault;
        T result = fDefault;
        bagkey::TakeValue(value, result);
        return result;
    }
    void Remove(VValueBag& ioBag) const { ioBag.RemoveAttribute(*this); }

private:
    std::vector<StPackedDictionaryKey> fKeys; // further names; no key of the system has any
    T fDefault;
};

} // namespace qurn
