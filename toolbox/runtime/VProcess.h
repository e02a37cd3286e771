// VProcess.h - the toolbox start and the process object.
//
// The toolbox starts in two steps: _EnterLibrary installs the process-wide
// memory managers, then the host makes the single VProcess and calls its Init,
// which starts the runtime managers once, in a fixed order. Deleting the
// process object stops them in reverse order; _LeaveLibrary removes the memory
// managers last.
//
// What the toolbox knows of the process comes from the process itself: its
// command-line arguments from /proc/self/cmdline, its program path from
// /proc/self/exe, and the host's information keys ("CFBundleName",
// "CFBundleShortVersionString", "MemoryAllocator", ...) from environment
// variables of the same names. Without "CFBundleName" the product name is the
// file name of the program.
//
// The start also starts files and file kinds, and fills the process's
// file-system namespace: ".USER_HOME_DIRECTORY" (private) on the user's
// documents folder when there is one, then the definitions of
// "fileSystems.json" in the resources folder when that file exists (an
// invalid one fails the start). The start runs the debug manager's Init (messages off) and, with
// the logger flag, makes and starts the process's logger, which the debug
// manager reaches through ILogger::RetainProcessLogger.
//
// The program's folders follow the install prefix of the program
// (/proc/self/exe as the kernel gives it): see RetainFolder. In the driver,
// that is the host program's.
//
// The process object is a message target of the main task. An application
// built on the toolbox calls Run, which starts the toolbox, runs DoRun and
// DoQuit and ends the main task; QuitAsynchronously, from any thread, asks
// the main task to end and wakes its wait for messages.
#pragma once

#include "VMessage.h"
#include "VObject.h"
#include "VString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qurn {

class ILogger;
class VFile;
class VFilePath;
class VFileSystemNamespace;
class VFolder;
class VResourceFile;
enum ESystemFolderKind : int32_t;

// Installs the process allocator (VObject::sCppMemMgr) and the
// relocatable-handle manager (VMemory::sMemoryMgr) when they are not
// installed yet. Calling it again changes nothing.
void _EnterLibrary();
// Clears VProcess::sInstance and VObject::sAlternateCppMemMgr and uninstalls
// the managers that _EnterLibrary installed (the allocator it made is deleted, unless it runs the toolbox
// heaps: that one stays installed, since blocks may outlive the stop).
void _LeaveLibrary();

class VProcess : public VObject, public IMessageable {
public:
    // Flags of Init.
    enum : uint32_t {
        kInit_Fibers = 4, // run the main task as a fiber (and allow fiber tasks)
        kInit_Logger = 32 // create and start the logger
    };

    VProcess();
    // Runs the stop sequence when Init was called.
    ~VProcess() override;

    // The first call runs the start sequence and answers its result; every
    // later call answers that result and does nothing. Safe from any thread.
    virtual bool Init(uint32_t inFlags);

    // The run loop of an application: on the thread that starts the toolbox
    // (or on the main task while it runs), Init(33) (or its stored result),
    // then DoRun, DoQuit, and the main task is killed. When Init fails,
    // records toolbox error 4 ("VApplication::DoInit failed") and returns.
    void Run();
    // Kills the main task and wakes its wait for messages; the message is
    // not used. Nothing without a main task. Any thread may call it.
    virtual void QuitAsynchronously(const VString* inMessage = nullptr);
    // A main task exists and is not dying.
    bool IsRunning() const;

    // Answers true: every Linux this builds on is recent enough.
    virtual bool DoCheckSystemVersion(int32_t inVersion);

    // The process object from the first Init on; null before and after the stop.
    static VProcess* Get() { return sInstance.load(std::memory_order_acquire); }

    bool IsInitCalled() const { return fInitCalled; }
    bool GetFibersFlag() const { return fFibers; }
    bool GetApplicationSupportFlag() const { return fApplicationSupport; }
    int32_t GetProcessID() const { return fProcessID; }

    // Every argument, the program path first, decoded from UTF-8.
    const std::vector<VString>& GetCommandLineArguments() const { return fArguments; }

    // Sets *outValue to 0, then finds the first argument equal to inName; when
    // another argument follows it, that one is read as an integer into
    // *outValue and the answer is true. Otherwise false. Without a process
    // object, the process's own command line is scanned.
    static bool GetCommandLineArgumentAsLong(const char* inName, int32_t* outValue);

