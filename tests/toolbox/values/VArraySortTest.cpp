// Sorting of the typed arrays: every kind both ways against std::stable_sort,
// sorts in step, the shuffle, and the number of comparisons on the inputs
// that make a naive quicksort quadratic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "ValueTestSupport_p.h"
#include "VArrayBoolean.h"
#include "VArrayFloat.h"
#include "VArrayImage.h"
#include "VArrayScalar.h"
#include "VArrayString.h"

namespace qurn {
namespace {

using testing_p::Text;

// Builds keys from a fixed random seed, sorts them through the array classes and compares the
// outcome with a standard-library sort. Control runs from a test through CheckNumbers or
// CheckKind, which cover the sizes in kSizes in both directions, into CheckSorts, which sorts and
// asserts. Element access travels along as put, take and less callables, so one checker serves
// arrays with different accessors. Array positions count from 1 and the key vectors from 0, hence
// the i + 1. The later tests use fixed inputs, and the last one counts comparisons through a small
// ISortable.
const int32_t kSizes[] = {0, 1, 2, 9, 10, 1000};

// Sorts keys put into an array of class A, alone and as the first of two
// arrays in step, and checks the order against std::stable_sort of the keys.
template <class A, class K>
void CheckSorts(const std::vector<K>& inKeys, bool inDescending, const std::function<void(A&, const K&, int32_t)>& inPut,
                const std::function<K(const A&, int32_t)>& inTake, const std::function<bool(const K&, const K&)>& inLess)
{
    const int32_t n = static_cast<int32_t>(inKeys.size());
    // Descending swaps the arguments instead of negating the result. Equal keys thus still compare
    // false both ways, as the strict ordering of std::stable_sort demands.
    auto before = [&](const K& a, const K& b) { return inDescending ? inLess(b, a) : inLess(a, b); };
    std::vector<K> expected = inKeys;
    std::stable_sort(expected.begin(), expected.end(), before);
    // Equality here means that neither key sorts before the other. Plain == would reject two NaN
    // keys, and would tell a missing decimal from a stored 0 although both rank alike. It also
    // means the array sort need not be stable to pass.
    auto same = [&](const K& a, const K& b) { return !inLess(a, b) && !inLess(b, a); };

    A alone(n);
    A first(n);
    VArrayLong follower(n);
    for (int32_t i = 0; i < n; ++i) {
        inPut(alone, inKeys[i], i + 1);
        inPut(first, inKeys[i], i + 1);
        // The follower records where each key came from. Keys {30, 10} sorted ascending must leave
        // it as {1, 0}, which leads back to inKeys[1] = 10 and inKeys[0] = 30.
        follower.FromLong(i, i + 1);
    }
    alone.Sort(1, n, inDescending);
    // The list of arrays is variadic and ends at nullptr, so the terminator must stay last.
    VArrayValue::SynchronizedSort(inDescending, &first, &follower, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        // A failing ASSERT leaves only this helper, so the caller still goes on to the next
        // direction and size.
        ASSERT_TRUE(same(inTake(alone, i + 1), expected[i])) << "alone, at " << i;
        ASSERT_TRUE(same(inTake(first, i + 1), expected[i])) << "in step, at " << i;
        // The follower took the same permutation.
        ASSERT_TRUE(same(inKeys[follower.GetLong(i + 1)], expected[i])) << "follower, at " << i;
    }
}

template <class A, class K>
void CheckKind(const std::function<K(std::mt19937&)>& inMake, const std::function<void(A&, const K&, int32_t)>& inPut,
               const std::function<K(const A&, int32_t)>& inTake, const std::function<bool(const K&, const K&)>& inLess)
{
    // The fixed seed gives the same keys on every run. The generator carries on from one size to
    // the next instead of starting over.
    std::mt19937 random(27);
    for (int32_t n : kSizes) {
        std::vector<K> keys(n);
        // Filled by index because K can be bool: std::vector<bool> hands out proxies, which a loop
        // over K& could not bind to.
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = inMake(random);
        for (bool descending : {false, true}) {
            // The assertions sit in a shared helper, so their own line says nothing about the size
            // or direction that failed; the trace adds both.
            SCOPED_TRACE(testing::Message() << "n " << n << (descending ? " descending" : " ascending"));
            CheckSorts<A, K>(keys, descending, inPut, inTake, inLess);
        }
    }
}

// Supplies the callables for arrays whose Set and Get work on the raw element type, so a caller
// passes only a key generator.
template <class A, class Raw>
void CheckNumbers(const std::function<Raw(std::mt19937&)>& inMake)
{
    CheckKind<A, Raw>(
        inMake, [](A& a, const Raw& k, int32_t p) { a.Set(k, p); }, [](const A& a, int32_t p) { return a.Get(p); },
        [](const Raw& a, const Raw& b) {
            // With operator<, NaN would be equivalent to every number while 1 and 2 still differ.
            // That is no strict weak ordering, and std::stable_sort requires one.
            if constexpr (std::is_floating_point_v<Raw>)
                return CompareRealsForSort(a, b) < 0;
            else
                return a < b;
        });
}

TEST(VArraySort, EveryKindBothWaysInStableSortOrder)
{
    {
        SCOPED_TRACE("byte");
        CheckNumbers<VArrayByte, int8_t>([](std::mt19937& r) { return static_cast<int8_t>(r()); });
    }
    {
        SCOPED_TRACE("word");
        // The subtraction is unsigned and wraps; the cast brings the negative values back, so the
        // keys run from -25 to 24 and repeat often among 1000 elements.
        CheckNumbers<VArrayWord, int16_t>([](std::mt19937& r) { return static_cast<int16_t>(r() % 50 - 25); });
    }
    {
        SCOPED_TRACE("long");
        CheckNumbers<VArrayLong, int32_t>([](std::mt19937& r) { return static_cast<int32_t>(r()); });
    }
    {
        SCOPED_TRACE("long8");
        // Two 32-bit draws fill both halves, so keys differ in the high word and take either sign.
        CheckNumbers<VArrayLong8, int64_t>(
            [](std::mt19937& r) { return static_cast<int64_t>((uint64_t{r()} << 32) | r()); });
    }
    {
        SCOPED_TRACE("real with NaN");
        CheckNumbers<VArrayReal, double>([](std::mt19937& r) {
            // One draw in ten gives NaN and one gives -0.0. The rest are quarters from -25 to
            // 24.75, with an ordinary 0.0 when r() % 200 is 100.
            const uint32_t pick = r() % 10;
            return pick == 0 ? std::nan("") : (pick == 1 ? -0.0 : static_cast<double>(static_cast<int32_t>(r() % 200) - 100) / 4);
        });
    }
    {
        SCOPED_TRACE("duration");
        CheckNumbers<VArrayDuration, int64_t>([](std::mt19937& r) { return static_cast<int64_t>(r() % 100) - 50; });
    }
    {
        SCOPED_TRACE("time, stamps unsigned");
        // The shift puts two random bits at the very top, so about half of the stamps have bit 63
        // set. Compared as signed numbers these would sort before the small ones; as unsigned they
        // belong after them.
        CheckKind<VArrayTime, uint64_t>(
            [](std::mt19937& r) { return (uint64_t{r() % 4} << 62) | (r() % 1000); },
            [](VArrayTime& a, const uint64_t& k, int32_t p) { a.FromTime(VTime(k), p); },
            [](const VArrayTime& a, int32_t p) {
                VTime t;
                a.GetTime(t, p);
                return t.GetStamp();
            },
            [](const uint64_t& a, const uint64_t& b) { return a < b; });
    }
    {
        SCOPED_TRACE("boolean");
        // The order is false before true: !a && b holds for that one pair and for no other.
        CheckKind<VArrayBoolean, bool>(
            [](std::mt19937& r) { return (r() & 1) != 0; },
            [](VArrayBoolean& a, const bool& k, int32_t p) { a.FromBoolean(k, p); },
            [](const VArrayBoolean& a, int32_t p) { return a.GetBoolean(p); },
            [](const bool& a, const bool& b) { return !a && b; });
    }
    {
        SCOPED_TRACE("decimal, missing entries as 0");
        // Key: 1000 for a missing entry, else the value.
        CheckKind<VArrayFloat, int32_t>(
            [](std::mt19937& r) { return r() % 7 == 0 ? 1000 : static_cast<int32_t>(r() % 11) - 5; },
            [](VArrayFloat& a, const int32_t& k, int32_t p) {
                // A key of 1000 lies outside the generated values -5 to 5. Skipping it leaves the
                // entry unset, which GetEntry later reports as a null pointer.
                if (k != 1000)
                    a.FromFloat(VFloat(k), p);
            },
            [](const VArrayFloat& a, int32_t p) {
                const VFloat* entry = a.GetEntry(p);
                return entry == nullptr ? 1000 : static_cast<int32_t>(entry->GetLong());
            },
            [](const int32_t& a, const int32_t& b) { return (a == 1000 ? 0 : a) < (b == 1000 ? 0 : b); });
    }
    {
        SCOPED_TRACE("string, missing entries first");
        // Key: "-" for a missing entry.
        CheckKind<VArrayString, std::string>(
            [](std::mt19937& r) {
                if (r() % 9 == 0)
                    return std::string("-");
                std::string text;
                // The length is 0 to 2, so empty text occurs as a real entry and must stay
                // distinct from a missing one. The letters a to c cannot clash with the "-" key.
                for (uint32_t i = r() % 3; i > 0; --i)
                    text += static_cast<char>('a' + r() % 3);
                return text;
            },
            [](VArrayString& a, const std::string& k, int32_t p) {
                if (k != "-")
                    a.FromString(VString(k.c_str()), p);
            },
            [](const VArrayString& a, int32_t p) {
                const VString* entry = a.GetEntry(p);
                return entry == nullptr ? std::string("-") : Text(*entry);
            },
            [](const std::string& a, const std::string& b) {
                // A missing entry comes before any text, even empty text, and two missing entries
                // are equal. This must be settled first, or "-" would be compared as if it were
                // text.
                if (a == "-" || b == "-")
                    return a == "-" && b != "-";
                return VString(a.c_str()).CompareToString(VString(b.c_str()), true) == CR_SMALLER;
            });
    }
}

TEST(VArraySort, RealsThatAreNotNumbers)
{
    const double nan = std::nan("");
    for (bool descending : {false, true}) {
        VArrayReal reals;
        for (double d : {nan, 2.0, nan, 1.0, 3.0})
            reals.AppendReal(d);
        reals.Sort(1, 5, descending);
        // NaN ranks above every number: the two of them end at positions 4 and 5 ascending, and at
        // 1 and 2 descending.
        const int32_t firstNaN = descending ? 1 : 4;
        for (int32_t p = 1; p <= 5; ++p)
            EXPECT_EQ(std::isnan(reals.GetReal(p)), p == firstNaN || p == firstNaN + 1) << p;
        // The first real number follows any leading NaN: 1.0 at position 1 ascending, 3.0 at
        // position 3 descending.
        EXPECT_EQ(reals.GetReal(descending ? 3 : 1), descending ? 3.0 : 1.0);
    }
}

TEST(VArraySort, RangesAndSortsInStep)
{
    auto longs = [](std::initializer_list<int32_t> inItems) {
        VArrayLong a;
        for (int32_t i : inItems)
            a.AppendLong(i);
        return a;
    };
    auto items = [](const VArrayLong& inArray) {
        std::vector<int32_t> result;
        for (int32_t i = 1; i <= inArray.GetCount(); ++i)
            result.push_back(inArray.GetLong(i));
        return result;
    };
    VArrayLong a = longs({3, 1, 2});
    a.Sort(1, 1);
    // A range that starts below 1, ends past the count or runs backwards is ignored as a whole.
    // Were 0 to 3 clipped to 1 to 3, the array would become 1, 2, 3.
    a.Sort(0, 3);
    a.Sort(2, 4);
    a.Sort(3, 2);
    EXPECT_EQ(items(a), (std::vector<int32_t>{3, 1, 2}));
    a.Sort(2, 3, true);
    EXPECT_EQ(items(a), (std::vector<int32_t>{3, 2, 1}));

    VArrayBoolean bits(3);
    bits.FromBoolean(true, 2);
    // The single true bit goes to position 1 descending and to 3 ascending; the partial sort
    // further down then moves it from 3 to 2.
    bits.Sort(1, 3, true);
    EXPECT_TRUE(bits.GetBoolean(1) && !bits.GetBoolean(2) && !bits.GetBoolean(3));
    bits.Sort(1, 3, false);
    EXPECT_TRUE(!bits.GetBoolean(1) && !bits.GetBoolean(2) && bits.GetBoolean(3));
    bits.Sort(2, 3, true); // a part: the general sort
    EXPECT_TRUE(!bits.GetBoolean(1) && bits.GetBoolean(2) && !bits.GetBoolean(3));

    VArrayLong keys = longs({3, 1, 2});
    VArrayString names;
    for (const char* n : {"c", "a", "b"})
        names.AppendString(VString(n));
    VArrayValue::SynchronizedSort(false, &keys, &names, nullptr);
    EXPECT_EQ(items(keys), (std::vector<int32_t>{1, 2, 3}));
    VString name;
    names.GetString(name, 1);
    EXPECT_EQ(Text(name), "a");
    names.GetString(name, 3);
    EXPECT_EQ(Text(name), "c");

    // A follower shorter than the first array: nothing is sorted.
    VArrayLong shortFollower = longs({1, 2});
    VArrayValue::SynchronizedSort(false, &keys, &shortFollower, nullptr);
    // By now keys is already in order, so an array out of order is needed to show that nothing
    // moves.
    VArrayLong unsorted = longs({2, 1, 3});
    VArrayValue::SynchronizedSort(false, &unsorted, &shortFollower, nullptr);
    EXPECT_EQ(items(unsorted), (std::vector<int32_t>{2, 1, 3}));
    // Without the short follower the same array sorts normally.
    VArrayValue::SynchronizedSort(true, &unsorted, nullptr);
    EXPECT_EQ(items(unsorted), (std::vector<int32_t>{3, 2, 1}));
    // The terminator comes first, so the list is empty and the call just has to return.
    VArrayValue::SynchronizedSort(true, nullptr);

    // Pictures cannot be ordered: nothing moves.
    VArrayImage pictures(3);
    pictures.Sort(1, 3);
    VArrayValue::SynchronizedSort(false, &pictures, nullptr);
    EXPECT_EQ(pictures.GetCount(), 3);
}

TEST(VArraySort, Unsort)
{
    auto letters = [](const char* inText) {
        VArrayString a;
        // std::string(1, *c) makes terminated text of one letter, and the temporary lives until
        // AppendString has returned.
        for (const char* c = inText; *c != 0; ++c)
            a.AppendString(VString(std::string(1, *c).c_str()));
        return a;
    };
    auto text = [](const VArrayString& inArray) {
        std::string result;
        VString entry;
        for (int32_t i = 1; i <= inArray.GetCount(); ++i) {
            inArray.GetString(entry, i);
            result += Text(entry);
        }
        return result;
    };
    // The shuffle is a fixed permutation, so exact results can be expected. With five entries,
    // positions 1 to 5 receive the old entries 5, 3, 2, 4 and 1.
    for (auto [before, after] : std::vector<std::pair<const char*, const char*>>{
             {"ab", "ba"}, {"abcde", "ecbda"}, {"a", "a"}, {"", ""}}) {
        VArrayString a = letters(before);
        a.Unsort();
        EXPECT_EQ(text(a), after) << before;
    }
    // Booleans follow the same pattern bit by bit.
    VArrayBoolean bits(5);
    bits.FromBoolean(true, 1);
    bits.FromBoolean(true, 2);
    bits.Unsort();
    std::string pattern;
    for (int32_t i = 1; i <= 5; ++i)
        pattern += bits.GetBoolean(i) ? '1' : '0';
    // Old bits 1 and 2 are set. By the five-entry permutation they land at positions 5 and 3,
    // giving 00101.
    EXPECT_EQ(pattern, "00101");
}

// Counts the comparisons of the sort in step.
class CountingSortable : public ISortable {
public:
    explicit CountingSortable(std::vector<int32_t> inKeys) : fKeys(std::move(inKeys)) {}
    // The buffer argument is ignored because the keys live in this object; the two positions index
    // fKeys directly and so count from 0.
    void SwapElements(uint8_t*, int32_t inA, int32_t inB) override { std::swap(fKeys[inA], fKeys[inB]); }
    int32_t CompareElements(uint8_t*, int32_t inA, int32_t inB) override
    {
        ++fComparisons;
        // Compares instead of subtracting, since the difference of two full-range int32 keys can
        // overflow.
        return fKeys[inA] < fKeys[inB] ? -1 : (fKeys[inB] < fKeys[inA] ? 1 : 0);
    }
    std::vector<int32_t> fKeys;
    int64_t fComparisons = 0;
};

// Seeds its generator anew on each call, so the same name and count give the same keys; the caller
// relies on this when it sorts them a second time. For a count of 6, "reversed" is 6 5 4 3 2 1 and
// "organ pipe" is 0 1 2 2 1 0. An unlisted name gives equal keys.
std::vector<int32_t> Pattern(const std::string& inName, int32_t inCount)
{
    std::mt19937 random(5);
    std::vector<int32_t> keys(inCount);
    for (int32_t i = 0; i < inCount; ++i) {
        if (inName == "random")
            keys[i] = static_cast<int32_t>(random());
        else if (inName == "sorted")
            keys[i] = i;
        else if (inName == "reversed")
            keys[i] = inCount - i;
        else if (inName == "organ pipe")
            keys[i] = std::min(i, inCount - 1 - i);
        else if (inName == "few distinct")
            keys[i] = static_cast<int32_t>(random() % 4);
        else if (inName == "two values")
            keys[i] = static_cast<int32_t>(random() % 2);
        else
            keys[i] = 7;
    }
    return keys;
}

TEST(VArraySort, ComparisonsStayWithinFourNLogN)
{
    const int32_t n = 50000;
    // For 50000 keys log2 is about 15.6, so the bound is about 3.1 million comparisons, where a
    // quadratic sort needs on the order of a billion.
    const double bound = 4.0 * n * std::log2(n);
    for (const char* name :
         {"random", "sorted", "reversed", "organ pipe", "few distinct", "two values", "all equal"}) {
        CountingSortable sortable(Pattern(name, n));
        std::vector<int32_t> expected = sortable.fKeys;
        std::sort(expected.begin(), expected.end());
        ISortable* list[] = {&sortable, nullptr};
        const uint8_t ascending = 0;
        // Both bounds are inclusive and count from 0, so the last one is n - 1; n would make
        // CompareElements read past the end of fKeys.
        ISortable::MultiCriteriaQSort(list, &ascending, 1, 0, n - 1);
        EXPECT_EQ(sortable.fKeys, expected) << name;
        EXPECT_LE(static_cast<double>(sortable.fComparisons), bound) << name;

        // The raw sort, on the same keys, both ways.
        std::vector<int32_t> raw = Pattern(name, n);
        QSort(raw.data(), n, 0);
        EXPECT_EQ(raw, expected) << name;
        // This run starts from the ascending result of the call before, so it also covers fully
        // reversed input.
        QSort(raw.data(), n, 1);
        // Non-decreasing when read backwards means non-increasing when read forwards, with equal
        // neighbours allowed.
        EXPECT_TRUE(std::is_sorted(raw.rbegin(), raw.rend())) << name;
    }
}

} // namespace
} // namespace qurn
