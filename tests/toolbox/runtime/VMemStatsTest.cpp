/*
 * Fills a statistics record by hand and checks the text made from it, first as a string and then
 * through a stream. It also checks that clearing resets the totals but keeps the per-tag entries.
 */
#include "VMemStats.h"

#include "VErrorBase.h"
#include "VPtrStream.h"

#include <gtest/gtest.h>

#include <string>

using namespace qurn;

TEST(VMemStats, ClearKeepsMapsAndDumpTextListsTheMaps)
{
    VMemStats stats;
    stats.fUsedMem = 4096;
    stats.fFreeMem = 1024;
    stats.fBiggestFreeBlock = 512;
    stats.fNbObjects = 3;
    // Each entry holds a count and then a byte total. The expected text is in key order, so VBlob
    // precedes VString despite being added later.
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

    // The same text into a stream, in its character set; a null stream is refused.
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // Character set and line ending are fixed before dumping, so that the stream's bytes can match
    // the string exactly.
    stream.SetCharSet(VTC_UTF_8);
    stream.SetCarriageReturnMode(eCRM_LF);
    EXPECT_EQ(stats.DumpToStream(&stream), VE_OK);
    stream.CloseWriting();
    EXPECT_EQ(std::string(static_cast<const char*>(stream.GetDataPtr()), stream.GetDataSize()), stats.GetDumpText());
    EXPECT_EQ(stats.DumpToStream(nullptr), VE_INVALID_PARAMETER);

    stats.Clear();
    EXPECT_EQ(stats.fUsedMem, 0u);
    EXPECT_EQ(stats.fNbObjects, 0u);
    EXPECT_EQ(stats.fBlocksByTag.size(), 2u);
    stats.Dump();
}
