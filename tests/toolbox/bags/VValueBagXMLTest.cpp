// The XML form of bags, checked byte for byte and through expat.
#include "VValueBag.h"

#include <gtest/gtest.h>

#include <expat.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VBagArray.h"
#include "VBagXML.h"
#include "VBoolean.h"
#include "VDuration.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VString.h"
#include "VTime.h"
#include "VUUID.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

using valuetext_p::ToUTF8;

// Name and length go to the key separately, so an empty name or one with odd bytes is passed as it
// is. A literal argument becomes a temporary std::string that dies at the end of the full
// expression, so build the key inside the call that uses it.
StPackedDictionaryKey Key(const std::string& inName)
{
    return StPackedDictionaryKey(inName.data(), static_cast<uint32_t>(inName.size()));
}

// Builds the text one UTF-16 unit at a time, which lets a test put in an unpaired surrogate such
// as 0xDC00; no valid UTF-8 literal could hold it.
VString Units(std::initializer_list<uint16_t> inUnits)
{
    VString text;
    for (uint16_t unit : inUnits)
        text.AppendUniChar(unit);
    return text;
}

// Hands the caller's reference to the parent: the child is added, then the reference from new is
// released. Fill the child before this call, since afterwards the parent's reference is what keeps
// it alive.
void AddChild(VValueBag& ioParent, const std::string& inName, VValueBag* inChild)
{
    ioParent.AddElement(Key(inName), inChild);
    inChild->Release();
}

std::string Dump(const VValueBag& inBag, const char* inTag, bool inIndented)
{
    VString text;
    inBag.DumpXML(text, VString(inTag), inIndented);
    return ToUTF8(text);
}

bool EndsWith(const std::string& inText, const std::string& inEnd)
{
    // The size test must come first: with a longer inEnd the unsigned subtraction would wrap and
    // compare would throw std::out_of_range.
    return inText.size() >= inEnd.size() && inText.compare(inText.size() - inEnd.size(), inEnd.size(), inEnd) == 0;
}

// An element as expat reports it.
struct Element {
    std::string fName;
    std::vector<std::pair<std::string, std::string>> fAttributes;
    // All character data directly inside the element, joined in document order. Text before,
    // between and after the children ends up in this one string.
    std::string fText;
    std::vector<Element> fChildren;

    // Returns a pointer into fAttributes, or null when the name is absent. The first match is
    // enough, because expat rejects an element that repeats an attribute name.
    const std::string* Attribute(const std::string& inName) const
    {
        for (const auto& attribute : fAttributes) {
            if (attribute.first == inName)
                return &attribute.second;
        }
        return nullptr;
    }
};

// Parses the document with expat; false and the error when it is not
// well-formed.
bool ParseXML(const std::string& inXML, Element& outRoot, std::string& outError)
{
    struct State {
        // The path from the root to the innermost open element: a start tag pushes, an end tag
        // pops, and text goes to the last entry.
        std::vector<Element*> fOpen;
        Element* fRoot;
        bool fRootSeen = false;
    } state{{}, &outRoot};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    // Expat takes plain C function pointers, so the lambdas capture nothing and reach the state
    // through the user data set above.
    XML_SetElementHandler(
        parser,
        [](void* inData, const XML_Char* inName, const XML_Char** inAttributes) {
            State& s = *static_cast<State*>(inData);
            Element* element;
            // Nothing is open only at the document element, which goes into the caller's object;
            // every other element becomes a child of the innermost open one.
            if (s.fOpen.empty()) {
                element = s.fRoot;
                s.fRootSeen = true;
            } else {
                // Growing this vector may move the earlier siblings. They are closed and popped by
                // then, so no pointer in fOpen is left dangling.
                s.fOpen.back()->fChildren.emplace_back();
                element = &s.fOpen.back()->fChildren.back();
            }
            element->fName = inName;
            // Expat passes names and values alternately and ends the array with a null name, hence
            // the step of two.
            for (int i = 0; inAttributes[i] != nullptr; i += 2)
                element->fAttributes.emplace_back(inAttributes[i], inAttributes[i + 1]);
            s.fOpen.push_back(element);
        },
        [](void* inData, const XML_Char*) { static_cast<State*>(inData)->fOpen.pop_back(); });
    XML_SetCharacterDataHandler(parser, [](void* inData, const XML_Char* inText, int inLength) {
        State& s = *static_cast<State*>(inData);
        if (!s.fOpen.empty())
            s.fOpen.back()->fText.append(inText, static_cast<size_t>(inLength));
    });
    // The last argument marks this as the final piece of input, so an element left open is an
    // error and not a wait for more data. The error details below have to be read before the
    // parser is freed.
    const bool ok = XML_Parse(parser, inXML.data(), static_cast<int>(inXML.size()), 1) == XML_STATUS_OK;
    if (!ok)
        outError = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at column " +
                   std::to_string(XML_GetCurrentColumnNumber(parser)) + " of " + inXML;
    XML_ParserFree(parser);
    return ok && state.fRootSeen;
}

