// The setup entry point of the ODBC administrator. Removing a data source is
// done here; adding and configuring one opens the "ConfigDSN" window, which
// the setup helper kyvo-setup shows (SetupHelper.h): this library never loads
// a toolkit.
#include "ODBCFrame_p.h"

#include "OdbcIniStore.h"
#include "SetupHelper.h"

#include <odbcinst.h>

namespace {

// The installer's requests.
enum : WORD {
    kAddDSN = ODBC_ADD_DSN,
    kConfigDSN = ODBC_CONFIG_DSN,
    kRemoveDSN = ODBC_REMOVE_DSN,
    kAddSysDSN = ODBC_ADD_SYS_DSN,
    kConfigSysDSN = ODBC_CONFIG_SYS_DSN,
    kRemoveSysDSN = ODBC_REMOVE_SYS_DSN,
    kRemoveDefaultDSN = ODBC_REMOVE_DEFAULT_DSN
};

// The installer of iODBC asks for system data sources with the user requests
// and its configuration mode set to system ones.
WORD EffectiveRequest(WORD inRequest)
{
    if (inRequest >= kAddDSN && inRequest <= kRemoveDSN && kyvo::OdbcIniConfigMode() == ODBC_SYSTEM_DSN)
        return static_cast<WORD>(inRequest + (kAddSysDSN - kAddDSN));
    return inRequest;
}

// Keeps the store's choice of file as it was before the call.
class StSystemFileFlag {
public:
    StSystemFileFlag() : fSaved(kyvo::IsOdbcIniSystemFile()) {}
    ~StSystemFileFlag() { kyvo::SetOdbcIniSystemFile(fSaved); }
    StSystemFileFlag(const StSystemFileFlag&) = delete;
    StSystemFileFlag& operator=(const StSystemFileFlag&) = delete;

private:
    bool fSaved;
};

BOOL RunConfigWindow(WORD inRequest, const std::string& inName)
{
    kyvo::SetupRequest request;
    request.request = inRequest;
    request.systemFile = inRequest == kAddSysDSN || inRequest == kConfigSysDSN;
    request.name = inName;
    request.driverPath = kyvo::OdbcIniDriverPath();
    kyvo::SetupReply reply;
    std::string why;
    if (kyvo::RunSetupHelper(request, reply, why) != kyvo::ESetupRun::kDone) {
        kyvo::OdbcIniPostError(ODBC_ERROR_REQUEST_FAILED, why);
        return FALSE;
    }
    if (!reply.error.empty())
        kyvo::OdbcIniPostError(ODBC_ERROR_REQUEST_FAILED, reply.error);
    return reply.result ? TRUE : FALSE;
}

} // namespace

KYVO_EXPORT BOOL INSTAPI ConfigDSN(HWND, WORD fRequest, LPCSTR, LPCSTR lpszAttributes)
{
    try {
        const WORD request = EffectiveRequest(fRequest);
        const std::string name = kyvo::DataSourceNameFromAttributes(lpszAttributes);
        StSystemFileFlag keepFlag;
        switch (request) {
        case kAddDSN:
        case kConfigDSN:
        case kAddSysDSN:
        case kConfigSysDSN:
            return RunConfigWindow(request, name);
        case kRemoveDSN:
        case kRemoveSysDSN:
            // Only the file the request names: a system removal never takes
            // a user's data source of the same name, nor the reverse.
            return kyvo::RemoveDataSourceFrom(name, request == kRemoveSysDSN) ? TRUE : FALSE;
        case kRemoveDefaultDSN:
            return kyvo::RemoveDataSourceFrom(name.empty() ? std::string("Default") : name,
                                              kyvo::IsOdbcIniSystemFile())
                       ? TRUE
                       : FALSE;
        default:
            return TRUE;
        }
    } catch (...) {
        return FALSE;
    }
}
