// ProgressTestSupport_p.h - helpers of the progress tests.
#pragma once

#include <string>

#include "VProgressIndicator.h"
#include "VRefPtr.h"
#include "VString.h"

namespace qurn::progresstest {

// The text's units as bytes (the tests use ASCII only).
inline std::string Text(const VString& inText)
{
    std::string out;
    for (int32_t i = 0; i < inText.GetLength(); ++i)
        out.push_back(static_cast<char>(inText.GetCPointer()[i]));
    return out;
}

// A new indicator held by the test.
inline VRefPtr<VProgressIndicator> MakeIndicator() { return VRefPtr<VProgressIndicator>::Adopt(new VProgressIndicator); }

} // namespace qurn::progresstest