TEST(VValueBagXMLTest, ExampleAndEdgeCasesByteForByte)
{
    VValueBag bag;
    bag.SetAttribute(Key("a"), VString("x"));
    VValueBag* c = new VValueBag();
    c->SetAttribute(Key("b"), VString("y"));
    c->AppendToCData(VString("hi"));
    AddChild(bag, "c", c);
    AddChild(bag, "d", new VValueBag());
    // The root starts without indentation and ends without a line end. Each child at level 1 gets
    // a carriage return before it and a line feed after it, while "hi" stays on the line of its
    // element.
    EXPECT_EQ(Dump(bag, "r", true), "<r a=\"x\">\n\r<c b=\"y\">hi</c>\n\r<d/>\n</r>");
    EXPECT_EQ(Dump(bag, "r", false), "<r a=\"x\"><c b=\"y\">hi</c><d/></r>");

    struct Case {
        VString fCData;
        const char* fXML;
    };
    // A single space survives, but text made only of tabs and line ends is dropped, and the
    // element still gets an end tag. For "a]]>b" the first section holds "a", the "]]" stands
    // outside as plain text and a second section holds ">b", so no section contains its own end
    // mark. A reference is not recognised inside a section, so the section around "&" closes
    // before "&#xD;" and another opens after it.
    const Case cases[] = {
        {VString(" "), "<e> </e>"},
        {VString("\n"), "<e></e>"},
        {VString("\t\r\n"), "<e></e>"},
        {VString("a]]>b"), "<e><![CDATA[a]]>]]<![CDATA[>b]]></e>"},
        {VString("x < y"), "<e><![CDATA[x < y]]></e>"},
        // Characters XML cannot carry become U+FFFD; a carriage return is a
        // reference, so that line-end handling keeps it.
        {Units({'a', 1, 'b', 0xD, 0xA}), "<e>a\xEF\xBF\xBD"
                                         "b&#xD;\n</e>"},
        {Units({'&', 0xD, 0xDC00}), "<e><![CDATA[&]]>&#xD;<![CDATA[\xEF\xBF\xBD]]></e>"},
    };
    for (const Case& test : cases) {
        VValueBag element;
        element.AppendToCData(test.fCData);
        EXPECT_EQ(Dump(element, "e", false), test.fXML) << ToUTF8(test.fCData);
    }

    // The attributes' XML texts, and the character data's slot skipped.
    VValueBag kinds;
    kinds.SetAttribute(Key("q"), VString("a<b & 'c' \"d\">"));
    kinds.AppendToCData(VString("text"));
    kinds.SetAttribute(Key("n"), VLong(-12));
    kinds.SetAttribute(Key("t"), VBoolean(true));
    // A parser turns a literal tab or line end in an attribute value into a space, so these three
    // are expected as character references.
    kinds.SetAttribute(Key("w"), Units({'a', 0x9, 'b', 0xA, 'c', 0xD, 'd'}));
    EXPECT_EQ(Dump(kinds, "k", true), "<k q=\"a&lt;b &amp; &apos;c&apos; &quot;d&quot;&gt;\" n=\"-12\" t=\"true\" "
                                      "w=\"a&#x9;b&#xA;c&#xD;d\">text</k>");

    // Level 101: a carriage return and 99 tabs, before the element and its
    // end; its child at 102 gets no more.
    VValueBag deep;
    AddChild(deep, "x", new VValueBag());
    VString text;
    deep._DumpXML(text, VString("y"), 101);
    const std::string indentation = "\r" + std::string(99, '\t');
    EXPECT_EQ(ToUTF8(text), indentation + "<y>\n" + indentation + "<x/>\n" + indentation + "</y>\n");
}

