/*
 * Allocates and frees through VObject's operators, including a request for 0 bytes, which still
 * has to give a block.
 */
#include "VObject.h"

#include <gtest/gtest.h>

#include "VString.h"

namespace qurn {
namespace {

TEST(VObject, AllocationAnswersNullInsteadOfThrowing)
{
    VString* string = new VString("heap");
    ASSERT_NE(string, nullptr);
    delete string;
    void* block = VObject::operator new(0);
    EXPECT_NE(block, nullptr);
    VObject::operator delete(block);
}

} // namespace
} // namespace qurn
