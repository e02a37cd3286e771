// The JSON form of a value bag: written here, read through the JSON layer.
#include <atomic>
#include <vector>

#include "BagWalk_p.h"
#include "VBagArray.h"
#include "VErrorBase.h"
#include "VJSONValue.h"
#include "VString.h"
#include "VValueBag.h"
#include "VValueSingle.h"

namespace qurn {

namespace {

// Turns a bag or a list of bags into JSON text, and passes object text to an installed reader for
// the way back. The public writer starts at level 0 and calls _GetJSONString, where BagWalk drives
// a JSONWriting object: opening a bag writes its brace and attributes, opening a list writes its
// name and, for an array, a bracket, and the closing calls write the matching ends. The text and
// the level are shared by reference throughout, so openings and closings must pair up. A walk that
// stops early is undone by cutting the text back to its starting length and restoring the level.
constexpr uint32_t kJSONWriteOneObject = 32; // a single bag under a name as an object
constexpr uint32_t kJSONWritePretty = 8;

std::atomic<VValueBag::JSONReader> sJSONReader{nullptr};

// Picks out the two attribute names that _AppendAttributes keeps out of the text. The first is
// also what OpenList looks for on a list's first bag.
bool IsReadingMark(const VString& inName)
{
    static const VString sObjectMark("____objectunic");
    static const VString sArrayName("____property_name_in_jsarray");
    return inName.EqualToString(sObjectMark, false) || inName.EqualToString(sArrayName, false);
}

void AppendTabs(VString& ioJSON, int32_t inCount)
{
    for (int32_t i = 0; i < inCount; ++i)
        ioJSON.AppendUniChar('\t');
}

// The level rises only after the brace is placed, so members sit one tab deeper: at level 1 the
// brace gets one tab and its members two.
void AppendOpening(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint16_t inBrace)
{
    if (inPretty) {
        ioJSON.AppendUniChar('\n');
        AppendTabs(ioJSON, ioLevel);
    }
    ioJSON.AppendUniChar(inBrace);
    ++ioLevel;
}

void AppendClosing(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint16_t inBrace)
{
    // Lowered before the tabs are written, so that the closing brace lines up with its opening
    // one.
    --ioLevel;
    if (inPretty) {
        ioJSON.AppendUniChar('\n');
        AppendTabs(ioJSON, ioLevel);
    }
    ioJSON.AppendUniChar(inBrace);
}

} // namespace

void AppendJSONNewline(VString& ioJSON, bool inPretty)
{
    if (inPretty)
        ioJSON.AppendUniChar('\n');
}

void AjustJSONTab(VString& ioJSON, int32_t inLevel, bool inPretty)
{
    if (inPretty)
        AppendTabs(ioJSON, inLevel);
}

void AppendBeginJSONObject(VString& ioJSON, int32_t& ioLevel, bool inPretty)
{
    AppendOpening(ioJSON, ioLevel, inPretty, '{');
}

void AppendEndJSONObject(VString& ioJSON, int32_t& ioLevel, bool inPretty)
{
    AppendClosing(ioJSON, ioLevel, inPretty, '}');
}

void AppendBeginJSONArray(VString& ioJSON, int32_t& ioLevel, bool inPretty)
{
    AppendOpening(ioJSON, ioLevel, inPretty, '[');
}

void AppendEndJSONArray(VString& ioJSON, int32_t& ioLevel, bool inPretty)
{
    AppendClosing(ioJSON, ioLevel, inPretty, ']');
}

// At level 1 the pretty form gives a line feed, one tab, the quoted name and " : "; the compact
// form gives just the quoted name and ":". The comma before a member is the caller's work.
void AppendJSONPropertyName(VString& ioJSON, int32_t inLevel, bool inPretty, const VString& inName)
{
    AppendJSONNewline(ioJSON, inPretty);
    AjustJSONTab(ioJSON, inLevel, inPretty);
    VString quoted;
    inName.GetJSONString(quoted, kJSONQuoted);
    ioJSON.AppendString(quoted);
    if (inPretty)
        ioJSON.AppendString(VString(" : "));
    else
        ioJSON.AppendUniChar(':');
}

namespace {

// Writes bags as BagWalk visits them. Each open object and array keeps the
// count of what it holds so far (an element name written as a single
// object, kSingle), for the commas.
class JSONWriting {
public:
    // Cannot be mistaken for a count, since counts start at 0 and only rise.
    static constexpr int32_t kSingle = -1;

    JSONWriting(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint32_t inOptions)
        : fJSON(ioJSON), fLevel(ioLevel), fPretty(inPretty), fOptions(inOptions)
    {
    }

    BagStep OpenBag(const VValueBag* inBag, int32_t inDepth)
    {
        // Skipped before the depth test and before any comma, because a null bag writes nothing
        // here.
        if (inBag == nullptr)
            return BagStep::kSkip;
        // The bag reader takes no deeper child.
        if (inDepth > kBagMaxDepth)
            return BagStep::kStop;
        // The count is tested, then raised: the first bag of an array sees 0 and writes no comma,
        // the second sees 1 and does. An empty stack means the outermost bag and kSingle a name's
        // only value; neither takes a comma, and kSingle must not be raised.
        if (!fHeld.empty() && fHeld.back() != kSingle && fHeld.back()++ > 0)
            fJSON.AppendUniChar(',');
        // The attributes written become the object's starting count, so after two attributes the
        // first element name gets a comma, and after none it does not.
        fHeld.push_back(_AppendAttributes(*inBag));
        return BagStep::kEnter;
    }