TEST(VValueBagXMLTest, AwkwardTextsParseBackThroughExpat)
{
    // Markup characters, white space, controls, an unpaired surrogate, a
    // character beyond the BMP and a section end, in values and in text.
    const VString awkward =
        Units({'<', 'a', '&',  'b',  '>',    '"',    '\'',   ' ',    0x9, 'c', 0xA, 'd',  0xD,   0xA,
               'e', 1,   0x1F, 0x7F, 0xD83D, 0xDE00, 0xDC00, 0xFFFE, ']', ']', '>', 0xE9, 0x4E2D});
    // Unit by unit: 1 and 0x1F become U+FFFD, 0x7F stays, the pair 0xD83D 0xDE00 becomes one
    // four-byte character, and the lone 0xDC00 and 0xFFFE become U+FFFD again.
    const std::string expected = "<a&b>\"' \tc\nd\r\ne\xEF\xBF\xBD\xEF\xBF\xBD\x7F\xF0\x9F\x98\x80\xEF\xBF\xBD"
                                 "\xEF\xBF\xBD]]>\xC3\xA9\xE4\xB8\xAD";
    VValueBag bag;
    bag.SetAttribute(Key("text"), awkward);
    bag.SetAttribute(Key("long"), VLong(-42));
    // 2^40 does not fit in 32 bits, so reading its text back has to give the VLong8 kind, while
    // -42 has to give that of VLong.
    bag.SetAttribute(Key("long8"), VLong8(int64_t{1} << 40));
    // The sum is 0.30000000000000004, not 0.3, so a text with too few digits would fail the exact
    // comparison below.
    bag.SetAttribute(Key("real"), VReal(0.1 + 0.2));
    // A whole number beyond the range of int64_t, which still has to read back as a real.
    bag.SetAttribute(Key("big"), VReal(1e20));
    bag.SetAttribute(Key("yes"), VBoolean(false));
    // An identifier whose text begins with a digit reads back as one.
    bag.SetAttribute(Key("id"), VUUID("0123456789ABCDEF0123456789ABCDEF"));
    bag.SetAttribute(Key("when"), VTime(uint64_t{63000000000000}));
    bag.SetAttribute(Key("for"), VDuration(90061001));
    bag.SetAttribute(Key("\xC3\xA9l\xC3\xA9ment:x-y.z_1"), VString("name beyond ASCII"));
    bag.AppendToCData(awkward);
    for (int i = 0; i < 3; ++i) {
        VValueBag* child = new VValueBag();
        child->SetAttribute(Key("n"), VLong(i));
        child->AppendToCData(i == 1 ? awkward : VString("plain"));
        AddChild(*child, "\xE5\x90\x8D", new VValueBag());
        AddChild(bag, "item", child);
    }

    for (bool indented : {false, true}) {
        Element root;
        std::string error;
        ASSERT_TRUE(ParseXML(Dump(bag, "root", indented), root, error)) << error;
        EXPECT_EQ(root.fName, "root");
        ASSERT_NE(root.Attribute("text"), nullptr);
        EXPECT_EQ(*root.Attribute("text"), expected);
        // The indented form's line ends come before the text.
        EXPECT_TRUE(EndsWith(root.fText, expected)) << indented;
        ASSERT_EQ(root.fChildren.size(), 3u);
        EXPECT_TRUE(EndsWith(root.fChildren[1].fText, expected)) << indented;
        EXPECT_EQ(root.fChildren[2].fChildren.at(0).fName, "\xE5\x90\x8D");
        ASSERT_NE(root.Attribute("\xC3\xA9l\xC3\xA9ment:x-y.z_1"), nullptr);

        // Each attribute text read back gives the value it was written from.
        for (const char* name : {"long", "long8", "real", "big", "yes", "id", "text"}) {
            ASSERT_NE(root.Attribute(name), nullptr) << name;
            VString parsedText;
            parsedText.FromBlock(root.Attribute(name)->data(), static_cast<uint32_t>(root.Attribute(name)->size()),
                                 VTC_UTF_8);
            std::unique_ptr<VValueSingle> parsed(ParseXMLValue(parsedText));
            const VValueSingle* original = bag.GetAttribute(Key(name));
            // The kinds must agree before the values are compared, as EqualToSameKind is meant for
            // two values of one kind.
            ASSERT_EQ(parsed->GetValueInfo()->GetKind(), original->GetValueInfo()->GetKind()) << name;
            if (original->GetValueInfo()->GetKind() == VK_REAL) {
                EXPECT_EQ(parsed->GetReal(), original->GetReal()) << name;
            } else if (std::string(name) != "text") {
                // The value "text" cannot equal its original, since some of its characters became
                // U+FFFD. Its content was compared with the expected bytes above.
                EXPECT_TRUE(parsed->EqualToSameKind(original)) << name << " " << *root.Attribute(name);
            }
        }
        VString time;
        bag.GetAttribute(Key("when"))->GetXMLString(time, 1);
        EXPECT_EQ(*root.Attribute("when"), ToUTF8(time));
    }
}

