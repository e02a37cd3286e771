// The service unit the README gives ("As a service"), read from README.md and
// run as systemd would run its ExecStart for the service's user: under the
// unit's UMask, in a state folder of the unit's StateDirectoryMode, with the
// build's server and this test's folder in place of the installed paths (and
// a port the system chooses). The folder and every file the service makes
// are the service's alone, and it listens on the loopback address, since it
// serves no TLS.
#include "LiteServer.h"
#include "ProtocolClient_p.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace kyvo::test;

namespace {

const char* const kUnitName = "# /etc/systemd/system/kyvo-liteserver.service";

// The [Service] settings of the README's unit (empty when it has none).
std::map<std::string, std::string> ServiceSettings()
{
    std::ifstream in(KYVO_README_PATH);
    std::map<std::string, std::string> settings;
    std::string line;
    while (std::getline(in, line) && line != kUnitName) {
    }
    std::string section;
    while (std::getline(in, line) && line.rfind("```", 0) != 0) {
        if (!line.empty() && line.front() == '[')
            section = line;
        const size_t equals = line.find('=');
        if (section == "[Service]" && equals != std::string::npos)
            settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return settings;
}

std::vector<std::string> Words(const std::string& inText)
{
    std::istringstream in(inText);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The value after inOption in inArgs (empty when it is not there).
std::string OptionValue(const std::vector<std::string>& inArgs, const std::string& inOption)
{
    for (size_t i = 0; i + 1 < inArgs.size(); ++i)
        if (inArgs[i] == inOption)
            return inArgs[i + 1];
    return "";
}

mode_t ModeOf(const std::string& inPath)
{
    struct stat status {};
    return ::stat(inPath.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

TEST(ServiceUnitTest, TheReadmeUnitKeepsItsFilesToTheServiceAndListensOnLoopback)
{
    auto settings = ServiceSettings();
    ASSERT_FALSE(settings["ExecStart"].empty()) << "no unit with an ExecStart in " << KYVO_README_PATH;
    ASSERT_FALSE(settings["StateDirectory"].empty());
    // systemd's defaults where the unit says nothing.
    const mode_t umask = static_cast<mode_t>(std::stoul(settings.count("UMask") ? settings["UMask"] : "0022", nullptr, 8));
    const mode_t folderMode = static_cast<mode_t>(
        std::stoul(settings.count("StateDirectoryMode") ? settings["StateDirectoryMode"] : "0755", nullptr, 8));
    const std::string stateFolder = "/var/lib/" + settings["StateDirectory"];

    // The unit's command with this test's places.
    std::string folder = ::testing::TempDir() + "kyvo_unit_XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    std::ofstream(folder + "/accounts") << "service:Unit-test-password\n";
    const std::string state = folder + "/state";
    std::vector<std::string> args = Words(settings["ExecStart"]);
    ASSERT_EQ(std::filesystem::path(args.at(0)).filename(), "kyvo-liteserver");
    EXPECT_EQ(OptionValue(args, "--cert"), "") << "a unit that serves TLS: the test must give it a certificate";
    args[0] = LiteServer::ProgramPath();
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i - 1] == "--accounts")
            args[i] = folder + "/accounts";
        else if (args[i].rfind(stateFolder + "/", 0) == 0)
            args[i] = state + args[i].substr(stateFolder.size());
    }
    const std::string database = OptionValue(args, "--database");
    ASSERT_EQ(database.rfind(state + "/", 0), 0u) << "the database is in the state folder";
    ASSERT_EQ(::mkdir(state.c_str(), folderMode), 0);
    ASSERT_EQ(::chmod(state.c_str(), folderMode), 0);

    LiteServerOptions options;
    options.commandLine = args;
    options.extraArgs = {"--port", "0"};
    const mode_t before = ::umask(umask);
    LiteServer server(options);
    ::umask(before);
    ASSERT_TRUE(server.Started()) << server.Error();
    EXPECT_EQ(server.ListeningAddress(), "127.0.0.1");

    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login("service", "Unit-test-password"));
    ASSERT_EQ(HeaderValue(client.Execute("CREATE TABLE t (n INTEGER)"), "Result-Type"), "Update-Count");
    client.ReadBytes(8);
    // Nothing for another local user: the folder, the database and its
    // -wal and -shm.
    EXPECT_EQ(ModeOf(state) & 077, 0u) << std::oct << ModeOf(state);
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(ModeOf(database + suffix), 0600u) << suffix << " " << std::oct << ModeOf(database + suffix);
    EXPECT_EQ(server.Stop(), 0);
    std::filesystem::remove_all(folder);
}

} // namespace
