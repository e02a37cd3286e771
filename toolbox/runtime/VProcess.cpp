/*
 * Brings the toolbox runtime up and down around a single process object, and answers questions
 * about its arguments and version. _EnterLibrary comes first, then the constructor reads the
 * arguments and product keys, and Init runs _Start once under a lock. Run builds the application's
 * life on top of that: start, DoRun, DoQuit, end of the main task. The destructor stops the logger
 * and then the managers, and _LeaveLibrary comes last, because the leak dump in the destructor
 * still needs the memory managers. Code elsewhere reaches the object through sInstance, which is
 * set only during the start.
 */
#include "VProcess.h"

#include "VArrayString.h"
#include "VCppMemMgr.h"
#include "VDebugMgr.h"
#include "VErrorBase.h"
#include "VFile.h"
#include "VFileKind.h"
#include "VFileSystem.h"
#include "VFileSystemNamespace.h"
#include "VFolder.h"
#include "VIntlMgr.h"
#include "VJSONImporter.h"
#include "VLogger.h"
#include "VMemSlotMgr.h"
#include "VMemory.h"
#include "VProgressManager.h"
#include "VResourceFile.h"
#include "VSystem.h"
#include "VTask.h"
#include "VTaskMgr.h"
#include "XLinuxProcess.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace qurn {

// Does not own the object: _Start sets it, and _DeInit or _LeaveLibrary clears it.
std::atomic<VProcess*> VProcess::sInstance{nullptr};

namespace {

// The allocator that _EnterLibrary made, so that _LeaveLibrary deletes only
// its own.
std::atomic<VCppMemMgr*> sOwnCppMemMgr{nullptr};
// Serialises _EnterLibrary and _LeaveLibrary, whose checks and installs span several globals and
// must not interleave.
std::mutex sLibraryLock;

// Position (0-based) of the first "build " in the text, or -1.
int32_t FindBuildMarker(const VString& inText)
{
    static const char kMarker[] = "build ";
    const int32_t markerLength = 6;
    const uint16_t* units = inText.GetCPointer();
    // The bound keeps the whole marker inside the text, so a text shorter than six units never
    // enters the loop. In "7.1 build 7.1.255" the answer is 4.
    for (int32_t i = 0; i + markerLength <= inText.GetLength(); ++i) {
        int32_t k = 0;
        while (k < markerLength && units[i + k] == static_cast<uint16_t>(kMarker[k]))
            ++k;
        if (k == markerLength)
            return i;
    }
    return -1;
}

// The text read as a decimal integer (leading blanks and a sign allowed);
// 0 when it holds no number.
int32_t ParseLong(const VString& inText)
{
    std::string ascii;
    for (int32_t i = 0; i < inText.GetLength(); ++i) {
        uint16_t u = inText.GetCPointer()[i];
        // A unit outside ASCII becomes '?', which ends the number for strtol: digits before it
        // still count, those after it do not.
        ascii.push_back(u < 128 ? static_cast<char>(u) : '?');
    }
    return static_cast<int32_t>(std::strtol(ascii.c_str(), nullptr, 10));
}

// Serves GetCommandLineArgumentAsLong while no process object is published. The first match
// decides: when it is the last argument the answer is false, and *outValue keeps the 0 the caller
// stored.
bool GetArgumentStatic(const char* inName, int32_t* outValue)
{
    std::vector<std::string> args = XLinuxProcess::ReadCommandLine();
    for (size_t i = 0; i < args.size(); ++i) {
        if (std::strcmp(args[i].c_str(), inName) == 0) {
            if (i + 1 >= args.size())
                return false;
            *outValue = static_cast<int32_t>(std::atol(args[i + 1].c_str()));
            return true;
        }
    }
    return false;
}

} // namespace

void _EnterLibrary()
{
    std::lock_guard<std::mutex> guard(sLibraryLock);
    VCppMemMgr* installed = VCppMemMgr::GetInstalledProcessMemMgr();
    // A manager of the toolbox heaps, once installed, stays: its blocks can be
    // freed only through it.
    if (sOwnCppMemMgr.load() == nullptr && (installed == nullptr || installed->IsSystemAllocator())) {
        VCppMemMgr* manager = new VCppMemMgr(VCppMemMgr::eAllocator_FromHost);
        if (manager != nullptr) {
            sOwnCppMemMgr.store(manager);
            // Blocks handed out by a system-mode manager made on first use
            // stay valid: both give malloc blocks. The previous one is kept.
            VCppMemMgr::ExchangeProcessMemMgr(manager);
        }
    }
    if (VMemory::sMemoryMgr == nullptr)
        VMemory::sMemoryMgr = VMemSlotMgr::Get();
}

