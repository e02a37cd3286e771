// VJSONFile.cpp - JSON text read from and written to files.
//
// The reader and the writer sit below the files; their file operations are
// defined here, with the files.

#include <new>
#include <string>

#include "VErrorBase.h"
#include "VFile.h"
#include "VFilePath.h"
#include "VJSONImporter.h"
#include "VJSONValue.h"
#include "VJSONWriter.h"
#include "VTextConverters.h"

namespace qurn {

VError VJSONImporter::ParseFile(const VFile* inFile, VJSONValue& outValue, uint32_t inOptions)
{
    if (inFile == nullptr) {
        outValue.SetUndefined();
        return VE_OK;
    }
    VString text;
    const VError error = inFile->GetContentAsString(text, VTC_UTF_8, eCRM_NATIVE);
    if (error != VE_OK)
        return error;
    VString path;
    inFile->GetPath(path, FPS_POSIX);
    VJSONImporter importer(text, inOptions);
    importer.SetSource(path);
    return importer.Parse(outValue);
}

VError VJSONWriter::StringifyValueToFile(VFile* inFile, const VJSONValue& inValue, uint32_t inOptions)
{
    if (inFile == nullptr)
        return VE_OK;
    // The UTF-8 text of the writer itself, not a conversion of its UTF-16
    // text: a lone surrogate, which UTF-8 cannot carry, stays an escape and
    // reads back the same.
    std::string bytes;
    VJSONWriter writer(inOptions);
    const VError error = writer.StringifyValueToUTF8(inValue, bytes);
    if (error != VE_OK)
        return error;
    size_t markSize = 0;
    const uint8_t* mark = VTextConverters::GetBOMForCharSet(VTC_UTF_8, &markSize);
    try {
        bytes.insert(0, reinterpret_cast<const char*>(mark), markSize);
    } catch (const std::bad_alloc&) {
        return vThrowError(VE_MEMORY_FULL);
    }
    return inFile->SetContent(bytes.data(), bytes.size());
}

VError VJSONValue::LoadFromFile(const VFile* inFile) { return VJSONImporter::ParseFile(inFile, *this, 0); }

VError VJSONValue::SaveToFile(VFile* inFile) const
{
    return VJSONWriter::StringifyValueToFile(inFile, *this, kJSONQuoted);
}

} // namespace qurn
