// The XML form of value bags.
//
// Names come from outside (JSON text, streams) and may hold anything: an
// element or attribute whose name is not an XML name is left out, so the
// output always parses. Texts are written so that a parser gives them back:
// the five markup characters as entities (or in CDATA sections for character
// data), white space that XML would fold as character references, and the
// characters XML 1.0 cannot carry at all (most C0 controls, unpaired
// surrogates, U+FFFE and U+FFFF) as U+FFFD.
#include <cstdint>
#include <utility>
#include <vector>

#include "BagUTF8_p.h"
#include "UnicodeCodecs_p.h"
#include "VBagArray.h"
#include "VString.h"
#include "VValueBag.h"
#include "VValueSingle.h"

namespace qurn {

namespace {

// The characters that force a CDATA section: ampersand, greater-than, double
// quote, less-than and apostrophe.
const uint16_t sXMLEscapeChars_Contents[] = {'&', '>', '"', '<', '\''};
const uint16_t* const sEscapeCharsEnd = sXMLEscapeChars_Contents + 5;

constexpr uint16_t kReplacement = 0xFFFD;
constexpr int32_t kMaxIndentation = 100;

bool IsXMLChar(uint32_t inCodePoint)
{
    return inCodePoint == 0x9 || inCodePoint == 0xA || inCodePoint == 0xD ||
           (inCodePoint >= 0x20 && inCodePoint <= 0xD7FF) || (inCodePoint >= 0xE000 && inCodePoint <= 0xFFFD) ||
           (inCodePoint >= 0x10000 && inCodePoint <= 0x10FFFF);
}

bool IsNameStartChar(uint32_t c)
{
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c)
{
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Checks a name one code point at a time; a code point of -1 (ill-formed
// text) fails it.
class NameCheck {
public:
    bool Add(int64_t inCodePoint)
    {
        if (inCodePoint < 0)
            return fGood = false;
        const uint32_t c = static_cast<uint32_t>(inCodePoint);
        fGood = fGood && (fEmpty ? IsNameStartChar(c) : IsNameChar(c));
        fEmpty = false;
        return fGood;
    }
    bool IsName() const { return fGood && !fEmpty; }

private:
    bool fGood = true;
    bool fEmpty = true;
};

// The code point at ioPos in well-formed UTF-8 (shortest form, no
// surrogates, at most U+10FFFF), or -1.
int64_t NextUTF8(const uint8_t* inBytes, size_t inLength, size_t& ioPos)
{
    const uint8_t lead = inBytes[ioPos++];
    if (lead < 0x80)
        return lead;
    int follow;
    uint32_t c;
    uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    for (int i = 0; i < follow; ++i, ++ioPos) {
        if (ioPos >= inLength || (inBytes[ioPos] & 0xC0) != 0x80)
            return -1;
        c = (c << 6) | (inBytes[ioPos] & 0x3F);
    }
    if (c < least || c > utf::kMaxCodePoint || utf::IsSurrogate(c))
        return -1;
    return c;
}

bool IsXMLName(const char* inBytes, size_t inLength)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(inBytes);
    NameCheck check;
    for (size_t pos = 0; pos < inLength;) {
        if (!check.Add(NextUTF8(bytes, inLength, pos)))
            return false;
    }
    return check.IsName();
}

bool IsXMLName(const VString& inName)
{
    const uint16_t* units = inName.GetCPointer();
    const int32_t length = inName.GetLength();
    NameCheck check;
    for (int32_t i = 0; i < length; ++i) {
        int64_t c = units[i];
        if (utf::IsHighSurrogate(units[i]) && i + 1 < length && utf::IsLowSurrogate(units[i + 1])) {
            c = utf::JoinSurrogates(units[i], units[i + 1]);
            ++i;
        } else if (utf::IsSurrogate(units[i])) {
            c = -1;
        }
        if (!check.Add(c))
            return false;
    }
    return check.IsName();
}

void AppendASCII(VString& ioText, const char* inASCII)
{
    while (*inASCII != 0)
        ioText.AppendUniChar(static_cast<uint8_t>(*inASCII++));
}

// Where the text goes: an attribute value between double quotes, plain
// character data, or the inside of a CDATA section.
enum class TextPlace { Attribute, Content, CData };

// Appends the units, replacing what the place needs replaced; runs that need
// nothing are copied whole.
void AppendXMLText(VString& ioText, const uint16_t* inUnits, int32_t inCount, TextPlace inPlace)
{
    int32_t copied = 0;
    for (int32_t i = 0; i < inCount; ++i) {
        const uint16_t unit = inUnits[i];
        const char* replacement = nullptr;
        bool replaceByFFFD = false;
        int32_t consumed = 1;
        if (utf::IsHighSurrogate(unit) && i + 1 < inCount && utf::IsLowSurrogate(inUnits[i + 1])) {
            ++i; // a whole pair: kept
            continue;
        }
        if (!IsXMLChar(unit)) {
            replaceByFFFD = true;
        } else if (inPlace == TextPlace::Attribute) {
            switch (unit) {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '"': replacement = "&quot;"; break;
            case '\'': replacement = "&apos;"; break;
            case 0x9: replacement = "&#x9;"; break;
            case 0xA: replacement = "&#xA;"; break;
            case 0xD: replacement = "&#xD;"; break;
            default: break;
            }
        } else if (inPlace == TextPlace::Content) {
            if (unit == 0xD)
                replacement = "&#xD;";
        } else if (unit == 0xD) {
            replacement = "]]>&#xD;<![CDATA[";
        } else if (unit == ']' && i + 2 < inCount && inUnits[i + 1] == ']' && inUnits[i + 2] == '>') {
            // The section ends after "]]>" and a new one begins with its ">",
            // so that the parsed text still reads "]]>".
            replacement = "]]>]]<![CDATA[>";
            consumed = 3;
        }
        if (replacement == nullptr && !replaceByFFFD)
            continue;
        ioText.AppendUniChars(inUnits + copied, i - copied);
        if (replaceByFFFD)
            ioText.AppendUniChar(kReplacement);
        else
            AppendASCII(ioText, replacement);
        i += consumed - 1;
        copied = i + 1;
    }
    ioText.AppendUniChars(inUnits + copied, inCount - copied);
}

// The name of slot inIndex of the dictionary when it is an XML name.
template <class DICT> bool GetXMLNameOf(const DICT& inDict, size_t inIndex, VString& outName)
{
    const char* bytes = inDict.GetKeyBytes(inIndex);
    const uint32_t length = inDict.GetKeyLength(inIndex);
    if (!IsXMLName(bytes, length))
        return false;
    UTF8ToString(bytes, length, outName);
    return true;
}

bool IsCDataSlot(const VValueBag::Attributes& inAttributes, size_t inIndex)
{
    return inAttributes.GetKeyLength(inIndex) == 2 && inAttributes.GetKeyBytes(inIndex)[0] == '<' &&
           inAttributes.GetKeyBytes(inIndex)[1] == '>';
}

// The number of element names that are XML names.
int32_t CountXMLElementNames(const VValueBag::Elements* inElements)
{
    int32_t count = 0;
    if (inElements != nullptr) {
        for (size_t i = 0; i < inElements->GetCount(); ++i)
            count += IsXMLName(inElements->GetKeyBytes(i), inElements->GetKeyLength(i)) ? 1 : 0;
    }
    return count;
}

} // namespace

bool VValueBag::NeedsEscapeSequence(const VString& inText, const uint16_t* inFirst, const uint16_t* inEnd)
{
    if (inFirst == inEnd)
        return false;
    const uint16_t* units = inText.GetCPointer();
    const int32_t length = inText.GetLength();
    for (int32_t i = 0; i < length; ++i) {
        for (const uint16_t* c = inFirst; c < inEnd; ++c) {
            if (units[i] == *c)
                return true;
        }
    }
    return false;
}

void VValueBag::DumpXMLIndentation(VString& ioText, int32_t inLevel)
{
    if (inLevel < 1)
        return;
    ioText.AppendUniChar(0xD);
    const int32_t tabs = (inLevel < kMaxIndentation ? inLevel : kMaxIndentation) - 1;
    for (int32_t i = 0; i < tabs; ++i)
        ioText.AppendUniChar(0x9);
}

void VValueBag::DumpXMLAttributes(VString& ioText, const VString& inTag, int32_t inCDataPosition, int32_t inLevel) const
{
    ioText.AppendUniChar('<');
    ioText.AppendString(inTag);
    VString name;
    VString text;
    for (size_t i = 0; i < fAttributes.GetCount(); ++i) {
        if (IsCDataSlot(fAttributes, i) || !GetXMLNameOf(fAttributes, i, name))
            continue;
        const VValueSingle* value = fAttributes.GetNthValue(static_cast<int32_t>(i + 1), nullptr);
        if (value == nullptr)
            continue;
        // Strings are escaped here, with the rest of the characters XML
        // needs written out; the other kinds' XML texts are plain.
        if (value->GetValueInfo()->GetKind() == VK_STRING)
            value->GetString(text);
        else
            value->GetXMLString(text, 1);
        ioText.AppendUniChar(' ');
        ioText.AppendString(name);
        ioText.AppendUniChar('=');
        ioText.AppendUniChar('"');
        AppendXMLText(ioText, text.GetCPointer(), text.GetLength(), TextPlace::Attribute);
        ioText.AppendUniChar('"');
    }
    const bool hasElements = CountXMLElementNames(fElements) > 0;
    if (!hasElements && inCDataPosition == 0)
        ioText.AppendUniChar('/');
    ioText.AppendUniChar('>');
    if (inLevel >= 0 && !(inCDataPosition != 0 && !hasElements))
        ioText.AppendUniChar(0xA);
}

void VValueBag::DumpXMLCData(VString& ioText, int32_t inCDataPosition) const
{
    const VValueSingle* value = fAttributes.GetNthValue(inCDataPosition, nullptr);
    if (value == nullptr)
        return;
    VString text;
    value->GetString(text);
    const uint16_t* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    if (NeedsEscapeSequence(text, sXMLEscapeChars_Contents, sEscapeCharsEnd)) {
        AppendASCII(ioText, "<![CDATA[");
        AppendXMLText(ioText, units, length, TextPlace::CData);
        AppendASCII(ioText, "]]>");
        return;
    }
    for (int32_t i = 0; i < length; ++i) {
        if (units[i] != 0x9 && units[i] != 0xA && units[i] != 0xD) {
            AppendXMLText(ioText, units, length, TextPlace::Content);
            return;
        }
    }
}

void VValueBag::DumpXML(VString& ioText, const VString& inTag, bool inIndented) const
{
    _DumpXML(ioText, inTag, inIndented ? 0 : -1);
}

void VValueBag::_DumpXML(VString& ioText, const VString& inTag, int32_t inLevel) const
{
    if (!IsXMLName(inTag))
        return;
    // An element whose children are being written. Bags nest as deep as
    // memory allows, so the walk keeps its own stack instead of recursing.
    struct Open {
        const VValueBag* fBag;
        VString fTag;
        int32_t fLevel;
        int32_t fCDataPosition;
        size_t fName;  // the element name being written (0-based slot)
        int32_t fNext; // the next position in that name's list
    };
    std::vector<Open> open;

    // Writes the start of an element; answers whether its children follow.
    auto start = [&ioText](const VValueBag& inBag, const VString& inName, int32_t inAt, int32_t& outCData) {
        if (inAt > 0)
            DumpXMLIndentation(ioText, inAt);
        outCData = 0;
        for (size_t i = 0; i < inBag.fAttributes.GetCount() && outCData == 0; ++i) {
            if (IsCDataSlot(inBag.fAttributes, i))
                outCData = static_cast<int32_t>(i + 1);
        }
        inBag.DumpXMLAttributes(ioText, inName, outCData, inAt);
        return CountXMLElementNames(inBag.fElements) > 0;
    };
    // Writes the character data and the end tag.
    auto finish = [&ioText](const VValueBag& inBag, const VString& inName, int32_t inAt, int32_t inCData,
                            bool inHasElements) {
        if (inCData != 0)
            inBag.DumpXMLCData(ioText, inCData);
        else if (!inHasElements)
            return; // self-closing
        if (inAt > 0 && inCData == 0)
            DumpXMLIndentation(ioText, inAt);
        ioText.AppendUniChar('<');
        ioText.AppendUniChar('/');
        ioText.AppendString(inName);
        ioText.AppendUniChar('>');
        if (inAt > 0)
            ioText.AppendUniChar(0xA);
    };

    int32_t cdata = 0;
    if (!start(*this, inTag, inLevel, cdata)) {
        finish(*this, inTag, inLevel, cdata, false);
        return;
    }
    open.push_back(Open{this, inTag, inLevel, cdata, 0, 1});
    VString childName;
    while (!open.empty()) {
        Open& top = open.back();
        const Elements* elements = top.fBag->fElements;
        const VValueBag* child = nullptr;
        while (child == nullptr && top.fName < elements->GetCount()) {
            const VBagArray* list = elements->GetNthValue(static_cast<int32_t>(top.fName + 1), nullptr);
            if (list == nullptr || top.fNext > list->GetCount() || !GetXMLNameOf(*elements, top.fName, childName)) {
                ++top.fName;
                top.fNext = 1;
                continue;
            }
            child = list->GetNth(top.fNext++);
        }
        if (child == nullptr) {
            const Open done = std::move(open.back());
            open.pop_back();
            finish(*done.fBag, done.fTag, done.fLevel, done.fCDataPosition, true);
            continue;
        }
        const int32_t level = top.fLevel < 0 ? -1 : top.fLevel < INT32_MAX ? top.fLevel + 1 : INT32_MAX;
        if (start(*child, childName, level, cdata))
            open.push_back(Open{child, childName, level, cdata, 0, 1});
        else
            finish(*child, childName, level, cdata, false);
    }
}

} // namespace qurn