void _LeaveLibrary()
{
    std::lock_guard<std::mutex> guard(sLibraryLock);
    VProcess::sInstance.store(nullptr);
    // The handle manager belongs to VMemSlotMgr::Get(), which keeps it for
    // the process: it is only uninstalled.
    VMemory::sMemoryMgr = nullptr;
    VObject::sAlternateCppMemMgr.store(nullptr);
    // The exchange gives up ownership in one step, so a second call finds null and deletes
    // nothing.
    VCppMemMgr* own = sOwnCppMemMgr.exchange(nullptr);
    // A manager of the toolbox heaps stays installed for the life of the
    // process: static objects may still free its blocks after the stop.
    if (own != nullptr && own->IsSystemAllocator()) {
        // Uninstalls the manager only while it is still the current one; a manager that someone
        // else installed since stays in place.
        if (VCppMemMgr::GetProcessMemMgr() == own)
            VCppMemMgr::ExchangeProcessMemMgr(nullptr);
        delete own;
    }
}

VProcess::VProcess()
{
    fFileSystemNamespace = new VFileSystemNamespace(nullptr);
    // The arguments must be filled in before _ApplyLeaksSwitch, which searches fArguments.
    for (const std::string& arg : XLinuxProcess::ReadCommandLine())
        fArguments.push_back(VString(arg.c_str()));
    _ApplyLeaksSwitch();

    if (const char* name = XLinuxProcess::GetInfoKey("CFBundleName"))
        fProductName = VString(name);
    else {
        std::string path = XLinuxProcess::ReadExecutablePath();
        size_t slash = path.rfind('/');
        // Keeps what follows the last slash: "/usr/bin/tool" gives "tool", and a path without a
        // slash is used whole.
        fProductName = VString((slash == std::string::npos ? path : path.substr(slash + 1)).c_str());
    }
    fProductFolderName = fProductName;
    _ReadProductVersion(fProductVersion);
}

VProcess::~VProcess()
{
    if (fFileSystemNamespace != nullptr) {
        fFileSystemNamespace->Release();
        fFileSystemNamespace = nullptr;
    }
    int32_t leaks = 0;
    // After Init, sInstance still points here, so the switch is read from fArguments; this has to
    // come before _DeInit clears it. Without Init, the command line of the process is scanned
    // instead.
    if (GetCommandLineArgumentAsLong("-memDebugLeaks", &leaks) && leaks != 0) {
        if (VCppMemMgr* mgr = VCppMemMgr::GetProcessMemMgr())
            mgr->DumpLeaks();
        if (VMemory::sMemoryMgr != nullptr)
            VMemory::sMemoryMgr->DumpLeaks();
    }
    // The logger goes first: its reader task must end while the task
    // manager still runs. The last reference stops it.
    if (fLogger != nullptr) {
        ILogger* logger = fLogger;
        fLogger = nullptr;
        ILogger::SetProcessLogger(nullptr);
        logger->Release();
    }
    // A failed start is stopped too, so _DeInit also runs when _Start skipped some of its steps.
    if (fInitCalled)
        _DeInit();
}

void VProcess::_ApplyLeaksSwitch()
{
    int32_t value = 0;
    bool found = false;
    // The arguments of this object are read, not the process's.
    for (size_t i = 0; i < fArguments.size(); ++i) {
        if (fArguments[i].EqualToUSASCIICString("-memDebugLeaks")) {
            if (i + 1 < fArguments.size()) {
                value = ParseLong(fArguments[i + 1]);
                found = true;
            }
            break;
        }
    }
    // Without the switch, or with no value after it, the managers keep their settings;
    // "-memDebugLeaks 0" on the other hand turns the checks off.
    if (!found)
        return;
    if (VCppMemMgr* mgr = VCppMemMgr::GetProcessMemMgr())
        mgr->GetLeaksChecker().SetLeaksCheck(value != 0);
    if (VMemory::sMemoryMgr != nullptr)
        VMemory::sMemoryMgr->SetWithLeaksCheck(value != 0);
}

bool VProcess::Init(uint32_t inFlags)
{
    // Held for the whole start, so a second thread waits here and then gets the finished result.
    // The mutex is not recursive: nothing that _Start calls may call Init again on this thread.
    std::lock_guard<std::mutex> guard(fInitLock);
    if (fInitCalled)
        return fInitResult;
    fInitCalled = true;
    fInitResult = _Start(inFlags);
    return fInitResult;
}

