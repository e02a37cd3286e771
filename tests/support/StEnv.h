// StEnv.h - an environment variable set for the life of a scope; its former
// value (or its absence) comes back when the object goes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qurn_test {

class StEnv {
public:
    StEnv(const char* inName, const std::string& inValue) : fName(inName)
    {
        if (const char* old = std::getenv(inName))
            fOld = old;
        ::setenv(inName, inValue.c_str(), 1);
    }
    ~StEnv()
    {
        if (fOld)
            ::setenv(fName, fOld->c_str(), 1);
        else
            ::unsetenv(fName);
    }
    StEnv(const StEnv&) = delete;
    StEnv& operator=(const StEnv&) = delete;

private:
    const char* fName;
    std::optional<std::string> fOld;
};

} // namespace qurn_test
