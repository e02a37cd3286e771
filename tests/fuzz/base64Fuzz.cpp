// Base64 text from outside: the toolbox's decoder in both conformances, the
// server's decoder of request headers, and the driver-side text form. Bytes
// that decode must encode back to text that decodes to the same bytes.
#include "FuzzSupport.h"

#include "Base64Coder.h"
#include "Request.h"
#include "VMemoryBuffer.h"
#include "VString.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 16)
        return 0;
    using qurn::Base64Coder;
    for (auto conformance : {Base64Coder::eConformance_SkipWhiteSpace, Base64Coder::eConformance_Strict}) {
        std::vector<uint8_t> decoded(Base64Coder::GetMaxDecodedSize(inSize) + 1);
        size_t decodedSize = 0;
        const bool ok = Base64Coder::Decode(inData, inSize, decoded.data(), &decodedSize, conformance);
        qurn_fuzz::Check(decodedSize <= Base64Coder::GetMaxDecodedSize(inSize), "decoded more than the most");
        qurn_fuzz::Check(ok || decodedSize == 0, "a failed decoding kept bytes");

        qurn::VMemoryBuffer<1024, 2, 1048576> buffer;
        const bool bufferOk = Base64Coder::Decode(inData, inSize, buffer, conformance);
        qurn_fuzz::Check(bufferOk == ok, "the two decoders disagree");
        if (!ok)
            continue;
        qurn_fuzz::Check(buffer.GetDataSize() == decodedSize &&
                             std::equal(decoded.begin(), decoded.begin() + decodedSize, buffer.GetDataPtr()),
                         "the two decoders give other bytes");
        qurn::VMemoryBuffer<1024, 2, 1048576> text;
        qurn_fuzz::Check(Base64Coder::Encode(decoded.data(), decodedSize, text, Base64Coder::kDefaultGroupsPerLine),
                         "decoded bytes do not encode");
        qurn::VMemoryBuffer<1024, 2, 1048576> again;
        qurn_fuzz::Check(Base64Coder::Decode(text.GetDataPtr(), text.GetDataSize(), again,
                                             Base64Coder::eConformance_SkipWhiteSpace) &&
                             again.GetDataSize() == decodedSize &&
                             std::equal(decoded.begin(), decoded.begin() + decodedSize, again.GetDataPtr()),
                         "encoded bytes do not decode to themselves");
    }

    const std::string_view view(reinterpret_cast<const char*>(inData), inSize);
    std::string serverBytes;
    if (kyvo::server::DecodeBase64(view, serverBytes)) {
        std::string again;
        qurn_fuzz::Check(kyvo::server::DecodeBase64(kyvo::server::EncodeBase64(serverBytes), again) &&
                             again == serverBytes,
                         "the server's Base64 does not come back");
    }

    qurn::VString text;
    text.FromBlock(inData, static_cast<uint32_t>(inSize), qurn::VTC_UTF_8);
    qurn::VMemoryBuffer<1024, 2, 1048576> fromString;
    text.DecodeBase64(fromString);
    qurn::VString asText(text);
    asText.DecodeBase64(qurn::VTC_UTF_8);
    return 0;
}
