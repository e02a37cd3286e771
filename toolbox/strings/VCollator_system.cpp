#include "VCollator_system.h"
#include "VCollator_system_p.h"

#include <unicode/ucol.h>
#include <unicode/usearch.h>
#include <unicode/uset.h>
#include <unicode/uversion.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "VIntlMgr.h"
#include "VString.h"

namespace qurn {

struct VCollator_system::Collators {
    UCollator* fSensitive = nullptr;
    UCollator* fInsensitive = nullptr;
    // Worked out by the first caller that asks (a LIKE): walking the rules'
    // contractions costs more than opening the collators, and most processes
    // never match a pattern. Once known, every LIKE reads it with one load.
    static constexpr int8_t kUnknown = -1;
    mutable std::once_flag fPlainASCIIOnce;
    mutable std::atomic<int8_t> fPlainASCII{kUnknown}; // kUnknown, else 0 or 1
    bool PlainASCII() const;
    ~Collators()
    {
        if (fSensitive != nullptr)
            ucol_close(fSensitive);
        if (fInsensitive != nullptr)
            ucol_close(fInsensitive);
    }
};

namespace {

const UChar* AsICU(const UniChar* inUnits) { return reinterpret_cast<const UChar*>(inUnits); }

UCollator* OpenCollator(const std::string& inLocaleID, UColAttributeValue inStrength)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(inLocaleID.c_str(), &status);
    if (U_FAILURE(status)) {
        if (collator != nullptr)
            ucol_close(collator);
        return nullptr;
    }
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, inStrength, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return nullptr;
    }
    return collator;
}

// Whether a set holds an ASCII code point or a string of ASCII units alone.
bool HoldsASCII(const USet* inSet)
{
    const int32_t count = uset_getItemCount(inSet);
    for (int32_t i = 0; i < count; ++i) {
        UChar32 first = 0;
        UChar32 last = 0;
        UChar units[32];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uset_getItem(inSet, i, &first, &last, units, 32, &status);
        if (U_FAILURE(status))
            return true; // a string too long to read is taken for ASCII: the quick scan stays off
        if (length == 0) {
            if (first < 0x80)
                return true;
        } else {
            bool ascii = true;
            for (int32_t k = 0; k < length && ascii; ++k)
                ascii = units[k] < 0x80;
            if (ascii)
                return true;
        }
    }
    return false;
}

