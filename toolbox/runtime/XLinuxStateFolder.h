// XLinuxStateFolder.h - the folder where the toolbox and the driver keep the
// files they write for the user: $XDG_STATE_HOME/kyvo (an absolute
// XDG_STATE_HOME only), else ~/.local/state/kyvo (the home folder from HOME,
// else from the password database).
#pragma once

#include <string>

namespace qurn {

class XLinuxStateFolder {
public:
    // The folder's path. With inCreate, missing folders are made (mode 0700)
    // and the folder must then be a real folder (not a link) owned by the
    // user, which is narrowed to 0700; false when it cannot be had.
    static bool GetPath(std::string& outPath, bool inCreate);
    // A sub-folder of the state folder, made and checked the same way.
    static bool GetSubFolderPath(const char* inName, std::string& outPath, bool inCreate);
    // Makes the folder and its missing parents (0700 each) and checks it as
    // above; false when it cannot be used.
    static bool MakePrivateFolder(const std::string& inPath);
    // Makes each missing folder of the path, parents first (0700 each); the
    // folders that exist are left as they are. True when the path then names
    // a folder (through links too).
    static bool MakeMissingFolders(const std::string& inPath);
};

} // namespace qurn
