// The setup entry point of the ODBC administrator. Removing a data source is
// done here; adding and configuring one opens the "ConfigDSN" window, which
// the setup helper kyvo-setup shows (SetupHelper.h): this library never loads
// a toolkit.
#include "ODBCFrame_p.h"

#include "OdbcIniStore.h"
#include "SetupHelper.h"

#include <odbcinst.h>

namespace {

// The installer of iODBC asks for system data sources with the user requests
// and its configuration mode set to system ones.
WORD EffectiveRequest(WORD inRequest)
{
    if (inRequest >= ODBC_ADD_DSN && inRequest <= ODBC_REMOVE_DSN && kyvo::OdbcIniConfigMode() == ODBC_SYSTEM_DSN)
        return static_cast<WORD>(inRequest + (ODBC_ADD_SYS_DSN - ODBC_ADD_DSN));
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
    request.systemFile = inRequest == ODBC_ADD_SYS_DSN || inRequest == ODBC_CONFIG_SYS_DSN;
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
        case ODBC_ADD_DSN:
        case ODBC_CONFIG_DSN:
        case ODBC_ADD_SYS_DSN:
        case ODBC_CONFIG_SYS_DSN:
            return RunConfigWindow(request, name);
        case ODBC_REMOVE_DSN:
        case ODBC_REMOVE_SYS_DSN:
        case ODBC_REMOVE_DEFAULT_DSN:
            // A system removal never takes a user's data source of that name.
            return kyvo::RemoveForSetupRequest(request, name) ? TRUE : FALSE;
        default:
            return TRUE;
        }
    } catch (...) {
        return FALSE;
    }
}
