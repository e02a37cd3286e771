// odbc.ini text as users write it: values and section names read from it,
// and entries set and data sources removed in it. A value that SetValue
// accepted must read back as itself, and the sections it did not touch keep
// their values.
#include "FuzzSupport.h"

#include "OdbcIniStore.h"
#include "OdbcIniStore_p.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char*>(inData), inSize);

    std::vector<std::string> sections;
    kyvo::odbcini::ListSections(text, sections);
    std::string value;
    for (const char* key : {"Driver", "Server", "Port", "UID", "PWD", "SSL"})
        kyvo::odbcini::GetValue(text, "Kyvo", key, value);
    std::string listed;
    kyvo::odbcini::GetValue(text, "ODBC Data Sources", "Kyvo", listed);

    std::string edited = text;
    if (kyvo::odbcini::SetValue(edited, "Fuzz", "Server", "db.example.com")) {
        std::string back;
        qurn_fuzz::Check(kyvo::odbcini::GetValue(edited, "Fuzz", "Server", back) && back == "db.example.com",
                         "a value set does not read back");
        std::string before;
        std::string after;
        const bool had = kyvo::odbcini::GetValue(text, "Kyvo", "Server", before);
        qurn_fuzz::Check(had == kyvo::odbcini::GetValue(edited, "Kyvo", "Server", after) && before == after,
                         "setting one section changed another");
    }
    std::string removed = text;
    kyvo::odbcini::RemoveDataSource(removed, "Kyvo");
    int sectionStart = 0;
    int usedLength = 0;
    int length = 0;
    kyvo::_SearchForEntry("Kyvo", text.c_str(), static_cast<int>(text.size()), "Server", &sectionStart, &usedLength,
                          &length);
    return 0;
}
