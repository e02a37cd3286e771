/*
 * Turns memory statistics into plain text. The counters and maps are public and are filled from
 * outside, for example by VPageAllocationImpl::GetStats; the code here resets the counters and
 * reads the figures. GetDumpText builds the report, and DumpToStream sends the same text on as a
 * VString. The object takes no lock, so the maps must not change while a dump walks them.
 */
#include "VMemStats.h"

#include "VErrorBase.h"
#include "VStream.h"
#include "VString.h"
#include "VStringUTF8_p.h"

namespace qurn {

// Entries in the maps survive, so statistics gathered afterwards add to the sums already there.
void VMemStats::Clear()
{
    fFreeMem = 0;
    fUsedMem = 0;
    fNbPagesSmallBlocks = 0;
    fNbObjects = 0;
    fNbSmallBlocks = 0;
    fNbFreeSmallBlocks = 0;
    fNbUsedSmallBlocks = 0;
    fNbBigBlocks = 0;
    fNbFreeBigBlocks = 0;
    fNbUsedBigBlocks = 0;
    fBiggestBlock = 0;
    fBiggestFreeBlock = 0;
}

namespace {

void AppendLine(std::string& text, const std::string& name, const VMemStats::CountAndSize& entry)
{
    text += name;
    text += " : ";
    text += std::to_string(entry.fCount);
    text += "   ,  mem = ";
    text += std::to_string(entry.fSize);
    text += '\n';
}

// Spells the tag's four bytes as characters, highest byte first: 0x61626364 gives abcd. A zero
// byte stays in the name as a character.
std::string TagName(int32_t tag)
{
    uint32_t bits = static_cast<uint32_t>(tag);
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8)
        name += static_cast<char>((bits >> shift) & 0xff);
    return name;
}

} // namespace

std::string VMemStats::GetDumpText() const
{
    std::string text;
    text += "Used Mem = " + std::to_string(fUsedMem) + "\n";
    text += "Free Mem = " + std::to_string(fFreeMem) + "\n";
    text += "Biggest Free Block = " + std::to_string(fBiggestFreeBlock) + "\n";
    text += "\n\n";
    text += "Nb Objects = " + std::to_string(fNbObjects) + "\n";
    for (const auto& [name, entry] : fObjectsByClass)
        AppendLine(text, name, entry);
    text += "\nBlocks by Tags\n\n";
    for (const auto& [tag, entry] : fBlocksByTag)
        AppendLine(text, TagName(tag), entry);
    return text;
}

VError VMemStats::DumpToStream(VStream* ioStream) const
{
    if (ioStream == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    const std::string text = GetDumpText();
    VString unicode;
    AppendUTF8Bytes(unicode, text.data(), text.size());
    return ioStream->PutText(unicode);
}

void VMemStats::Dump() const
{
    (void)GetDumpText();
}

void VMemStats::DumpMemBlockInfo(const std::pair<const size_t, UsedAndFree>& blocks) const
{
    std::string text = std::to_string(blocks.first) + " : used " + std::to_string(blocks.second.fUsed) +
                       ", free " + std::to_string(blocks.second.fFree);
    (void)text;
}

} // namespace qurn