    bool OpenList(const VValueBag& inBag, int32_t inName, const VBagArray* inList, int32_t& outFirst,
                  int32_t& outLast)
    {
        static const StPackedDictionaryKey sObjectMarkKey("____objectunic");
        inBag.GetNthElementName(inName, &fName);
        if (fHeld.back()++ > 0)
            fJSON.AppendUniChar(',');
        AppendJSONPropertyName(fJSON, fLevel, fPretty, fName);
        const VValueBag* firstBag = inList != nullptr ? inList->GetNth(1) : nullptr;
        // The range is 1-based and inclusive. A single object is the range 1 to 1 without a
        // bracket; a missing list gives 1 to 0, which holds no bag.
        outFirst = 1;
        if (firstBag != nullptr && (((fOptions & kJSONWriteOneObject) != 0 && inList->GetCount() == 1) ||
                                    firstBag->GetAttribute(sObjectMarkKey) != nullptr)) {
            outLast = 1;
            fHeld.push_back(kSingle);
        } else {
            // A name kept without a list writes an empty array.
            outLast = inList != nullptr ? inList->GetCount() : 0;
            OpenArray();
        }
        return true;
    }

    // The array of a list, for its bags.
    void OpenArray()
    {
        // VBagArray::_GetJSONString calls this directly, as its list has no element name to write
        // first.
        AppendBeginJSONArray(fJSON, fLevel, fPretty);
        fHeld.push_back(0);
    }

    void CloseList()
    {
        // Popped whether or not a bracket was opened, so that the enclosing bag's count is on top
        // again for its next element name.
        const int32_t held = fHeld.back();
        fHeld.pop_back();
        if (held != kSingle)
            AppendEndJSONArray(fJSON, fLevel, fPretty);
    }

    void CloseBag(const VValueBag&)
    {
        fHeld.pop_back();
        AppendEndJSONObject(fJSON, fLevel, fPretty);
    }

private:
    // The opening brace and the attributes; answers the members written.
    int32_t _AppendAttributes(const VValueBag& inBag)
    {
        static const VString sCDataName("__CDATA");
        static const VString sCDataKey("<>");
        AppendBeginJSONObject(fJSON, fLevel, fPretty);
        int32_t written = 0;
        const int32_t attributes = static_cast<int32_t>(inBag.GetAttributesCount());
        for (int32_t i = 1; i <= attributes; ++i) {
            const VValueSingle* value = inBag.GetAttributes().GetNthValue(i, &fName);
            // Left out before the count is raised, so a skipped mark brings no stray comma: a mark
            // followed by one other attribute writes no comma and answers 1.
            if (IsReadingMark(fName))
                continue;
            if (written++ > 0)
                fJSON.AppendUniChar(',');
            AppendJSONPropertyName(fJSON, fLevel, fPretty, fName.EqualToString(sCDataKey, true) ? sCDataName : fName);
            fText.Clear();
            // An absent or null value leaves the text empty and so ends up as null below.
            if (value != nullptr && !value->IsNull())
                value->GetJSONString(fText, kJSONQuoted);
            // A kind whose JSON text is empty (a blob) still gives the member a value.
            if (fText.GetLength() == 0)
                fText = VString("null");
            fJSON.AppendString(fText);
        }
        return written;
    }

    VString& fJSON;
    // The caller's own variable, changed as the walk goes; this is why a refusal has to restore
    // it.
    int32_t& fLevel;
    const bool fPretty;
    const uint32_t fOptions;
    // A stack with one entry per open bag or list, the innermost last.
    std::vector<int32_t> fHeld;
    VString fName;
    VString fText;
};

// What a failed writing leaves: the text and the level as they were, and 550.
VError RefuseJSON(VString& ioJSON, int32_t inLength, int32_t& ioLevel, int32_t inLevel)
{
    ioJSON.Truncate(inLength);
    ioLevel = inLevel;
    return vThrowError(VE_JSON_MALFORMED);
}

} // namespace

VError VBagArray::_GetJSONString(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint32_t inOptions) const
{
    // Both are taken before the first append, since the walk changes the text and the level
    // through references.
    const int32_t length = ioJSON.GetLength();
    const int32_t level = ioLevel;
    JSONWriting writing(ioJSON, ioLevel, inPretty, inOptions);
    writing.OpenArray();
    if (!BagWalk::List(*this, 1, GetCount(), writing))
        return RefuseJSON(ioJSON, length, ioLevel, level);
    return VE_OK;
}

VError VValueBag::_GetJSONString(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint32_t inOptions) const
{
    const int32_t length = ioJSON.GetLength();
    const int32_t level = ioLevel;
    JSONWriting writing(ioJSON, ioLevel, inPretty, inOptions);
    if (!BagWalk::Bag(*this, writing))
        return RefuseJSON(ioJSON, length, ioLevel, level);
    return VE_OK;
}

VError VValueBag::GetJSONString(VString& outJSON, uint32_t inOptions) const
{
    // Emptied first, so that the starting length is 0 and a refusal cuts the text back to nothing.
    outJSON.Clear();
    int32_t level = 0;
    return _GetJSONString(outJSON, level, (inOptions & kJSONWritePretty) != 0, inOptions);
}

void VValueBag::SetJSONReader(JSONReader inReader) { sJSONReader.store(inReader); }

VError VValueBag::FromJSONString(const VString& inJSON, uint32_t inOptions)
{
    // Loaded once, so that the null test and the call see the same pointer even if another reader
    // is installed in between.
    JSONReader reader = sJSONReader.load();
    if (reader == nullptr)
        return VValue::FromJSONString(inJSON, inOptions);
    return reader(*this, inJSON);
}

} // namespace qurn
