// VJSONFile.cpp - JSON text read from and written to files.
//
// The reader and the writer sit below the files; their file operations are
// defined here, with the files.

#include "VFile.h"
#include "VFilePath.h"
#include "VJSONImporter.h"
#include "VJSONValue.h"
#include "VJSONWriter.h"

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
    VString text;
    VJSONWriter writer(inOptions);
    const VError error = writer.StringifyValue(inValue, text);
    if (error != VE_OK)
        return error;
    return inFile->SetContentAsString(text, VTC_UTF_8, eCRM_NATIVE);
}

VError VJSONValue::LoadFromFile(const VFile* inFile) { return VJSONImporter::ParseFile(inFile, *this, 0); }

VError VJSONValue::SaveToFile(VFile* inFile) const
{
    return VJSONWriter::StringifyValueToFile(inFile, *this, kJSONQuoted);
}

} // namespace qurn
