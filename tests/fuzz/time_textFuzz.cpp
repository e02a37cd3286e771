// Time texts from outside: RFC 3339 (and the XML form that reads it), RFC 822
// (HTTP dates), the time's and the duration's own text forms. A time with a
// date read from RFC 3339 must write RFC 3339 text (without milliseconds,
// which that form never writes) that reads back and writes the same text
// again; a duration read from its XML text must write ISO 8601 text that
// reads back as the same count, and a text it refuses leaves it null. Times on the zero date are left out: a number of seconds reads as a
// time of day of any length (1000000 is 277:46:40), which no RFC 3339 text
// can hold.
#include "FuzzSupport.h"

#include "VDuration.h"
#include "VString.h"
#include "VTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 12)
        return 0;
    qurn::VString text;
    text.FromBlock(inData, static_cast<uint32_t>(inSize), qurn::VTC_UTF_8);

    qurn::VTime time;
    qurn::VString written;
    if (time.FromRfc3339String(text) && !time.IsNull())
        time.GetRfc3339String(written, qurn::kRfc3339_UTC);
    if (!written.IsEmpty() && !written.BeginsWith(qurn::VString("0000-"))) {
        qurn::VTime again;
        qurn_fuzz::Check(again.FromRfc3339String(written), "RFC 3339 text written does not read back");
        qurn::VString rewritten;
        again.GetRfc3339String(rewritten, qurn::kRfc3339_UTC);
        qurn_fuzz::Check(rewritten.EqualToStringRaw(written), "RFC 3339 text reads back as another time");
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
