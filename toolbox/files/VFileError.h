// VFileError.h - the error record of files, open files and folders.
//
// A toolbox error that also keeps the path of the item concerned and carries
// it in its parameters: "name" (the last component: a file's name with its
// extension, a folder's name without its colon) and "path" (the colon form).
// The operation that reports it sets its action code and adds its own
// parameters ("access", "options", "destination", ...).
//
// Reporting a platform result (every file operation): 0 is success; a code
// with a component is already a toolbox error and is handed back unchanged
// with nothing recorded; a bare native code (a classic status such as -43, or
// an errno) becomes a recorded file error whose code is the runtime's mapping
// of that native code, else the operation's action code.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "VErrorBase.h"
#include "VFilePath.h"

namespace qurn {

class VFile;
class VFolder;
class VValueSingle;

// File codes of component "qurn".
constexpr VError VE_FILE_NOT_FOUND = MakeToolboxError(600);
constexpr VError VE_FILE_CANNOT_RENAME = MakeToolboxError(601);
constexpr VError VE_FILE_CANNOT_OPEN = MakeToolboxError(602);
constexpr VError VE_FILE_CANNOT_DELETE = MakeToolboxError(604);
constexpr VError VE_FILE_CANNOT_COPY = MakeToolboxError(605);
constexpr VError VE_FILE_CANNOT_MOVE = MakeToolboxError(606);
constexpr VError VE_FILE_CANNOT_CREATE = MakeToolboxError(607);
constexpr VError VE_FILE_CANNOT_GET_ATTRIBUTES = MakeToolboxError(608);
constexpr VError VE_FILE_CANNOT_SET_ATTRIBUTES = MakeToolboxError(609);
constexpr VError VE_FILE_CANNOT_CREATE_ALIAS = MakeToolboxError(610);
constexpr VError VE_FILE_CANNOT_RESOLVE_ALIAS = MakeToolboxError(611);
constexpr VError VE_FILE_CANNOT_REVEAL = MakeToolboxError(612);
constexpr VError VE_FILE_BAD_NAME = MakeToolboxError(614);
constexpr VError VE_FILE_CANNOT_EXCHANGE = MakeToolboxError(615);
constexpr VError VE_FILE_ALIAS_TO_FOLDER = MakeToolboxError(617);
constexpr VError VE_FILE_ALIAS_TO_FILE = MakeToolboxError(618);
constexpr VError VE_FOLDER_NOT_FOUND = MakeToolboxError(650);
constexpr VError VE_DISK_FULL = MakeToolboxError(658);

// Action codes of an open file.
constexpr VError VE_FILEDESC_CANNOT_GET_POS = MakeToolboxError(213);
constexpr VError VE_FILEDESC_CANNOT_SET_POS = MakeToolboxError(214);
constexpr VError VE_FILEDESC_CANNOT_READ = MakeToolboxError(215);
constexpr VError VE_FILEDESC_CANNOT_WRITE = MakeToolboxError(216);
constexpr VError VE_FILEDESC_CANNOT_FLUSH = MakeToolboxError(217);
constexpr VError VE_FILEDESC_CANNOT_GET_SIZE = MakeToolboxError(218);
constexpr VError VE_FILEDESC_CANNOT_SET_SIZE = MakeToolboxError(219);

// A bare native code: the number in the low half, no component.
constexpr VError MakeNativeStatus(int32_t inCode) { return inCode == 0 ? VE_OK : MakeVError(0, inCode); }

class VFileError : public VErrorBase {
public:
    // The file must be given.
    VFileError(const VFile* inFile, VError inError, int32_t inNativeError);
    VFileError(const VFolder* inFolder, VError inError, int32_t inNativeError);
    VFileError(const VFilePath& inPath, VError inError, int32_t inNativeError);
    ~VFileError() override;

    const VFilePath& GetPath() const { return fPath; }

    void GetErrorDescription(VString& outText) const override;

    // One parameter of the reporting operation: its name and its value
    // (texts as strings, numbers as 32-bit values).
    struct Param {
        const char* fName;
        const VValueSingle* fValue;
    };

    // Reports a platform result of the operation inAction on inPath (see the
    // head of this file); returns what the operation returns.
    static VError Report(const VFilePath& inPath, VError inResult, VError inAction,
                         std::initializer_list<Param> inParams = {});
    // Records a failure that no platform code explains (an invalid path, an
    // alias to the wrong kind of item): native code 0, the action as code
    // unless inCode gives another.
    static VError ReportOwn(const VFilePath& inPath, VError inAction, std::initializer_list<Param> inParams = {},
                            VError inCode = VE_OK);

private:
    static VError Record(const VFilePath& inPath, VError inCode, int32_t inNative, VError inAction,
                         std::initializer_list<Param> inParams);

    void AddNameAndPath();

    VFilePath fPath;
};

} // namespace qurn
