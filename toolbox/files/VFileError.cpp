/*
 * Builds the error records of files and folders and pushes them for the caller to find. Report
 * filters platform results and ReportOwn supplies failures without a native code; both end in
 * Record, which creates the error, adds its parameters and returns its code.
 */
#include "VFileError.h"

#include "StPackedDictionaryKey.h"
#include "VFile.h"
#include "VFolder.h"
#include "VValueBag.h"

namespace qurn {

VFileError::VFileError(const VFile* inFile, VError inError, int32_t inNativeError)
    : VErrorBase(inError, inNativeError), fPath(inFile->GetPath())
{
    AddNameAndPath();
}

VFileError::VFileError(const VFolder* inFolder, VError inError, int32_t inNativeError)
    : VErrorBase(inError, inNativeError), fPath(inFolder->GetPath())
{
    AddNameAndPath();
}

VFileError::VFileError(const VFilePath& inPath, VError inError, int32_t inNativeError)
    : VErrorBase(inError, inNativeError), fPath(inPath)
{
    AddNameAndPath();
}

VFileError::~VFileError() = default;

void VFileError::GetErrorDescription(VString& outText) const
{
    VErrorBase::GetErrorDescription(outText);
}

void VFileError::AddNameAndPath()
{
    VString name;
    fPath.GetName(name);
    GetBag()->SetAttribute(StPackedDictionaryKey("name"), name);
    GetBag()->SetAttribute(StPackedDictionaryKey("path"), fPath.GetPath());
}

VError VFileError::Report(const VFilePath& inPath, VError inResult, VError inAction, std::initializer_list<Param> inParams)
{
    // A status from MakeNativeStatus has component 0 and so goes on to be recorded; an error that
    // already has a component passes through, which keeps it from being recorded twice.
    if (inResult == VE_OK || ComponentOf(inResult) != 0)
        return inResult;
    return Record(inPath, EncodedNativeErrorToVError(inResult, inAction), VErrorToNativeError(inResult), inAction,
                  inParams);
}

VError VFileError::ReportOwn(const VFilePath& inPath, VError inAction, std::initializer_list<Param> inParams,
                             VError inCode)
{
    // With action 614 and no inCode, both code and action are 614; with inCode 600, the code is
    // 600 and the action stays 614.
    return Record(inPath, inCode != VE_OK ? inCode : inAction, 0, inAction, inParams);
}

VError VFileError::Record(const VFilePath& inPath, VError inCode, int32_t inNative, VError inAction,
                          std::initializer_list<Param> inParams)
{
    VFileError* error = new VFileError(inPath, inCode, inNative);
    error->SetActionError(inAction);
    for (const Param& param : inParams) {
        // Lets callers list optional parameters unconditionally and pass null for those that do
        // not apply.
        if (param.fValue != nullptr)
            error->GetBag()->SetAttribute(StPackedDictionaryKey(param.fName), *param.fValue);
    }
    _PushRetainedError(error);
    return inCode;
}

} // namespace qurn
