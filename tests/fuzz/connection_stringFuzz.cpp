// Connection strings from applications: the keys' values as connecting
// gathers them, the check for a brace that never closes, the numbers read
// from them, and the completed connection string handed back. A value
// written back with AppendConnectionStringPair must read back as itself,
// whatever it holds: nothing in a value may add or change a key.
#include "FuzzSupport.h"

#include "ConnectionKeys.h"
#include "StringUtils.h"
#include "VString.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 14)
        return 0;
    qurn::VString text;
    text.FromBlock(inData, static_cast<uint32_t>(inSize), qurn::VTC_UTF_8);

    qurn::VString unclosed;
    StringUtils::FindUnclosedBrace(text, unclosed);

    CConnectionKeys keys;
    qurn::VString rebuilt;
    for (int32_t key = 0; key < kConnectionKeyCount; ++key) {
        qurn::VString value;
        if (!StringUtils::GetValueFromKey(qurn::VString(gKey[key]), text, value))
            continue;
        keys.Set(key, value);
        StringUtils::AppendConnectionStringPair(rebuilt, gKey[key], value);
        int64_t number = 0;
        ParseConnectionNumber(value, 0, INT32_MAX, number);
    }
    for (int32_t key = 0; key < kConnectionKeyCount; ++key) {
        if (!keys.Has(key))
            continue;
        qurn::VString again;
        qurn_fuzz::Check(StringUtils::GetValueFromKey(qurn::VString(gKey[key]), rebuilt, again),
                         "a key written back is not found");
        qurn_fuzz::Check(again.EqualToStringRaw(keys.Get(key)), "a value written back reads as another");
    }
    qurn::VString unclosedAgain;
    qurn_fuzz::Check(!StringUtils::FindUnclosedBrace(rebuilt, unclosedAgain), "a value written back opens a brace");

    qurn::VString completed;
    keys.BuildCompletedString(completed);
    for (int64_t capacity : {0, 10, 199, 200, 4096}) {
        qurn::VString out;
        keys.BuildOutputString(capacity, out);
    }
    std::free(StringUtils::CreateValueStringFromKey(L"PWD", text));
    return 0;
}
