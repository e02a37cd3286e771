// VFileDesc.h - an open file, as opening a VFile hands it back.
//
// Reads and writes at 64-bit positions from the start of the file, or at the
// current position (where the last transfer ended); gets and sets the size
// and the position; flushes. Every failure records a file error on the owner
// file whose code is the native code mapped (else the action code), whose
// native code is the system's, and whose action code names the operation
// (213 to 219), with the parameters "count", "offset" and "size" where they
// apply. A failure never closes the file. One descriptor serves one task.
#pragma once

#include <cstdint>

#include "VObject.h"
#include "VError.h"
#include "XLinuxFile.h"

namespace qurn {

class VFile;

class VFileDesc : public VObject {
public:
    // Takes the descriptor inFD and retains the file.
    VFileDesc(const VFile* inFile, int inFD, FileAccess inAccess);
    VFileDesc(const VFileDesc&) = delete;
    VFileDesc& operator=(const VFileDesc&) = delete;
    // Closes the file (its locks go with it) and releases the owner.
    ~VFileDesc() override;

    FileAccess GetMode() const { return fAccess; }
    const VFile* GetParentFile() const { return fFile; }

    // The size in bytes; 0 (and a recorded 218) when it cannot be read.
    int64_t GetSize() const;
    // The same with the failure returned.
    VError GetSize(int64_t& outSize) const;
    VError SetSize(int64_t inSize) const;
    VError GetData(void* outBuffer, int64_t inCount, int64_t inPosition, int64_t* outCount = nullptr) const;
    VError GetDataAtPos(void* outBuffer, int64_t inCount, int64_t inPosition = 0, int64_t* outCount = nullptr) const;
    VError PutData(const void* inBytes, int64_t inCount, int64_t inPosition, int64_t* outCount = nullptr) const;
    VError PutDataAtPos(const void* inBytes, int64_t inCount, int64_t inPosition = 0,
                        int64_t* outCount = nullptr) const;
    int64_t GetPos() const;
    VError SetPos(int64_t inOffset, bool inFromStart) const;
    VError Flush() const;

    // The platform half.
    XLinuxFileDesc& GetImpl() const { return fImpl; }

private:
    VError Transfer(bool inWrite, void* ioBuffer, int64_t inCount, int64_t inPosition, bool inAtMark,
                    int64_t* outCount) const;
    VError Fail(int32_t inNative, VError inAction, const int64_t* inCount, const int64_t* inOffset,
                const int64_t* inSize) const;

    FileAccess fAccess;
    const VFile* fFile;
    mutable XLinuxFileDesc fImpl;
};

} // namespace qurn
