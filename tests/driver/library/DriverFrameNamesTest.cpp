// Stack crawls name the driver's internal functions: the library exports only
// the ODBC functions, so the dynamic symbols alone would name an internal
// frame after the nearest export.
#include "DriverLibrary.h"

#include "VDebugText_p.h"
#include "VString.h"
#include "XLinuxStackCrawl.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

TEST(DriverFrameNamesTest, AnInternalFunctionIsNamed)
{
    // The function's offset in the library, from its full symbol table.
    const std::string command = std::string(KYVO_NM_PATH) + " --defined-only --format=posix '" KYVO_DRIVER_PATH "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    unsigned long long offset = 0;
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        std::istringstream in(line);
        std::string name, type, value;
        in >> name >> type >> value;
        if (name.find("internalSQLAllocHandle") != std::string::npos && (type == "t" || type == "T"))
            offset = std::stoull(value, nullptr, 16);
    }
    pclose(pipe);
    ASSERT_NE(offset, 0u);

    Dl_info library{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(DriverLibrary::Get().SQLAllocHandle), &library), 0);
    const char* address = static_cast<const char*>(library.dli_fbase) + offset;
    Dl_info nearest{};
    if (dladdr(address, &nearest) != 0 && nearest.dli_sname != nullptr) {
        EXPECT_EQ(std::strstr(nearest.dli_sname, "internalSQLAllocHandle"), nullptr);
    }

    // As a return address inside the function.
    qurn::VString name;
    ASSERT_TRUE(qurn::XLinuxStackCrawl::GetFunctionName(address + 1, name));
    EXPECT_EQ(qurn::debug_p::UTF8Of(name).rfind("internalSQLAllocHandle(", 0), 0u) << qurn::debug_p::UTF8Of(name);
}
