// VValueBag.h - the toolbox's structured record (value kind 200).
//
// A bag holds named attributes, each a single typed value, and named ordered
// lists of child bags called elements. Names are packed-dictionary keys of at
// most 255 UTF-8 bytes compared byte for byte; element paths join names with
// "/". A bag is shared by reference count and copied deeply: copying a bag
// copies every child bag. Getters whose names begin with Retain hand out a
// reference; the others return pointers borrowed while the bag is unchanged.
// No locks: one thread changes a bag at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "IRefCountable.h"
#include "StPackedDictionaryKey.h"
#include "VPackedDictionary.h"
#include "VPackedDictionary_with_backstore.h"
#include "VValue.h"
#include "VValueInfo.h"

namespace qurn {

// The stream form's header: the code 'VBAG' and version 1.
constexpr uint32_t kBagStreamMagic = 0x56424147;
constexpr uint16_t kBagStreamVersion = 1;
// A stream form whose version is not kBagStreamVersion.
constexpr VError VE_BAG_BAD_VERSION = MakeToolboxError(212);
// The deepest nesting of child bags a reader accepts (that of JSON text).
constexpr int32_t kBagMaxDepth = 512;

class IBaggable;
class VBagArray;
class VString;
class VValueSingle;

class VValueBag : public VValue, public IRefCountable {
public:
    using Attributes = VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;
    using Elements = VPackedDictionary<VPackedValue_VBagArray>;

    // One row of an ordering table: an element name and up to ten child
    // element names in the wanted order (the list ends at the first null).
    // A table ends with a row whose element name is null.
    struct StBagElementsOrdering {
        const StPackedDictionaryKey* fElementName;
        const StPackedDictionaryKey* fChildren[10];
    };

    VValueBag() = default;
    // A deep copy (the source is packed first when it needs it).
    VValueBag(const VValueBag& inOther);
    VValueBag& operator=(const VValueBag&) = delete;
    ~VValueBag() override;

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override;
    uint32_t GetSpace(uint32_t = 0) const override { return 0; }
    const void* LoadFromPtr(const void* inPtr, bool = false) override { return inPtr; }
    // Removes every attribute and element.
    void Destroy();

    // --- stream form: 'VBAG', version 1, reserved 0, then the minimal form.
    // Reading empties the bag first; a wrong code gives 207, a wrong version
    // 212 (returned, not recorded). Counts and lengths are checked against
    // the bytes the stream can still deliver before anything is allocated
    // for them, and children nested deeper than kBagMaxDepth are refused.
    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override;
    VError ReadFromStream(VStream* inStream, int32_t inParam = 0) override;
    // Flags byte, then attributes (bit 0) and element names and lists (bit 1).
    // The writers refuse a bag with children deeper than kBagMaxDepth, which
    // the readers would refuse (275, recorded), before writing anything;
    // otherwise they answer the stream's pending error.
    VError WriteToStreamMinimal(VStream* inStream, bool inWithIndex) const;
    // The flags byte, the attributes and the element names of the minimal
    // form; answers whether the element lists follow.
    bool _WriteHeadToStream(VStream* inStream, bool inWithIndex) const;
    VError ReadFromStreamMinimal(VStream* inStream);
    VError _ReadFromStreamMinimal(VStream* inStream, int32_t inDepth);
    bool IsEmpty() const;
    // The older layout, read only: attribute names (a string array), their
    // count, then per attribute its kind and its stream form; element names,
    // their count, then per name its list form. Adds to the bag without
    // emptying it (a name already present is replaced) and stops with an
    // error at the first stream error, a kind that is not registered or not a
    // single value, a count past its names, or a name that is missing,
    // longer than a key or repeated. The string arrays are read through the
    // reader the values layer installs; without it, unimplemented.
    VError _ReadFromStream_v1(VStream* inStream);
    using StringArrayReader = VError (*)(VStream* inStream, std::vector<VString>& outStrings);
    static void SetStringArrayReader(StringArrayReader inReader);

