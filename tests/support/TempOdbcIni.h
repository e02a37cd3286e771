// TempOdbcIni.h - a fresh folder that stands for the home folder and holds
// the user's and the system's odbc.ini, for as long as the object lives.
//
// HOME, ODBCINI (user's file) and SYSODBCINI (the system file, in the folder
// "sys") point into the folder, and ODBCSYSINI, which iODBC does not read, is
// unset; the former values come back when the object goes. The files
// themselves are not created: until the system file is, the system file read
// is /etc/odbc.ini, as iODBC reads it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace qurn_test {

class StTempOdbcIni {
public:
    explicit StTempOdbcIni(const std::string& inTag = "odbcini")
    {
        static int sCount = 0;
        fFolder = std::filesystem::temp_directory_path() /
                  ("kyvo_" + inTag + "_" + std::to_string(getpid()) + "_" + std::to_string(++sCount));
        std::filesystem::remove_all(fFolder);
        std::filesystem::create_directories(fFolder / "sys");
        Set("HOME", fFolder.string());
        Set("ODBCINI", UserFile().string());
        Unset("ODBCSYSINI");
        Set("SYSODBCINI", SystemFile().string());
    }

    ~StTempOdbcIni()
    {
        for (auto it = fSaved.rbegin(); it != fSaved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        std::error_code ignored;
        std::filesystem::permissions(fFolder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(fFolder, ignored);
    }

    StTempOdbcIni(const StTempOdbcIni&) = delete;
    StTempOdbcIni& operator=(const StTempOdbcIni&) = delete;

    const std::filesystem::path& Folder() const { return fFolder; }
    std::filesystem::path UserFile() const { return fFolder / ".odbc.ini"; }
    std::filesystem::path SystemFile() const { return fFolder / "sys" / "odbc.ini"; }

    static std::string Read(const std::filesystem::path& inFile)
    {
        std::ifstream in(inFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void Write(const std::filesystem::path& inFile, const std::string& inText)
    {
        std::ofstream(inFile, std::ios::binary | std::ios::trunc) << inText;
    }

private:
    void Set(const char* inName, const std::string& inValue)
    {
        Save(inName);
        setenv(inName, inValue.c_str(), 1);
    }
    void Unset(const char* inName)
    {
        Save(inName);
        unsetenv(inName);
    }
    void Save(const char* inName)
    {
        const char* old = std::getenv(inName);
        fSaved.emplace_back(inName, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }

    std::filesystem::path fFolder;
    std::vector<std::pair<std::string, std::optional<std::string>>> fSaved;
};

} // namespace qurn_test