// Whether the rules compare ASCII as the root rules do, unit by unit: no ASCII
// letter moved or joined to another (Turkish I, Czech ch, Danish aa), no
// punctuation ignored, no digits read as numbers, case not counted at primary
// strength.
bool KeepsASCIIPlain(const UCollator* inInsensitive, const UCollator* inSensitive)
{
    UErrorCode status = U_ZERO_ERROR;
    for (const UCollator* collator : {inInsensitive, inSensitive}) {
        if (ucol_getAttribute(collator, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE ||
            ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF)
            return false;
    }
    if (ucol_getAttribute(inInsensitive, UCOL_CASE_LEVEL, &status) != UCOL_OFF || U_FAILURE(status))
        return false;
    USet* tailored = ucol_getTailoredSet(inInsensitive, &status);
    USet* contractions = uset_openEmpty();
    ucol_getContractionsAndExpansions(inInsensitive, contractions, nullptr, false, &status);
    const bool plain = U_SUCCESS(status) && tailored != nullptr && !HoldsASCII(tailored) && !HoldsASCII(contractions);
    if (tailored != nullptr)
        uset_close(tailored);
    uset_close(contractions);
    return plain;
}

// An ICU string search of the pattern in the text, closed with the object.
class Search {
public:
    Search(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern, int32_t inPatternSize,
           const UCollator* inCollator)
    {
        UErrorCode status = U_ZERO_ERROR;
        // The search reads the collator's attributes and never changes them.
        fSearch = usearch_openFromCollator(AsICU(inPattern), inPatternSize, AsICU(inText), inTextSize,
                                           const_cast<UCollator*>(inCollator), nullptr, &status);
        if (U_FAILURE(status) && fSearch != nullptr) {
            usearch_close(fSearch);
            fSearch = nullptr;
        }
    }
    ~Search()
    {
        if (fSearch != nullptr)
            usearch_close(fSearch);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // The 0-based offset of the first match at or after the offset, or -1.
    int32_t Following(int32_t inOffset, int32_t* outMatchedSize)
    {
        if (fSearch == nullptr)
            return -1;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t found = usearch_following(fSearch, inOffset, &status);
        if (U_FAILURE(status) || found == USEARCH_DONE)
            return -1;
        *outMatchedSize = usearch_getMatchedLength(fSearch);
        return found;
    }

private:
    UStringSearch* fSearch = nullptr;
};

} // namespace

bool VCollator_system::Collators::PlainASCII() const
{
    int8_t known = fPlainASCII.load(std::memory_order_acquire);
    if (known == kUnknown) {
        std::call_once(fPlainASCIIOnce, [this] {
            fPlainASCII.store(KeepsASCIIPlain(fInsensitive, fSensitive) ? 1 : 0, std::memory_order_release);
        });
        known = fPlainASCII.load(std::memory_order_acquire);
    }
    return known != 0;
}

VCollator_system::VCollator_system(std::shared_ptr<const Collators> inCollators, int32_t inDialect)
    : fCollators(std::move(inCollators))
{
    fDialect = inDialect;
}

bool VCollator_system::HasPlainASCII() const { return fCollators->PlainASCII(); }

VCollator_system* VCollator_system::CreateForLocale(const std::string& inLocaleID, int32_t inDialect)
{
    auto collators = std::make_shared<Collators>();
    collators->fSensitive = OpenCollator(inLocaleID, UCOL_TERTIARY);
    collators->fInsensitive = OpenCollator(inLocaleID, UCOL_PRIMARY);
    if (collators->fSensitive == nullptr || collators->fInsensitive == nullptr)
        return nullptr;
    return new VCollator_system(std::move(collators), inDialect);
}

VCollator_system* VCollator_system::Create(int32_t inDialect, VIntlMgr*)
{
    // The manager's locale is its dialect's, so both roads lead to the same identifier.
    return CreateForLocale(VIntlMgr::GetICULocaleID(inDialect), inDialect);
}

VCollator* VCollator_system::GetRoot()
{
    // Made once and kept for the life of the process: its reference is never released.
    static VCollator* sRoot = CreateForLocale("", 0);
    return sRoot;
}

const void* VCollator_system::GetICUCollator(bool inSensitive) const
{
    return inSensitive ? fCollators->fSensitive : fCollators->fInsensitive;
}

CompareResult VCollator_system::CompareString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2,
                                              int32_t inSize2, bool inSensitive) const
{
    return CompareOnICU(inSensitive ? fCollators->fSensitive : fCollators->fInsensitive, inText1, inSize1, inText2,
                        inSize2);
}

bool VCollator_system::EqualString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2,
                                   int32_t inSize2, bool inSensitive) const
{
    return CompareString(inText1, inSize1, inText2, inSize2, inSensitive) == CR_EQUAL;
}

// The first match, or the last one (forward searches, each from the unit after
// the previous match's first unit, so that overlapping matches count too).
int32_t VCollator_system::Locate(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                 int32_t inPatternSize, bool inSensitive, bool inLast, int32_t* outMatchedSize) const
{
    int32_t found = 0;
    int32_t matched = 0;
    if (inTextSize > 0) {
        if (inPatternSize <= 0) {
            found = 1;
        } else {
            Search search(inText, inTextSize, inPattern, inPatternSize,
                          inSensitive ? fCollators->fSensitive : fCollators->fInsensitive);
            int32_t offset = 0;
            int32_t size = 0;
            while (offset < inTextSize) {
                const int32_t at = search.Following(offset, &size);
                if (at < 0)
                    break;
                if (at < offset) {
                    // An offset inside a letter of two units (Czech ch) gives
                    // back the match at the letter's start, already seen.
                    ++offset;
                    continue;
                }
                found = at + 1;
                matched = size;
                if (!inLast)
                    break;
                offset = at + 1;
            }
        }
    }
    if (outMatchedSize != nullptr)
        *outMatchedSize = matched;
    return found;
}

int32_t VCollator_system::FindString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                     int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const
{
    return Locate(inText, inTextSize, inPattern, inPatternSize, inSensitive, false, outMatchedSize);
}

int32_t VCollator_system::ReversedFindString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                             int32_t inPatternSize, bool inSensitive,
                                             int32_t* outMatchedSize) const
{
    return Locate(inText, inTextSize, inPattern, inPatternSize, inSensitive, true, outMatchedSize);
}

VCollator* VCollator_system::Clone() const { return new VCollator_system(*this); }

void VCollator_system::GetStringComparisonAlgorithmSignature(VString& outSignature) const
{
    UVersionInfo version{};
    ucol_getVersion(fCollators->fSensitive, version);
    char text[U_MAX_VERSION_STRING_LENGTH + 1] = {};
    u_versionToString(version, text);
    outSignature.FromString(VString("system:"));
    outSignature.AppendString(VString(text));
}

} // namespace qurn
