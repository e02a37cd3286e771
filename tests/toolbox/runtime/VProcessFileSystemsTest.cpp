// The start fills the process's file-system namespace from "fileSystems.json"
// in the resources folder: a valid file registers its file systems, an
// invalid one fails the start after the reader's error, and no file is fine.
#include "VProcess.h"

#include "VErrorBase.h"
#include "VErrorContext.h"
#include "VErrorTaskContext.h"
#include "VTask.h"
#include "VFileSystem.h"
#include "VFileSystemNamespace.h"
#include "VFolder.h"
#include "VJSONImporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace qurn;

namespace
{

namespace fs = std::filesystem;

// The product's resources folder, <prefix>/share/<product>/, made for one test
// under a product name of its own.
class ProcessFileSystems : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fProduct = "qurn-fs-start-" + std::to_string(::getpid());
        const fs::path program = fs::read_symlink("/proc/self/exe");
        fShare = program.parent_path().parent_path() / "share" / fProduct;
        fs::create_directories(fShare);
        ::setenv("CFBundleName", fProduct.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("CFBundleName");
        std::error_code ignored;
        fs::remove_all(fShare, ignored);
    }
    void Define(const std::string& inJSON) const { std::ofstream(fShare / "fileSystems.json") << inJSON; }

    std::string fProduct;
    fs::path fShare;
};

TEST_F(ProcessFileSystems, AValidDefinitionFileFillsTheNamespace)
{
    Define("[{\"name\": \"data\", \"path\": \"" + fShare.string() + "\", \"writable\": true}]");
    _EnterLibrary();
    VProcess* process = new VProcess;
    VFolder* resources = process->RetainFolder('RSRC');
    ASSERT_NE(resources, nullptr);
    VString posix;
    resources->GetPath(posix, FPS_POSIX);
    EXPECT_TRUE(posix.EqualToStringRaw(VString((fShare.string() + "/").c_str())));
    resources->Release();
    EXPECT_TRUE(process->Init(1));
    VFileSystem* data =
        process->GetFileSystemNamespace()->RetainFileSystem(VString("data"), eFSN_ExcludePrivate);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetFlags(), eFSRedefinable | eFSWritable);
    data->Release();
    // The user's documents folder, when there is one, is the private home file system.
    if (VFolder* documents = VFolder::RetainSystemFolder(eFK_UserDocuments, false))
    {
        VFileSystem* home =
            process->GetFileSystemNamespace()->RetainFileSystem(VString(".USER_HOME_DIRECTORY"), 0);
        ASSERT_NE(home, nullptr);
        EXPECT_TRUE(home->IsPrivate());
        EXPECT_TRUE(home->GetRoot().GetPath().EqualToStringRaw(documents->GetPath().GetPath()));
        home->Release();
        documents->Release();
    }
    delete process;
    _LeaveLibrary();
}

TEST_F(ProcessFileSystems, AnInvalidDefinitionFileFailsTheStartAfterTheReadersError)
{
    Define("[{\"name\": \"data\", \"path\": \"/\"");
    _EnterLibrary();
    VProcess* process = new VProcess;
    EXPECT_FALSE(process->Init(1));
    // Recorded on the main task that the start made of this thread.
    VErrorTaskContext* errors = VTask::GetErrorContext(false);
    ASSERT_NE(errors, nullptr);
    ASSERT_NE(errors->GetLast(), nullptr);
    EXPECT_EQ(errors->GetLast()->GetError(), VE_FS_DEFINITION_FILE);
    EXPECT_NE(errors->Find(VE_JSON_MALFORMED), nullptr);
    errors->Flush();
    delete process;
    _LeaveLibrary();
}

TEST_F(ProcessFileSystems, NoDefinitionFileIsFine)
{
    _EnterLibrary();
    VProcess* process = new VProcess;
    EXPECT_TRUE(process->Init(1));
    EXPECT_EQ(process->GetFileSystemNamespace()->RetainFileSystem(VString("data"), 0), nullptr);
    delete process;
    _LeaveLibrary();
}

} // namespace
