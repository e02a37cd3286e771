#include "VMemStats.h"

#include <gtest/gtest.h>

using namespace qurn;

TEST(VMemStats, ClearKeepsMapsAndDumpTextListsTheMaps)
{
    VMemStats stats;
    stats.fUsedMem = 4096;
    stats.fFreeMem = 1024;
    stats.fBiggestFreeBlock = 512;
    stats.fNbObjects = 3;
    stats.fObjectsByClass["VString"] = {2, 64};
    stats.fObjectsByClass["VBlob"] = {1, 32};
    stats.fBlocksByTag['str '] = {5, 160};
    stats.fBlocksByTag['memb'] = {1, 1024};

    EXPECT_EQ(stats.GetDumpText(),
              "Used Mem = 4096\n"
              "Free Mem = 1024\n"
              "Biggest Free Block = 512\n"
              "\n\n"
              "Nb Objects = 3\n"
              "VBlob : 1   ,  mem = 32\n"
              "VString : 2   ,  mem = 64\n"
              "\nBlocks by Tags\n\n"
              "memb : 1   ,  mem = 1024\n"
              "str  : 5   ,  mem = 160\n");

    stats.Clear();
    EXPECT_EQ(stats.fUsedMem, 0u);
    EXPECT_EQ(stats.fNbObjects, 0u);
    EXPECT_EQ(stats.fBlocksByTag.size(), 2u);
    stats.Dump();
}
