/*
 * Builds JSON text directly in a string and reads flat arrays back into plain buffers. Both
 * writers keep a closed flag beside the text, and closing twice changes nothing. The array writer
 * puts a comma after each item and overwrites the last one when closing, while the object writer
 * counts members and puts the comma before each one but the first. The reader parses once, keeps
 * the elements as strings and converts them at each ToArray call.
 */
#include "VJSONArrayWriter.h"

#include <cmath>

#include "VJSONImporter.h"
#include "VReal.h"
#include "VValueSingle.h"

namespace qurn {

// --- VJSONArrayWriter

VJSONArrayWriter::VJSONArrayWriter() : fText("[") {}

void VJSONArrayWriter::_Open()
{
    if (fClosed) {
        if (fText.GetLength() > 0)
            fText.Truncate(fText.GetLength() - 1);
        fClosed = false;
    }
}

void VJSONArrayWriter::_AppendItem(const VString& inText)
{
    _Open();
    fText.AppendString(inText).AppendUniChar(',');
}

// A value whose text fails leaves no trace, not even a comma, and the caller is not told.
void VJSONArrayWriter::Add(const VValueSingle& inValue, uint32_t inOptions)
{
    VString text;
    if (inValue.GetJSONString(text, inOptions | kJSONQuoted) == VE_OK)
        _AppendItem(text);
}

void VJSONArrayWriter::AddString(const char* inText, uint32_t inOptions)
{
    if (inText != nullptr)
        AddString(VString(inText), inOptions);
}

void VJSONArrayWriter::AddString(const VString& inText, uint32_t inOptions)
{
    VString text;
    if (inText.GetJSONString(text, inOptions | kJSONQuoted) == VE_OK)
        _AppendItem(text);
}

void VJSONArrayWriter::AddBool(bool inValue) { _AppendItem(VString(inValue ? "true" : "false")); }

void VJSONArrayWriter::AddLong(int32_t inValue) { _AppendItem(VString::ToString(inValue)); }

void VJSONArrayWriter::AddReal(double inValue)
{
    // Stays in place unless the value is finite, so the array keeps its item count and later
    // positions do not shift.
    VString text("null"); // JSON has no NaN nor infinities
    if (std::isfinite(inValue))
        VReal::RealToXMLString(inValue, text);
    _AppendItem(text);
}

void VJSONArrayWriter::AddLongs(const int32_t* inValues, int32_t inCount)
{
    // The null test sits in the loop condition, so a null pointer ends the loop before the first
    // read.
    for (int32_t i = 0; inValues != nullptr && i < inCount; ++i)
        AddLong(inValues[i]);
}

void VJSONArrayWriter::AddWords(const int16_t* inValues, int32_t inCount)
{
    for (int32_t i = 0; inValues != nullptr && i < inCount; ++i)
        AddLong(inValues[i]);
}

void VJSONArrayWriter::AddReals(const double* inValues, int32_t inCount)
{
    for (int32_t i = 0; inValues != nullptr && i < inCount; ++i)
        AddReal(inValues[i]);
}

void VJSONArrayWriter::AddBools(const char* inValues, int32_t inCount)
{
    for (int32_t i = 0; inValues != nullptr && i < inCount; ++i)
        AddBool(inValues[i] != 0);
}

void VJSONArrayWriter::AddStrings(const std::vector<VString>& inTexts, uint32_t inOptions)
{
    for (const VString& text : inTexts)
        AddString(text, inOptions);
}

// GetArray closes the other writer first, so the item is complete: "[1,2," is taken as "[1,2]" and
// appended here followed by a comma.
void VJSONArrayWriter::AddJSONArray(VJSONArrayWriter& ioOther)
{
    VString taken;
    ioOther.GetArray(taken, false);
    _AppendItem(taken);
}

// An open text is either "[" alone, which gains a "]", or ends in the comma of its last item,
// which becomes the "]": "[1,2," turns into "[1,2]". Positions in the string are 1-based, so
// GetLength() is that of the last character.
void VJSONArrayWriter::Close()
{
    if (fClosed)
        return;
    if (fText.IsNull() || fText.IsEmpty())
        fText.FromString(VString("[]"));
    else if (fText.GetLength() == 1 && fText.GetUniChar(1) == '[')
        fText.AppendUniChar(']');
    else
        fText.SetUniChar(fText.GetLength(), ']');
    fClosed = true;
}

void VJSONArrayWriter::GetArray(VString& outText, bool inKeep)
{
    Close();
    outText.FromString(fText);
    // fClosed stays true, matching the "[]" now held; the next item strips the "]" and starts
    // again from "[".
    if (!inKeep)
        fText.FromString(VString("[]"));
}

// --- VJSONSingleObjectWriter

VJSONSingleObjectWriter::VJSONSingleObjectWriter() : fText("{") {}

VJSONSingleObjectWriter::~VJSONSingleObjectWriter() = default;

// Name and value are both converted before fText is touched, so a failure leaves the text, the
// closed flag and the count as they were.
bool VJSONSingleObjectWriter::AddMember(const VString& inName, const VValueSingle& inValue, uint32_t inOptions)
{
    VString value;
    VString name;
    if (inName.IsNull() || inName.IsEmpty() || inValue.GetJSONString(value, inOptions | kJSONQuoted) != VE_OK ||
        inName.GetJSONString(name, kJSONQuoted) != VE_OK)
        return false;
    // Takes off the "}" so that the object can grow: {"a":1} becomes {"a":1 and then {"a":1,"b":2
    // with the comma coming from the count.
    if (fClosed) {
        fText.Truncate(fText.GetLength() - 1);
        fClosed = false;
    }
    if (fCount > 0)
        fText.AppendUniChar(',');
    fText.AppendString(name).AppendUniChar(':').AppendString(value);
    ++fCount;
    return true;
}

// The text is kept, so a second call gives the same object and later members are added to it, not
// to a new one.
void VJSONSingleObjectWriter::GetObject(VString& outText)
{
    if (!fClosed) {
        fText.AppendUniChar('}');
        fClosed = true;
    }
    outText.FromString(fText);
}

// --- VJSONArrayReader

VJSONArrayReader::VJSONArrayReader() = default;

VJSONArrayReader::VJSONArrayReader(const VString& inText) { _Parse(inText); }

VJSONArrayReader::~VJSONArrayReader() = default;

void VJSONArrayReader::FromJSONString(const VString& inText)
{
    fLastError = VE_OK;
    fElements.clear();
    fCount = 0;
    _Parse(inText);
}

void VJSONArrayReader::_Parse(const VString& inText)
{
    // The error is assumed first and lifted only once the closing bracket has been seen, so the
    // early return below already reports it.
    fLastError = VE_JSON_MALFORMED;
    if (inText.IsNull() || inText.IsEmpty()) {
        fElements.clear();
        fCount = 0;
        return;
    }
    VJSONImporter importer(inText, 0);
    VString token;
    using Token = VJSONImporter::JsonToken;
    Token kind = Token::jsonNone;
    // Whatever comes before the first "[" is passed over; a text without one ends with jsonNone
    // and skips the main loop.
    do
        kind = importer.GetNextJSONToken(token, nullptr, nullptr);
    while (kind != Token::jsonNone && kind != Token::jsonBeginArray);
    bool closed = false;
    while (kind != Token::jsonNone && !closed) {
        kind = importer.GetNextJSONToken(token, nullptr, nullptr);
        if (kind == Token::jsonEndArray) {
            closed = true;
        } else if (kind == Token::jsonBeginArray) {
            // A nested array is skipped whole.
            for (int32_t depth = 1; depth > 0 && kind != Token::jsonNone;) {
                // The depth counts open brackets: in "[1,[2,[3]],4]" it goes 1, 2, 1, 0, and
                // reading resumes with 4. Running out of text ends this loop and the outer one,
                // leaving closed false.
                kind = importer.GetNextJSONToken(nullptr);
                depth += kind == Token::jsonBeginArray ? 1 : kind == Token::jsonEndArray ? -1 : 0;
            }
        } else if (kind == Token::jsonString) {
            fElements.push_back(token);
        }
    }
    if (closed)
        fLastError = VE_OK;
    else
        fElements.clear();
    // Taken after the elements may have been emptied, so a failed parse counts 0.
    fCount = static_cast<int32_t>(fElements.size());
}

int32_t VJSONArrayReader::GetCountOfElements(VError* outError) const
{
    if (outError != nullptr)
        *outError = fLastError;
    return fCount;
}

// Writes one entry per element with no bound of its own, so the caller sizes the buffer from
// GetCountOfElements. After an error the buffer is left untouched.
VError VJSONArrayReader::ToArrayShort(int16_t* outValues) const
{
    if (fLastError == VE_OK && outValues != nullptr)
        for (const VString& text : fElements)
            *outValues++ = text.GetWord();
    return fLastError;
}

VError VJSONArrayReader::ToArrayLong(int32_t* outValues) const
{
    if (fLastError == VE_OK && outValues != nullptr)
        for (const VString& text : fElements)
            *outValues++ = text.GetLong();
    return fLastError;
}

VError VJSONArrayReader::ToArrayReal(double* outValues) const
{
    if (fLastError == VE_OK && outValues != nullptr)
        for (const VString& text : fElements)
            *outValues++ = JSONWordToReal(text.GetCPointer(), text.GetLength());
    return fLastError;
}

VError VJSONArrayReader::ToArrayBool(char* outValues) const
{
    // Allocated once and not deleted, so it stays usable even while other static objects are
    // destroyed at exit.
    static const VString* const sTrue = new VString("true");
    if (fLastError == VE_OK && outValues != nullptr)
        for (const VString& text : fElements)
            *outValues++ = text.EqualToString(*sTrue, false) ? 1 : 0;
    return fLastError;
}

VError VJSONArrayReader::ToArrayString(std::vector<VString>& ioTexts, bool inAppend) const
{
    // Clearing comes before the error test, so after a failed parse the caller does not mistake
    // old texts for results; with inAppend they stay.
    if (!inAppend)
        ioTexts.clear();
    if (fLastError == VE_OK)
        ioTexts.insert(ioTexts.end(), fElements.begin(), fElements.end());
    return fLastError;
}

} // namespace qurn
