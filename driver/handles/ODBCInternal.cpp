#include "ODBCInternal.h"

#include "CHDescriptor.h"
#include "CHEnvironment.h"
#include "OdbcIniStore.h"
#include "StringUtils.h"

#include <new>

namespace {

// A new environment with its defaults, or null when its construction failed.
CHEnvironment* NewEnvironment()
{
    CHEnvironment* env = new (std::nothrow) CHEnvironment;
    if (env == nullptr)
        return nullptr;
    if (env->HasConstructorFailed()) {
        delete env;
        return nullptr;
    }
    env->_Init();
    return env;
}

} // namespace

int16_t internalSQLAllocHandle(int16_t inType, CSQLHandle* inParent, CSQLHandle** outHandle)
{
    StDriverLock lock;
    if (outHandle == nullptr)
        return kSQL_ERROR;
    *outHandle = nullptr;
    CSQLHandle* handle = nullptr;
    if (inParent != nullptr) {
        handle = inParent->CreateChild(inType);
    } else {
        if (CSQLHandle::CountLiveHandles() == 0) {
            // Never freed: it keeps the pool from emptying.
            NewEnvironment();
        }
        handle = NewEnvironment();
    }
    if (handle == nullptr)
        return kSQL_ERROR;
    if (inType == kHandle_Desc)
        handle->SetAttribute(CHDescriptor::kField_AllocType,
                             reinterpret_cast<void*>(static_cast<intptr_t>(CHDescriptor::kAllocUser)), 0, 0,
                             eAccess_DriverWrite);
    *outHandle = handle;
    return kSQL_SUCCESS;
}

void BuildConnectString(const qurn::VString& inDSN, const qurn::VString& inUser, const qurn::VString& inPassword,
                        qurn::VString& outConnectionString)
{
    outConnectionString.Clear();
    StringUtils::AppendConnectionStringPair(outConnectionString, "DSN", inDSN);
    // No user name means the data source's own user (and its password),
    // as applications that keep the login in odbc.ini expect; only a data
    // source without one logs in with the empty name.
    qurn::VString dataSourceUser;
    if (!inUser.IsEmpty() || !kyvo::OdbcIniGetValue(inDSN, qurn::VString("UID"), dataSourceUser))
        StringUtils::AppendConnectionStringPair(outConnectionString, "UID", inUser);
    if (!inPassword.IsEmpty())
        StringUtils::AppendConnectionStringPair(outConnectionString, "PWD", inPassword);
}
