// JSONTestCounts_p.h - a fixture that checks the JSON containers a test made are all freed.
#pragma once

#include <gtest/gtest.h>

#include "VJSONObject.h"

namespace qurn {

class JSONLiveCountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fObjects = VJSONObject::sCount;
        fArrays = VJSONArray::sCount;
    }
    void TearDown() override
    {
        EXPECT_EQ(VJSONObject::sCount, fObjects);
        EXPECT_EQ(VJSONArray::sCount, fArrays);
    }
    int32_t LiveObjects() const { return VJSONObject::sCount - fObjects; }
    int32_t LiveArrays() const { return VJSONArray::sCount - fArrays; }

    int32_t fObjects = 0;
    int32_t fArrays = 0;
};

} // namespace qurn