    // --- JSON form: one object; attributes as members ("<>" as "__CDATA",
    // the reading marks left out), then each element name as an array of
    // objects, or one object under option 32 for a single bag or when the
    // first bag carries the object mark. Option 8 pretty prints. A child
    // deeper than kBagMaxDepth, which the reader would refuse, is not
    // written: 550 (recorded), the text left empty; otherwise 0.
    VError GetJSONString(VString& outJSON, uint32_t inOptions = 0) const override;
    // Adds what the object text holds to the bag (nothing is emptied first)
    // through the reader the JSON layer installs; without it, unimplemented.
    VError FromJSONString(const VString& inJSON, uint32_t inOptions = 0) override;
    // Writes the bag as an object at the level (updated in place); after a
    // refusal (550) the text and the level are as they were.
    VError _GetJSONString(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint32_t inOptions) const;
    // The reader of object text into a bag, installed by the JSON layer.
    using JSONReader = VError (*)(VValueBag& ioBag, const VString& inJSON);
    static void SetJSONReader(JSONReader inReader);

    // --- XML form: the bag as an element named inTag, its attributes as XML
    // attributes, its character data ("<>") as text and its children as child
    // elements named after their element names. Indented output puts each
    // element on a line of its own: a carriage return and tabs before it, a
    // line feed after it. Names that are not XML names (the tag's, an
    // element's, an attribute's) are left out with what they name, as are
    // values that cannot be materialised. Characters XML cannot carry become
    // U+FFFD; tab, line feed and carriage return in attribute values, and
    // carriage returns in text, are written as character references so that
    // a parser reads them back unchanged.
    void DumpXML(VString& ioText, const VString& inTag, bool inIndented) const;
    // At the level: -1 for no indentation, 0 for the outermost element.
    void _DumpXML(VString& ioText, const VString& inTag, int32_t inLevel) const;
    // A carriage return and min(level, 100) - 1 tabs; nothing below level 1.
    static void DumpXMLIndentation(VString& ioText, int32_t inLevel);
    // The start tag; inCDataPosition is the 1-based slot of "<>" (0: none).
    void DumpXMLAttributes(VString& ioText, const VString& inTag, int32_t inCDataPosition, int32_t inLevel) const;
    // The character data, plain or as CDATA sections.
    void DumpXMLCData(VString& ioText, int32_t inCDataPosition) const;
    // Whether the text holds one of the units from inFirst up to inEnd.
    static bool NeedsEscapeSequence(const VString& inText, const uint16_t* inFirst, const uint16_t* inEnd);

    // --- attributes
    Attributes& GetAttributes() { return fAttributes; }
    const Attributes& GetAttributes() const { return fAttributes; }
    // Replaces the attribute of that name or appends it.
    void SetAttribute(const StPackedDictionaryKey& inName, const VValueSingle& inValue)
    {
        fAttributes.SetValue(inName, inValue);
    }
    // The attribute as an object owned by the bag, or null when absent.
    const VValueSingle* GetAttribute(const StPackedDictionaryKey& inName) const { return fAttributes.GetValue(inName); }
    // Copies the attribute into the value converting kinds; false when absent.
    bool GetAttribute(const StPackedDictionaryKey& inName, VValueSingle& outValue) const
    {
        return fAttributes.GetValue(inName, outValue);
    }
    void RemoveAttribute(const StPackedDictionaryKey& inName) { fAttributes.Clear(inName); }
    uint32_t GetAttributesCount() const { return fAttributes.GetCount(); }

    // The key "<>" of the character data.
    static const StPackedDictionaryKey& CDataAttributeName();
    void AppendToCData(const VString& inText);