TEST(VValueBagXMLTest, NamesThatAreNotXMLNamesAreLeftOut)
{
    // Names read from JSON text can hold anything.
    VValueBag bag;
    bag.SetAttribute(Key("good"), VLong(1));
    // Among these are an empty name, a digit or hyphen at the start, bytes that are not UTF-8, an
    // overlong form of "/" (C0 AF) and a control character.
    for (const char* bad : {"a b", "x\"y", "<z", "1st", "-a", "a=b", "", "\xFF\xFE", "\xC0\xAF", "a\x01"})
        bag.SetAttribute(Key(bad), VString("dropped"));
    bag.SetAttribute(Key("_also.good-2"), VLong(2));
    AddChild(bag, "bad name", new VValueBag());
    // Written as it stands, this name would close its tag and open another element.
    AddChild(bag, "a><script", new VValueBag());
    VValueBag* kept = new VValueBag();
    kept->SetAttribute(Key("x y"), VLong(3));
    AddChild(bag, "kept", kept);
    // A bag whose only element name is refused closes itself.
    VValueBag* lone = new VValueBag();
    AddChild(*lone, "no way", new VValueBag());
    AddChild(bag, "lone", lone);

    EXPECT_EQ(Dump(bag, "r", false), "<r good=\"1\" _also.good-2=\"2\"><kept/><lone/></r>");
    Element root;
    std::string error;
    ASSERT_TRUE(ParseXML(Dump(bag, "r", true), root, error)) << error;
    EXPECT_EQ(root.fAttributes.size(), 2u);
    ASSERT_EQ(root.fChildren.size(), 2u);
    EXPECT_EQ(root.fChildren[0].fName, "kept");
    EXPECT_TRUE(root.fChildren[0].fAttributes.empty());

    // A tag that is not a name writes nothing.
    VString text("before");
    // DumpXML appends to the text it is given, so a refused tag has to leave "before" untouched.
    bag.DumpXML(text, VString("not a tag"), true);
    EXPECT_EQ(ToUTF8(text), "before");
}

} // namespace
} // namespace qurn