bool VProcess::_Start(uint32_t inFlags)
{
    bool ok = DoCheckSystemVersion(SystemVersion_10_6);
    // From here on Get() answers this object, while the managers are still starting and even when
    // the version check has failed.
    sInstance.store(this, std::memory_order_release);
    fFibers = (inFlags & kInit_Fibers) != 0;
    if (ok) {
        // The settings of the environment's locale. Without them (no
        // collator could be made) strings compare with the root collator.
        VIntlMgr* intl = VIntlMgr::Create(DC_NONE, DC_NONE, 1);
        VIntlMgr::SetProcessIntlMgr(intl);
        if (intl != nullptr)
            intl->Release();
        ok = VFile::Init();
    }
    // Each step runs only when the ones before it succeeded, so the first failure skips the
    // remaining managers. The bag readers, the process ID and the logger further down are set up
    // regardless of ok.
    if (ok)
        ok = VFileKindManager::Init();
    if (ok)
        ok = VResourceFile::Init();
    if (ok)
        ok = VTaskMgr::Init(this, fFibers);
    if (ok) {
        // The process's messages are the main task's.
        if (VTask* main = VTaskMgr::sInstance.GetMainTask())
            SetMessagingTask(main->GetID());
    }
    if (ok)
        ok = VErrorBase::Init();
    if (ok)
        ok = VDebugMgr::Get().Init();
    if (ok)
        ok = VProgressManager::Init();
    if (ok)
        ok = _Init_FileSystems();
    // Bags read JSON object text through the JSON layer, and the names of
    // their older stream layout as string arrays.
    InstallBagJSONReader();
    InstallBagStringArrayReader();
    fProcessID = static_cast<int32_t>(getpid());
    ILogger::SetDefaultSource(GetLogSourceIdentifier());
    if ((inFlags & kInit_Logger) != 0) {
        VLogger* logger = new VLogger;
        if (logger != nullptr) {
            if (fLogger != nullptr)
                fLogger->Release();
            // Keeps the reference from new; the destructor gives it up.
            fLogger = logger;
            ILogger::SetProcessLogger(logger);
            logger->Start();
        }
    }
    return ok;
}

void VProcess::_DeInit()
{
    VProcess* self = this;
    // Clears the pointer only if it still names this object, so destroying another VProcess does
    // not unpublish the active one.
    sInstance.compare_exchange_strong(self, nullptr);
    // Debugging, errors, tasks, resources, file kinds and files stop in the reverse of their
    // start; the progress manager and the locale settings follow.
    VDebugMgr::Get().DeInit();
    VErrorBase::DeInit();
    VTaskMgr::DeInit();
    VResourceFile::DeInit();
    VFileKindManager::DeInit();
    VFile::DeInit();
    VProgressManager::Deinit();
    VIntlMgr::SetProcessIntlMgr(nullptr);
}

// --- File systems -----------------------------------------------------------

bool VProcess::_Init_FileSystems()
{
    // A missing documents folder is accepted, but a folder that cannot be registered fails the
    // start.
    if (VFolder* documents = VFolder::RetainSystemFolder(eFK_UserDocuments, false)) {
        const VError error = fFileSystemNamespace->RegisterFileSystem(VString(".USER_HOME_DIRECTORY"),
                                                                        documents->GetPath(), eFSPrivate);
        documents->Release();
        if (error != VE_OK)
            return false;
    }
    VError error = VE_OK;
    // error stays VE_OK when the folder or the file is missing, so only a failed load turns the
    // answer to false.
    if (VFolder* resources = RetainFolder('RSRC')) { // where fileSystems.json lives
        VFile definitions(*resources, VString("fileSystems.json"), FPS_POSIX);
        if (definitions.Exists())
            error = fFileSystemNamespace->LoadFromDefinitionFile(&definitions);
        resources->Release();
    }
    return error == VE_OK;
}

// --- end of file systems -----------------------------------------------------

void VProcess::Run()
{
    // Only the thread that starts the toolbox, while its main task runs.
    if (VTaskMgr::IsInited() && (!VTask::IsCurrentMain() || VTaskMgr::sInstance.GetMainTask()->GetState() != TaskState_Running))
        return;
    // The flags count only if this is the first Init. After an earlier Init without kInit_Logger,
    // no logger is made here.
    if (!Init(kInit_Logger | 1)) {
        VString text("VApplication::DoInit failed");
        _ThrowError(MakeToolboxError(4), &text);
        return;
    }
    VTask* main = VTaskMgr::sInstance.GetMainTask();
    // Checked again because the first test lets every thread pass while the task manager has not
    // started; only now is there a main task to compare with.
    if (main == nullptr || !VTask::IsCurrentMain() || main->GetState() != TaskState_Running)
        return;
    VTask::FlushErrors();
    // This object accepts messages from before DoRun until after the main task is killed, so DoRun
    // and DoQuit can both rely on messages to it.
    StartMessaging();
    DoRun();
    DoQuit();
    main->Kill();
    StopMessaging();
}

