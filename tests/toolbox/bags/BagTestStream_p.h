// BagTestStream_p.h - a stream over a byte vector for the bag tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "VStream.h"

namespace qurn {

class BagTestStream : public VStream {
public:
    std::vector<uint8_t> fBytes;

protected:
    VError DoPutData(const void* inBuffer, uint32_t inCount) override
    {
        const size_t pos = static_cast<size_t>(GetPos());
        if (fBytes.size() < pos + inCount)
            fBytes.resize(pos + inCount);
        std::memcpy(fBytes.data() + pos, inBuffer, inCount);
        return VE_OK;
    }
    VError DoGetData(void* outBuffer, uint32_t& ioCount) override
    {
        const size_t pos = static_cast<size_t>(GetPos());
        const size_t left = pos < fBytes.size() ? fBytes.size() - pos : 0;
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(left, ioCount));
        if (n > 0)
            std::memcpy(outBuffer, fBytes.data() + pos, n);
        const bool short_ = n < ioCount;
        ioCount = n;
        return short_ ? VE_STREAM_EOF : VE_OK;
    }
    int64_t DoGetSize() override { return static_cast<int64_t>(fBytes.size()); }
    VError DoSetSize(int64_t inSize) override
    {
        fBytes.resize(static_cast<size_t>(inSize));
        return VE_OK;
    }
    VError DoSetPos(int64_t) override { return VE_OK; }
};

} // namespace qurn
