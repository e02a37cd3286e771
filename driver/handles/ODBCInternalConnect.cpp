// Connecting with a connection string: gathering the 17 keys, the connect
// dialog by completion mode, and the completed connection string.
#include "ODBCInternal.h"

#include "CHConnection.h"
#include "ConnectionKeys.h"
#include "DriverPrompt.h"
#include "StringUtils.h"

namespace {

enum : int16_t {
    kNoPrompt = 0,         // SQL_DRIVER_NOPROMPT
    kComplete = 1,         // SQL_DRIVER_COMPLETE
    kPrompt = 2,           // SQL_DRIVER_PROMPT
    kCompleteRequired = 3  // SQL_DRIVER_COMPLETE_REQUIRED
};

// A value of exactly "*" stands for "not given here".
bool IsWildcard(const qurn::VString& inValue)
{
    return inValue.GetLength() == 1 && inValue.GetCPointer()[0] == '*';
}

// Keys whose default stands for a connection attribute: when neither the
// connection string nor the data source gives them, the attribute the
// application set (or its own default) is used, not the key's default.
bool IsAttributeKey(int32_t inKey)
{
    return inKey == eKey_PhysicalConnectionTimeout || inKey == eKey_LoginTimeout || inKey == eKey_QueryTimeout;
}

// The keys of one connection attempt: the connection string first, then the
// data source's section, then the defaults.
void GatherKeys(CHConnection& ioConnection, const qurn::VString& inConnectionString, CConnectionKeys& outKeys)
{
    outKeys.Clear();
    // The driver as the application named it to its driver manager, for the
    // completed string to connect again the same way.
    qurn::VString driver;
    if (StringUtils::GetValueFromKey(qurn::VString("DRIVER"), inConnectionString, driver) && !IsWildcard(driver))
        outKeys.SetDriver(driver);
    qurn::VString dsn;
    const bool hasDSN = StringUtils::GetValueFromKey(qurn::VString(gKey[eKey_DSN]), inConnectionString, dsn) &&
                        !IsWildcard(dsn);
    if (hasDSN) {
        outKeys.Set(eKey_DSN, dsn);
        for (int32_t key = eKey_Description; key < kConnectionKeyCount; ++key) {
            qurn::VString value;
            if (ioConnection.CreateStringFromDSN(dsn, gKey[key], IsAttributeKey(key) ? "" : gDefaultValue[key], value))
                outKeys.Set(key, value);
        }
    }
    // The user name has no default: one held now came from the data source.
    const bool uidFromDSN = outKeys.HasText(eKey_UID);
    for (int32_t key = eKey_Description; key < kConnectionKeyCount; ++key) {
        qurn::VString value;
        if (!StringUtils::GetValueFromKey(qurn::VString(gKey[key]), inConnectionString, value) || IsWildcard(value))
            continue;
        // The data source's password belongs to its user name only.
        if (key == eKey_UID && uidFromDSN)
            outKeys.Remove(eKey_PWD);
        outKeys.Set(key, value);
    }
    for (int32_t key = eKey_Description; key < kConnectionKeyCount; ++key) {
        if (!outKeys.Has(key) && gDefaultValue[key][0] != '\0' && !IsAttributeKey(key))
            outKeys.Set(key, qurn::VString(gDefaultValue[key]));
    }
}

} // namespace

int16_t internalSQLDriverConnectW(CSQLHandle* inConnection, void* inParentWindow,
                                  const qurn::VString& inConnectionString, int16_t inCompletion,
                                  qurn::VString* outCompleted, int64_t inOutCapacity)
{
    StHandleFrame frame(kHandle_Dbc, inConnection != nullptr ? inConnection->GetHandleValue() : nullptr);
    if (frame.Get() == nullptr)
        return kSQL_INVALID_HANDLE;
    CHConnection& connection = *static_cast<CHConnection*>(inConnection);
    if (inConnectionString.IsEmpty())
        return connection.PushError(kSQLState_HY090);
    // A value whose brace is never closed would be read to the end of the
    // string, taking the keys after it along.
    qurn::VString unclosed;
    if (StringUtils::FindUnclosedBrace(inConnectionString, unclosed)) {
        qurn::VString text("The value of ");
        text.AppendString(unclosed);
        text.AppendString(qurn::VString(" opens a brace that is not closed."));
        return connection.PushError(kSQLState_HY024, text);
    }

    CConnectionKeys keys;
    GatherKeys(connection, inConnectionString, keys);

    bool cancelled = false;
    bool mayConnect = true;
    bool prompt = false;
    switch (inCompletion) {
    case kNoPrompt:
        break;
    case kComplete:
    case kCompleteRequired:
        prompt = !keys.Has(eKey_Server) || !keys.Has(eKey_Port) || !keys.Has(eKey_UID);
        break;
    case kPrompt:
        prompt = true;
        break;
    default:
        connection.PushError(kSQLState_HY110);
        mayConnect = false;
        break;
    }
    if (prompt) {
        std::string why;
        switch (connection.DriverPrompt(inParentWindow, keys, &why)) {
        case EPromptResult::kConfirmed:
            break;
        case EPromptResult::kCancelled:
            connection.PushError(kSQLState_01000, "User cancelled the connect dialog.");
            cancelled = true;
            mayConnect = false;
            break;
        case EPromptResult::kUnavailable: {
            // What to do instead, then why (the setup helper it lacks...).
            qurn::VString text(inCompletion == kPrompt
                                   ? "No connect dialog can be shown: connect with SQL_DRIVER_NOPROMPT or "
                                     "SQL_DRIVER_COMPLETE and give Server, Port and UID in the connection string."
                                   : "No connect dialog can be shown to complete the connection string: give "
                                     "Server, Port and UID in it.");
            if (!why.empty()) {
                text.AppendString(qurn::VString(" "));
                text.AppendString(qurn::VString(why.c_str()));
            }
            connection.PushError(kSQLState_IM008, text);
            mayConnect = false;
            break;
        }
        }
    }

    if (mayConnect && connection.GetState() != kSQL_ERROR) {
        if (keys.Has(eKey_Server) && keys.Has(eKey_Port) && keys.Has(eKey_UID))
            connection.Connect(keys);
        else
            connection.PushError(kSQLState_IM007, "Lack of parameters in connection string.");
    }

    // The time limits the completed string names are those in force. Its
    // warning comes only with a connection made: a failed connect reports
    // its failure first and alone.
    if (outCompleted != nullptr) {
        const struct {
            int32_t fKey;
            int32_t fSeconds;
        } limits[] = {{eKey_PhysicalConnectionTimeout, connection.GetConnectionTimeout()},
                      {eKey_LoginTimeout, connection.GetLoginTimeout()},
                      {eKey_QueryTimeout, connection.GetQueryTimeout()}};
        for (const auto& limit : limits) {
            if (!keys.HasText(limit.fKey)) {
                qurn::VString seconds;
                seconds.AppendLong(limit.fSeconds);
                keys.Set(limit.fKey, seconds);
            }
        }
        keys.BuildOutputString(inOutCapacity, *outCompleted);
        if (connection.GetState() != kSQL_ERROR && connection.IsAlive())
            connection.PushError(kSQLState_01000);
    }

    if (cancelled && connection.GetState() != kSQL_ERROR)
        return kSQL_NO_DATA;
    return connection.GetState();
}
