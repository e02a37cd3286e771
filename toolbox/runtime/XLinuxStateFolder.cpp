/*
 * Works out where the per-user state folder lies and, when asked, creates it with access for its
 * owner alone. A path request takes a base folder from the environment or the password database
 * and appends the folder name; with inCreate the result goes to MakePrivateFolder, which lets
 * MakeMissingFolders build the path and then checks the last folder itself. The path getters clear
 * their output first and set it only on success, so a false result comes with an empty path.
 */
#include "XLinuxStateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qurn {

namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

} // namespace

bool XLinuxStateFolder::MakeMissingFolders(const std::string& inPath)
{
    if (inPath.empty())
        return false;
    // Each missing component, from the top (a relative path from the
    // working folder).
    for (size_t slash = inPath.find('/', inPath[0] == '/' ? 1 : 0);; slash = inPath.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? inPath : inPath.substr(0, slash);
        // EEXIST is accepted whatever the existing entry is, so the stat after the loop decides
        // whether the path names a folder. For "/a/b" the calls are mkdir "/a", then mkdir "/a/b".
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info{};
    return stat(inPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool XLinuxStateFolder::MakePrivateFolder(const std::string& inPath)
{
    if (inPath.empty() || inPath[0] != '/' || !MakeMissingFolders(inPath))
        return false;
    struct stat info{};
    // Unlike the stat in MakeMissingFolders, lstat does not follow a link in the last component,
    // so a link to a folder is refused here.
    if (lstat(inPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    // An existing folder kept its old mode until now: 0755 & 0077 is 0055, so it is narrowed,
    // while 0700 gives 0 and needs no chmod.
    if ((info.st_mode & 0077) != 0 && chmod(inPath.c_str(), 0700) != 0)
        return false;
    return true;
}

bool XLinuxStateFolder::GetPath(std::string& outPath, bool inCreate)
{
    outPath.clear();
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        base = state;
    else {
        base = HomeFolder();
        if (base.empty())
            return false;
        base += "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string path = base + "/kyvo";
    if (inCreate && !MakePrivateFolder(path))
        return false;
    outPath = path;
    return true;
}

bool XLinuxStateFolder::GetSubFolderPath(const char* inName, std::string& outPath, bool inCreate)
{
    outPath.clear();
    std::string path;
    if (inName == nullptr || !GetPath(path, inCreate))
        return false;
    path += '/';
    path += inName;
    if (inCreate && !MakePrivateFolder(path))
        return false;
    outPath = path;
    return true;
}

} // namespace qurn