    // --- elements
    VBagArray* GetElements(const StPackedDictionaryKey& inName) const;
    void SetElements(const StPackedDictionaryKey& inName, VBagArray* inList);
    int32_t GetElementNamesCount() const;
    VBagArray* GetNthElementName(int32_t inIndex, VString* outName) const;
    void AddElement(const StPackedDictionaryKey& inName, VValueBag* inBag);
    // A new bag that the object saves itself into, added under the kind name
    // the object gives; null gives 0; otherwise the object's result.
    VError AddElement(const IBaggable* inObject);
    void RemoveElements(const StPackedDictionaryKey& inName);
    // Makes the bag the only element under the name; false when nothing
    // changed (the bag already was the only one), for a null bag (which
    // removes the name) or without memory.
    bool ReplaceElement(const StPackedDictionaryKey& inName, VValueBag* inBag);

    // Paths: names joined by "/" (an empty piece before a "/" is an empty
    // name; a trailing "/" adds nothing). Pieces are cut to 255 UTF-8 bytes.
    static void GetKeysFromPath(const VString& inPath, std::vector<StPackedDictionaryKey>& outKeys);
    // The same on UTF-8 text; the keys borrow the text, which must outlive them.
    static void GetKeysFromUTF8PathNoCopy(const char* inPath, std::vector<StPackedDictionaryKey>& outKeys);

    VValueBag* GetUniqueElementByPath(const std::vector<StPackedDictionaryKey>& inKeys) const;
    VValueBag* GetUniqueElementByPath(const VString& inPath) const;
    VValueBag* GetElementByPathAndCreateIfDontExists(const std::vector<StPackedDictionaryKey>& inKeys);
    bool ReplaceElementByPath(const std::vector<StPackedDictionaryKey>& inKeys, VValueBag* inBag);

    // The only child under the element name whose attribute equals the value
    // (compared in the value's kind), retained; null when none or several
    // match. A child without the attribute never matches.
    VValueBag* RetainUniqueElementWithAttribute(const StPackedDictionaryKey& inElementName,
                                                const StPackedDictionaryKey& inAttributeName,
                                                const VValueSingle& inValue) const;
    // The single child of a bag with one element name holding one bag.
    VValueBag* GetUniqueElementAnyKind(VString* outName) const;

    // Copies the other bag's attributes (replacing same-named ones) and adds a
    // clone of each of its children; false when a clone cannot be made.
    bool UnionClone(const VValueBag* inOther);
    // As UnionClone, but where both bags hold exactly one child under a name
    // that child is overridden the same way, down to any depth (the walk
    // keeps a stack of its own, not the thread's).
    bool Override(const VValueBag* inOther);

    // Reorders element names after the table's row for inElementName, then
    // the children's names after their own rows, and so on down to any
    // depth (with a stack of the walk's own). Unlisted names come first,
    // keeping their order.
    void SortElements(const StPackedDictionaryKey& inElementName, const StBagElementsOrdering* inOrderings);

private:
    Elements* _GetOrCreateElements();
    class OverrideWalk;
    class SortWalk;
    // Reorders this bag's element names after the row, its children untouched.
    void _SortOwnElements(const StBagElementsOrdering& inRecord);
    void _CopyAttributesFrom(const VValueBag& inOther);
    bool _AddClonesOf(const StPackedDictionaryKey& inName, const VBagArray& inList);

    Attributes fAttributes;
    Elements* fElements = nullptr;
};

// Pieces of the JSON layout; pretty adds line feeds and tabs.
void AppendJSONNewline(VString& ioJSON, bool inPretty);
void AjustJSONTab(VString& ioJSON, int32_t inLevel, bool inPretty);
void AppendBeginJSONObject(VString& ioJSON, int32_t& ioLevel, bool inPretty);
void AppendEndJSONObject(VString& ioJSON, int32_t& ioLevel, bool inPretty);
void AppendBeginJSONArray(VString& ioJSON, int32_t& ioLevel, bool inPretty);
void AppendEndJSONArray(VString& ioJSON, int32_t& ioLevel, bool inPretty);
void AppendJSONPropertyName(VString& ioJSON, int32_t inLevel, bool inPretty, const VString& inName);

} // namespace qurn