    void GetProductName(VString& outName) const { outName = fProductName; }
    void GetProductVersion(VString& outVersion) const { outVersion = fProductVersion; }
    void GetProductFolderName(VString& outName) const { outName = fProductFolderName; }
    VString GetLogSourceIdentifier() const { return fProductName; }
    // The logger made by Init with the logger flag; null without one. Not retained.
    ILogger* GetLogger() const { return fLogger; }

    // The program's folders and files (VProcessFolders.cpp). The program is
    // /proc/self/exe, taken as the kernel gives it; its folder is 'EXEC' and
    // the prefix above that is 'PLST' and 'BNDL' (/usr for /usr/bin). The
    // answers are new objects (null for an unknown kind), whether or not the
    // folders exist:
    //   'EXEC'  the program's folder          'PLST', 'BNDL'  the prefix
    //   'RSRC'  <prefix>/share/<product folder name>/
    //   'NCMP'  <prefix>/lib/<product folder name>/
    //   'DTDs', 'XSDs', 'XSLs'  the sub-folders DTD, XSD and XSL of 'RSRC'
    // Kinds under the product folder name are null when that name could be
    // read as a path (empty, ".", "..", or holding "/" or ":").
    VFilePath GetExecutableFilePath() const;
    VFilePath GetExecutableFolderPath() const;
    VFile* RetainExecutableFile() const;
    virtual VFolder* RetainFolder(uint32_t inKind) const;
    // The file inName in the folder of inKind when it exists; otherwise, when
    // inFallbackKind is not 0, the one in the folder of inFallbackKind when it
    // exists; otherwise null.
    VFile* RetainFile(uint32_t inKind, const VString& inName, uint32_t inFallbackKind = 0) const;
    // The product's own folder (the product folder name) inside a system
    // folder; kinds outside 1 to 9, and 3, are the system folder itself
    // (VFolder::RetainSystemFolder). Never a link. Kinds 1 and 2 make their
    // folder 0700, 4, 6 and 8 writable by all, 5, 7 and 9 as the umask says.
    // In a system folder others can write (/tmp), only a real folder of this
    // user that others cannot write serves, and one made there is 0700;
    // anything else gives null. With inCreate a missing folder is made; when
    // that fails, kinds 4, 6 and 8 try 5, 7 and 9.
    VFolder* RetainProductSystemFolder(ESystemFolderKind inKind, bool inCreate) const;
    // The resource file "<product folder name>.rsrc" in 'RSRC', opened
    // read-only by the first call; null when there is none. Retained.
    virtual VResourceFile* RetainResourceFile();

    // The product version may read "<short> build <build number>".
    // The text before the first "build ", trimmed (the whole version without one).
    void GetShortProductVersion(VString& outVersion) const;
    // The text after the first "build ", trimmed; empty without one.
    void GetBuildNumber(VString& outBuild) const;
    // The build number's text after its last '.', as an integer; 0 without '.'.
    int32_t GetChangeListNumber() const;

    // Re-read the host keys; the string is unchanged when the key is absent.
    void _ReadProductName(VString& ioName) const;
    void _ReadProductVersion(VString& ioVersion) const;

    // Replaces the argument vector (hosts that know their arguments better,
    // and tests).
    void SetCommandLineArguments(const std::vector<VString>& inArguments) { fArguments = inArguments; }
    // Replaces the product version (tests of the version parts).
    void SetProductVersion(const VString& inVersion) { fProductVersion = inVersion; }

    static std::atomic<VProcess*> sInstance;

    // --- File systems -------------------------------------------------------
    // The process's namespace, made without parent by the constructor. Not retained.
    VFileSystemNamespace* GetFileSystemNamespace() const { return fFileSystemNamespace; }
    // --- end of file systems ------------------------------------------------

protected:
    virtual void DoRun() {}
    virtual void DoQuit() {}

private:
    bool _Start(uint32_t inFlags);
    void _DeInit();
    void _ApplyLeaksSwitch();
    VFolder* _RetainProductFolderOfKind(int32_t inKind, bool inCreate) const;

    struct ReleaseResourceFile {
        void operator()(VResourceFile* inFile) const;
    };
    std::once_flag fResourceFileOnce;
    std::unique_ptr<VResourceFile, ReleaseResourceFile> fResourceFile;
    bool _Init_FileSystems();

    std::mutex fInitLock;
    bool fInitCalled = false;
    bool fInitResult = false;
    bool fFibers = false;
    bool fApplicationSupport = true;
    int32_t fProcessID = 0;
    VString fProductName;
    VString fProductVersion;
    VString fProductFolderName;
    std::vector<VString> fArguments;
    ILogger* fLogger = nullptr;
    VFileSystemNamespace* fFileSystemNamespace = nullptr;
};

} // namespace qurn
