// Time texts from outside: RFC 3339 (and the XML form that reads it), RFC 822
// (HTTP dates), the time's and the duration's own text forms. A time read
// from RFC 3339, a zero date's time of day of any length or sign among them,
// must write RFC 3339 text in UTC and in local time with its offset that
// reads back as that time to the second (the form never writes
// milliseconds) and writes the same text again; the local time is that of a
// zone the input's length picks, UTC or one whose offset once had seconds
// (Amsterdam until 1937, Monrovia until 1972); the same holds for the time
// moved back by some days, before the year 0 too. A duration read from its XML
// text must write ISO 8601 text that reads back as the same count, and a
// text it refuses leaves it null.
#include "FuzzSupport.h"

#include <cstdlib>
#include <ctime>

#include "VDuration.h"
#include "VString.h"
#include "VTime.h"

namespace {

// The time a written text gives back: the whole seconds (a zero date's time
// of day cut towards 0), the zero date at 0 being the null time.
qurn::VTime WholeSeconds(const qurn::VTime& inTime)
{
    int16_t y, m, d, h, mi, s, ms;
    inTime.GetUTCTime(y, m, d, h, mi, s, ms);
    qurn::VTime whole;
    whole.FromStreamFields(y, static_cast<uint8_t>(m), static_cast<uint8_t>(d),
                           static_cast<int32_t>(h * 3600000LL + mi * 60000LL + s * 1000LL));
    if (y == 0 && m == 0 && d == 0 && h == 0 && mi == 0 && s == 0)
        whole.SetNull(true);
    return whole;
}

void CheckWrittenReadsBack(const qurn::VTime& inTime, uint32_t inOptions)
{
    qurn::VString written;
    inTime.GetRfc3339String(written, inOptions);
    qurn::VTime again;
    qurn_fuzz::Check(again.FromRfc3339String(written), "RFC 3339 text written does not read back");
    const qurn::VTime expected = WholeSeconds(inTime);
    qurn_fuzz::Check(again == expected && again.IsNull() == expected.IsNull(),
                     "RFC 3339 text reads back as another time");
    // The null time writes its own text in every zone (the zero date less
    // than a second from 0 reads back as it).
    if (again.IsNull())
        return;
    qurn::VString rewritten;
    again.GetRfc3339String(rewritten, inOptions);
    qurn_fuzz::Check(rewritten.EqualToStringRaw(written), "RFC 3339 text read back writes another text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 12)
        return 0;
    qurn::VString text;
    text.FromBlock(inData, static_cast<uint32_t>(inSize), qurn::VTC_UTF_8);

    qurn::VTime time;
    if (time.FromRfc3339String(text) && !time.IsNull()) {
        static const char* const kZones[] = {"UTC", "Europe/Amsterdam", "Africa/Monrovia"};
        ::setenv("TZ", kZones[inSize % 3], 1); // the C library reads a zone again only when TZ changes
        ::tzset();
        CheckWrittenReadsBack(time, qurn::kRfc3339_UTC);
        CheckWrittenReadsBack(time, 0);
        // The same time moved back by days the input's length picks (decades
        // for a short text): a date before the year 0 makes the time null,
        // whose text reads back null too.
        qurn::VTime moved(time);
        moved.AddDays(-static_cast<int32_t>(inSize) * 400);
        CheckWrittenReadsBack(moved, qurn::kRfc3339_UTC);
        CheckWrittenReadsBack(moved, 0);
    }
    qurn::VTime fromMail;
    fromMail.FromRfc822String(text);
    qurn::VString mail;
    fromMail.GetRfc822String(mail);
    qurn::VTime fromXML;
    fromXML.FromXMLString(text);
    qurn::VTime fromOwn;
    fromOwn.FromString(text);

    qurn::VDuration duration;
    if (duration.FromXMLString(text)) {
        qurn_fuzz::Check(!duration.IsNull(), "a duration read is null");
        qurn::VString iso;
        duration.GetXMLString(iso, 1);
        qurn::VDuration again;
        qurn_fuzz::Check(again.FromXMLString(iso), "a duration's ISO 8601 text does not read back");
        qurn_fuzz::Check(again.GetLong8() == duration.GetLong8(), "a duration's ISO 8601 text reads back as another");
    } else {
        qurn_fuzz::Check(duration.IsNull(), "a duration text refused leaves a duration that is not null");
    }
    qurn::VDuration durationOwn;
    durationOwn.FromString(text);
    return 0;
}
