// StTimeZone.h - the process's time zone (TZ) set for the life of a scope;
// the C library reads the zone again at both ends.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "StEnv.h"

namespace qurn_test {

class StTimeZone {
public:
    explicit StTimeZone(const char* inZone)
    {
        fEnv.emplace("TZ", inZone);
        ::tzset();
    }
    ~StTimeZone()
    {
        fEnv.reset();
        ::tzset();
    }
    StTimeZone(const StTimeZone&) = delete;
    StTimeZone& operator=(const StTimeZone&) = delete;

private:
    std::optional<StEnv> fEnv;
};

} // namespace qurn_test
