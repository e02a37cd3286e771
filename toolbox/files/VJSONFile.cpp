// The JSON reader's file entry, defined with the files: VFile sits in the
// layer above the JSON reader's.
#include "VFile.h"
#include "VJSONImporter.h"
#include "VJSONValue.h"

namespace qurn
{

VError VJSONImporter::ParseFile(const VFile* inFile, VJSONValue& outValue, uint32_t inOptions)
{
    if (inFile == nullptr)
    {
        outValue.SetUndefined();
        return VE_OK;
    }
    VString text;
    if (const VError error = inFile->GetContentAsString(text, VTC_UTF_8, eCRM_NATIVE); error != VE_OK)
        return error;
    VString source;
    inFile->GetPath(source, FPS_POSIX);
    VJSONImporter importer(text, inOptions);
    importer.SetSource(source);
    return importer.Parse(outValue);
}

} // namespace qurn