void VProcess::QuitAsynchronously(const VString*)
{
    VTask* main = VTaskMgr::sInstance.GetMainTask();
    if (main == nullptr)
        return;
    // The kill must precede the wake-up: a task woken first could find itself not dying and go
    // back to waiting.
    main->Kill();
    main->SetMessageQueueEvent();
}

bool VProcess::IsRunning() const
{
    VTask* main = VTaskMgr::sInstance.GetMainTask();
    return main != nullptr && !main->IsDying();
}

// Being virtual, it lets a subclass decide whether _Start goes on: false skips all the managers.
// The notice names 10.5 for that version and 10.6 for any other.
bool VProcess::DoCheckSystemVersion(int32_t inVersion)
{
    if (VSystem::IsSystemVersionOrAbove(static_cast<SystemVersion>(inVersion)))
        return true;
    VSystem::DisplayNotification(VString("Initialization failed"),
                                 VString(inVersion == SystemVersion_10_5 ? "This application needs at least OS X 10.5"
                                                                          : "This application needs at least OS X 10.6"),
                                 0, nullptr);
    return false;
}

bool VProcess::GetCommandLineArgumentAsLong(const char* inName, int32_t* outValue)
{
    int32_t scratch = 0;
    // A null outValue is allowed, for callers that only ask whether the argument is there with a
    // value after it.
    if (outValue == nullptr)
        outValue = &scratch;
    *outValue = 0;
    if (inName == nullptr)
        return false;
    VProcess* process = Get();
    if (process == nullptr)
        return GetArgumentStatic(inName, outValue);
    const std::vector<VString>& args = process->fArguments;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].EqualToUSASCIICString(inName)) {
            // Only the first match is looked at. The value need not be a number: "-memDebugLeaks
            // on" answers true with 0.
            if (i + 1 >= args.size())
                return false;
            *outValue = ParseLong(args[i + 1]);
            return true;
        }
    }
    return false;
}

void VProcess::GetShortProductVersion(VString& outVersion) const
{
    // The marker's 0-based position is also the count of units before it. In "7.1 build 7.1.255"
    // it is 4, so GetSubString(1, 4) takes "7.1 " and trimming leaves "7.1".
    int32_t at = FindBuildMarker(fProductVersion);
    if (at < 0)
        outVersion = fProductVersion;
    else
        fProductVersion.GetSubString(1, at, outVersion);
    outVersion.RemoveWhiteSpaces();
}

void VProcess::GetBuildNumber(VString& outBuild) const
{
    int32_t at = FindBuildMarker(fProductVersion);
    if (at < 0) {
        outBuild.Clear();
        return;
    }
    // GetSubString counts from 1, so the text after the six-unit marker starts at at + 7. For "7.1
    // build 7.1.255", 17 units with the marker at 4, this takes 7 units from position 11:
    // "7.1.255".
    fProductVersion.GetSubString(at + 7, fProductVersion.GetLength() - at - 6, outBuild);
    outBuild.RemoveWhiteSpaces();
}

int32_t VProcess::GetChangeListNumber() const
{
    VString build;
    GetBuildNumber(build);
    int32_t dot = -1;
    // Runs to the end so that the last dot wins. In "7.1.255" dot becomes 3, the tail is the 3
    // units from position 5, and the answer is 255.
    for (int32_t i = 0; i < build.GetLength(); ++i)
        if (build.GetCPointer()[i] == '.')
            dot = i;
    if (dot < 0)
        return 0;
    VString tail;
    build.GetSubString(dot + 2, build.GetLength() - dot - 1, tail);
    return ParseLong(tail);
}

void VProcess::_ReadProductName(VString& ioName) const
{
    if (const char* value = XLinuxProcess::GetInfoKey("CFBundleName"))
        ioName = VString(value);
}

void VProcess::_ReadProductVersion(VString& ioVersion) const
{
    // The constructor passes a version that is still empty, so without the key it stays empty and
    // the build number is empty too.
    if (const char* value = XLinuxProcess::GetInfoKey("CFBundleShortVersionString"))
        ioVersion = VString(value);
}

} // namespace qurn
