/*
 * Reads, searches and compares an array of owned strings, where a null pointer stands for a
 * missing entry, and splits tab-separated stream lines into such an array. Values of other kinds
 * are first turned into text and then take the same path as strings. Public positions count from
 * 1, while the entry table and CompareElements count from 0. The name reader for older bags
 * reaches VValueBag only through InstallBagStringArrayReader, which must run before such a bag is
 * read.
 */
#include "VArrayString.h"

#include <new>
#include <vector>

#include "VArrayScalar.h"
#include "VStream.h"
#include "VValueBag.h"

namespace qurn {

void VArrayString::GetString(VString& outValue, int32_t inPosition) const
{
    GetValue(outValue, inPosition);
}

int32_t VArrayString::Find(const VValueSingle& inValue, int32_t inStart, bool inForward, CompareMethod inMethod) const
{
    VString value;
    inValue.GetString(value);
    return Find(value, inStart, inForward, inMethod);
}

int32_t VArrayString::Find(const VString& inValue, int32_t inStart, bool inForward, CompareMethod inMethod) const
{
    if (fData == nullptr)
        return -1;
    if (!array_p::IsKnownMethod(inMethod))
        return inStart;
    return array_p::FindPosition(fCount, inStart, inForward, [&](int32_t inPosition) {
        const VString* entry = Entries()[inPosition - 1];
        if (entry == nullptr)
            return false;
        if (inMethod == CM_Equal)
            return entry->EqualToString(inValue, false);
        const CompareResult order = entry->CompareToString(inValue, false);
        switch (inMethod) {
        case CM_Smaller:
            return order == CR_SMALLER;
        case CM_SmallerOrEqual:
            return order == CR_SMALLER || order == CR_EQUAL;
        case CM_BiggerOrEqual:
            return order == CR_BIGGER || order == CR_EQUAL;
        // Only CM_Bigger is left for this branch: CM_Equal and unknown methods have returned
        // above.
        default:
            return order == CR_BIGGER;
        }
    });
}

// The entries must already be in ascending order, because a binary search discards part of the
// range unseen. A missing entry counts as smaller than any value, in line with its place at the
// front after a sort.
int32_t VArrayString::QuickFind(const VString& inValue) const
{
    if (fData == nullptr)
        return -1;
    return array_p::BinarySearch(fCount, [&](int32_t inPosition) -> int32_t {
        const VString* entry = Entries()[inPosition - 1];
        if (entry == nullptr)
            return CR_SMALLER;
        // The value's comparison with the element, turned round.
        return -static_cast<int32_t>(inValue.CompareTo(*entry, false));
    });
}

void VArrayString::FromValue(const VValueSingle& inValue, int32_t inPosition)
{
    VString value;
    inValue.GetString(value);
    FromString(value, inPosition);
}

void VArrayString::GetValue(VValueSingle& outValue, int32_t inPosition) const
{
    const VString* entry = GetEntry(inPosition);
    if (entry != nullptr) {
        outValue.FromString(*entry);
        return;
    }
    // GetEntry answers null both for a missing entry and for a position outside the array, so
    // ValidIndex has to tell the two apart.
    outValue.Clear();
    if (ValidIndex(inPosition))
        outValue.SetNull(true);
}

VValueSingle* VArrayString::CloneValue(int32_t inPosition) const
{
    auto* value = new VString();
    if (value != nullptr)
        GetValue(*value, inPosition);
    return value;
}

CompareResult VArrayString::CompareTo(const VValueSingle& inValue, bool inDiacritical, int32_t inPosition) const
{
    const VString* entry = GetEntry(inPosition);
    if (entry == nullptr)
        return CR_SMALLER;
    VString value;
    inValue.GetString(value);
    return entry->CompareToString(value, inDiacritical);
}

int32_t VArrayString::CompareElements(uint8_t* inData, int32_t inA, int32_t inB)
{
    VString** entries = reinterpret_cast<VString**>(inData);
    const VString* a = entries[inA];
    const VString* b = entries[inB];
    // Two missing entries must compare equal, or the sort would get contradictory answers for the
    // same pair.
    if (a == nullptr || b == nullptr)
        return a == b ? CR_EQUAL : (a == nullptr ? CR_SMALLER : CR_BIGGER);
    return a->CompareToString(*b, true);
}

// ---- Tab-separated records on a stream ----
//
// VStream::GetTTRLine lives here, with the string array it fills: the stream
// itself belongs to a layer below the arrays.

VError VStream::GetTTRLine(VArrayString& outFields)
{
    outFields.SetCount(0);
    VString line;
    const VError err = GetTextLine(line, false);
    // The end of the stream does not stop the split: the text that came with it is still cut into
    // fields, and VE_STREAM_EOF is answered along with them.
    if (err != VE_OK && err != VE_STREAM_EOF)
        return err;
    const UniChar* units = line.GetCPointer();
    const int32_t length = line.GetLength();
    int32_t start = 0;
    // The loop runs one step past the last unit so that the end of the line closes the last field.
    // A line of a, tab, b gives a at i = 1 and b at i = 3; an empty line gives one empty field.
    for (int32_t i = 0; i <= length; ++i) {
        if (i < length && units[i] != '\t')
            continue;
        VString field;
        field.FromUniChars(units + start, i - start);
        outFields.AppendString(field);
        start = i + 1;
    }
    return err;
}

namespace {

// The names of the bags' older stream layout: a string array whose entries
// must all be present.
VError ReadBagNames(VStream* inStream, std::vector<VString>& outNames)
{
    outNames.clear();
    VArrayString names;
    VError err = names.ReadFromStream(inStream);
    if (err != VE_OK)
        return err;
    // An allocation failure in the vector is turned into an error code here, so it does not leave
    // as an exception. After any failure in the loop, outNames may hold the names copied so far.
    try {
        outNames.reserve(static_cast<size_t>(names.GetCount()));
        for (int32_t i = 1; i <= names.GetCount(); ++i) {
            const VString* name = names.GetEntry(i);
            if (name == nullptr)
                return vThrowError(VE_BAG_BAD_STORED_DATA);
            outNames.push_back(*name);
        }
    } catch (const std::bad_alloc&) {
        return vThrowError(VE_MEMORY_FULL);
    }
    return VE_OK;
}

} // namespace

void InstallBagStringArrayReader() { VValueBag::SetStringArrayReader(&ReadBagNames); }

} // namespace qurn
