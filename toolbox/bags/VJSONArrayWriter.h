// VJSONArrayWriter.h - flat JSON arrays and objects of scalars, without the
// value model: a writer that assembles the text of an array item by item, one
// that assembles a single object of named scalars, and a reader that hands
// out the scalars of an array as integers, reals, booleans or strings.
//
// Threads: each object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "VError.h"
#include "VObject.h"
#include "VString.h"

namespace qurn {

class VValueSingle;

// The text always begins with "["; while open every item is followed by ",",
// closed it ends with "]". A new writer is open and empty ("["). Adding to a
// closed text reopens it. The text is JSON: strings (and times and UUIDs)
// are always quoted, whatever the options, and non-finite reals are null.
class VJSONArrayWriter {
public:
    VJSONArrayWriter();

    // The value's JSON text with the options and kJSONQuoted (nothing when that fails).
    void Add(const VValueSingle& inValue, uint32_t inOptions = 0);
    // UTF-8 text; a null pointer adds nothing. Quoted and escaped
    // (VString::GetJSONString with the options and kJSONQuoted).
    void AddString(const char* inText, uint32_t inOptions = 0);
    void AddString(const VString& inText, uint32_t inOptions = 0);
    void AddBool(bool inValue);
    void AddLong(int32_t inValue);
    // The real's XML text (VReal::RealToXMLString); null for NaN and the infinities.
    void AddReal(double inValue);
    // Nothing for a null pointer or a count below 1; a nonzero byte is true.
    void AddLongs(const int32_t* inValues, int32_t inCount);
    void AddWords(const int16_t* inValues, int32_t inCount);
    void AddReals(const double* inValues, int32_t inCount);
    void AddBools(const char* inValues, int32_t inCount);
    void AddStrings(const std::vector<VString>& inTexts, uint32_t inOptions = 0);
    // The other array, closed, becomes one item; the other is left at "[]".
    void AddJSONArray(VJSONArrayWriter& ioOther);

    void Close();
    // Closes and copies the text out; unless inKeep the writer is left at "[]".
    void GetArray(VString& outText, bool inKeep = false);

private:
    void _Open();
    void _AppendItem(const VString& inText);

    VString fText;
    bool fClosed = false;
};

class VJSONSingleObjectWriter : public VObject {
public:
    VJSONSingleObjectWriter();
    ~VJSONSingleObjectWriter() override;

    // Appends "name":value with the value's JSON text under the options and
    // kJSONQuoted (a string value is always quoted); the name is written as
    // a JSON string (escaped). False, appending nothing,
    // for an empty or null name or a value whose text fails.
    bool AddMember(const VString& inName, const VValueSingle& inValue, uint32_t inOptions = 0);
    // Closes the object ("}") and copies the text out; further members reopen it.
    void GetObject(VString& outText);

private:
    VString fText;
    bool fClosed = false;
    int32_t fCount = 0;
};

class VJSONArrayReader : public VObject {
public:
    VJSONArrayReader();
    explicit VJSONArrayReader(const VString& inText);
    ~VJSONArrayReader() override;

    // Clears the last error and the elements, then reads the text. Errors are
    // kept here, not recorded on the task: 550 for an empty text, one without
    // "[", or one that ends before its "]" (the elements are then emptied).
    void FromJSONString(const VString& inText);

    int32_t GetCountOfElements(VError* outError = nullptr) const;
    // Each returns the last error; without one and with a buffer that holds
    // the count, one entry per element.
    VError ToArrayShort(int16_t* outValues) const;
    VError ToArrayLong(int32_t* outValues) const;
    VError ToArrayReal(double* outValues) const;
    // True for "true" in any case.
    VError ToArrayBool(char* outValues) const;
    // Without inAppend the sequence is emptied first in every case.
    VError ToArrayString(std::vector<VString>& ioTexts, bool inAppend = false) const;

private:
    void _Parse(const VString& inText);

    VError fLastError = VE_OK;
    std::vector<VString> fElements;
    int32_t fCount = 0;
};

} // namespace qurn
