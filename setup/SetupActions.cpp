// Filling the configuration window from odbc.ini, writing a data source,
// testing a connection, and the connect window's prompt.
#include "SetupDialogs.h"

#include "CDiagRec.h"
#include "CSQLHandle.h"
#include "ConnectionKeys.h"
#include "ODBCInternal.h"
#include "OdbcIniStore.h"
#include "StringUtils.h"

#include <cstring>
#include <vector>

namespace kyvo::setup {

namespace {

constexpr int32_t kKeyCount = 17;

std::string sTestProgram;

std::wstring Wide(const std::string& inText)
{
    std::wstring wide;
    qurn::VString text(inText.c_str());
    wide.resize(static_cast<size_t>(StringUtils::CountWideChars(text)) + 1);
    bool truncated = false;
    int64_t written = StringUtils::WriteWide(text, wide.data(), static_cast<int64_t>(wide.size()), &truncated);
    wide.resize(static_cast<size_t>(written));
    return wide;
}

} // namespace

void CopyDSNSettings(CSetupWindow& ioWindow, const std::string* inName)
{
    const bool named = inName != nullptr && !inName->empty();
    SetFormControlText(ioWindow, gControl[eKey_DSN], named ? *inName : std::string());
    // A key the data source lacks shows its default, which is then what the
    // window gives back.
    SetupValues stored;
    for (int32_t key = eKey_Description; key < kKeyCount; ++key) {
        std::string value = gDefaultValue[key];
        qurn::VString text;
        if (named && OdbcIniGetValue(qurn::VString(inName->c_str()), qurn::VString(gKey[key]), text) &&
            !text.IsEmpty()) {
            value = StringUtils::ToUTF8(text);
            stored[key - 1] = value;
        }
        SetFormControlText(ioWindow, gControl[key], value);
    }
    NoteOpeningValues(ioWindow, stored);
}

void NoteOpeningValues(CSetupWindow& ioWindow, const SetupValues& inValues)
{
    g.openingValues = inValues;
    for (int32_t key = eKey_Description; key < kKeyCount; ++key)
        g.openingShown[key - 1] = CreateACopyOfFormControlText(ioWindow, gControl[key]);
}

std::optional<std::string> WindowValue(CSetupWindow& ioWindow, int32_t inKey)
{
    if (inKey < eKey_Description || inKey >= kKeyCount)
        return std::nullopt;
    std::optional<std::string> shown = CreateACopyOfFormControlText(ioWindow, gControl[inKey]);
    const std::optional<std::string>& opening = g.openingValues[inKey - 1];
    if (opening.has_value() && g.openingShown[inKey - 1] != opening && shown == g.openingShown[inKey - 1])
        return opening;
    return shown;
}

const char* WriteDSN(CSetupWindow& ioWindow, int32_t* outKey)
{
    if (outKey != nullptr)
        *outKey = -1;
    std::optional<std::string> values[kKeyCount];
    for (int32_t key = 0; key < kKeyCount; ++key) {
        values[key] = key == eKey_DSN ? CreateACopyOfFormControlText(ioWindow, gControl[key])
                                      : WindowValue(ioWindow, key);
        if (values[key].has_value() && values[key]->empty())
            values[key].reset();
    }
    if (!values[eKey_DSN].has_value())
        return kNoDSNMessage;
    if (!values[eKey_Server].has_value())
        return kNoServerMessage;
    const std::string& name = *values[eKey_DSN];
    if (!SQLValidDSNW(Wide(name).c_str()))
        return kInvalidDSNMessage;
    // What connecting would refuse is not written.
    for (int32_t key : kCheckedConnectionKeys) {
        if (!values[key].has_value())
            continue;
        if (const char* problem = ConnectionValueProblem(key, qurn::VString(values[key]->c_str()))) {
            if (outKey != nullptr)
                *outKey = key;
            return problem;
        }
    }

    // Another data source of that name gives way only when the user says so.
    const std::string opening = g.openingName.value_or(std::string());
    bool replace = false;
    if (!SameDataSourceName(name, opening)) {
        const EDataSourceFile held = FindDataSource(name);
        if (held != EDataSourceFile::kNone) {
            if (!ioWindow.AskToConfirm(kReplaceTitle, ReplaceQuestion(name, held), kReplaceAnswer, kKeepAnswer))
                return kKeptMessage;
            replace = true;
        }
    }

    // The window writes its own keys, a key it leaves empty taken away; the
    // rest of the section stays as it is. A system file can be read by every
    // user: no password goes there.
    const bool systemFile = IsOdbcIniSystemFile();
    OdbcIniKeys keys;
    for (int32_t key = eKey_Description; key < kKeyCount; ++key)
        keys.emplace_back(gKey[key], key == eKey_PWD && systemFile ? std::nullopt : values[key]);
    if (!WriteDataSource(name, opening, keys, replace))
        return kCannotWriteMessage;
    // Written under its new name: a second OK rewrites that one.
    g.openingName = name;
    return nullptr;
}

std::string ReplaceQuestion(const std::string& inName, EDataSourceFile inFile)
{
    const bool system = inFile == EDataSourceFile::kSystem;
    return std::string(system ? "A system" : "A user") + " data source named \xE2\x80\x9C" + inName +
           "\xE2\x80\x9D exists already, in " + (system ? OdbcIniSystemFilePath() : OdbcIniUserFilePath()) +
           ". Replace it with this one? Its settings are lost. " + kKeepAnswer + " leaves it as it is.";
}

kyvo::SetupValues TestValues(CSetupWindow& ioWindow)
{
    kyvo::SetupValues values;
    for (int32_t key = eKey_Description; key < kKeyCount; ++key) {
        std::optional<std::string> value = WindowValue(ioWindow, key);
        if (!value.has_value() || value->empty())
            value = std::string(gDefaultValue[key]);
        values[key - 1] = std::move(value);
    }
    return values;
}

int16_t ConnectForTest(const kyvo::SetupValues& inValues, std::string& outText)
{
    outText.clear();
    qurn::VString connectionString;
    for (int32_t key = eKey_Description; key < kKeyCount; ++key) {
        // Braced where needed: nothing in a value can add or change a key.
        StringUtils::AppendConnectionStringPair(connectionString, gKey[key],
                                                qurn::VString(inValues[key - 1].value_or(std::string()).c_str()));
    }

    StDriverLock lock;
    CSQLHandle* environment = nullptr;
    CSQLHandle* connection = nullptr;
    int16_t allocated = internalSQLAllocHandle(kHandle_Env, nullptr, &environment);
    if (allocated != kSQL_SUCCESS && allocated != kSQL_SUCCESS_WITH_INFO)
        return kSQL_ERROR;
    allocated = internalSQLAllocHandle(kHandle_Dbc, environment, &connection);
    int16_t code = kSQL_ERROR;
    if (allocated == kSQL_SUCCESS || allocated == kSQL_SUCCESS_WITH_INFO) {
        code = internalSQLDriverConnectW(connection, nullptr, connectionString, 0 /* no prompt */);
        if (connection->GetState() == kSQL_ERROR) {
            for (int16_t number = 1;; ++number) {
                const CDiagRec* record = connection->GetRankedDiagRec(number);
                if (record == nullptr)
                    break;
                outText += '[';
                outText += record->GetSQLState();
                if (record->GetNativeError() != 0)
                    outText += "-" + std::to_string(record->GetNativeError());
                outText += "]:\t";
                qurn::VString text = record->GetText();
                if (text.IsEmpty())
                    record->GetFullText(text);
                outText += StringUtils::ToUTF8(text);
                outText += '\n';
            }
        }
    }
    delete environment;
    return code;
}

int16_t DoTest(std::string& outText, CSetupWindow& ioWindow)
{
    return ConnectForTest(TestValues(ioWindow), outText);
}

void SetConnectionTestProgram(const std::string& inPath)
{
    sTestProgram = inPath;
}

void doTest(CSetupWindow& ioWindow, Signature, int32_t)
{
    g.result = false;
    std::string lines;
    int16_t code = kSQL_ERROR;
    if (sTestProgram.empty()) {
        code = DoTest(lines, ioWindow);
    } else {
        // In a helper of its own, so that Cancel can end an attempt that
        // waits on a server: the helper is killed, its socket closes.
        kyvo::SetupRequest request;
        request.request = kyvo::kSetupRequestTest;
        request.values = TestValues(ioWindow);
        kyvo::CSetupHelperProcess helper;
        kyvo::SetupReply reply;
        std::string why;
        if (helper.Start(sTestProgram, request, why) == kyvo::ESetupRun::kDone) {
            if (!ioWindow.WaitWhileWorking(helper.Descriptor(), kTestWorkingMessage)) {
                helper.Cancel();
                return;
            }
            if (helper.Finish(reply, why) == kyvo::ESetupRun::kDone) {
                code = reply.code;
                lines = reply.error;
                why.clear();
            }
        }
        if (!why.empty())
            lines = why + "\n";
    }
    if (code == kSQL_SUCCESS || code == kSQL_SUCCESS_WITH_INFO)
        ioWindow.RunAlert(kTestResultTitle, kTestSuccess);
    else if (code == kSQL_ERROR)
        ioWindow.RunAlert(kTestResultTitle, kTestFailureHeader + lines);
}

bool PromptForDriverConnect(SetupValues& ioValues, const std::string& inName)
{
    g.values = &ioValues;
    g.dataSourceName = &inName;
    g.result = false;
    int32_t status = ShowDialog("DriverConnect", DriverConnect_Controls, connectButtons, false, InitDriverConnect);
    g.values = nullptr;
    g.dataSourceName = nullptr;
    g.openingValues = SetupValues{};
    g.openingShown = SetupValues{};
    return status == 0 && g.result;
}

void InitDriverConnect(CSetupWindow& ioWindow)
{
    for (int32_t key = eKey_Description; key < kKeyCount; ++key) {
        const std::optional<std::string>& value = (*g.values)[key - 1];
        SetFormControlText(ioWindow, gControl[key], value.value_or(std::string()));
    }
    NoteOpeningValues(ioWindow, *g.values);
    // The title says where the connection goes: the data source, else the
    // server the window starts with.
    std::string where = CleanFieldText(g.dataSourceName != nullptr ? *g.dataSourceName : std::string());
    if (where.empty())
        where = CleanFieldText((*g.values)[eKey_Server - 1].value_or(std::string()));
    ioWindow.SetTitle(where.empty() ? std::string("Kyvo connection") : "Connect to " + where);
    // The keyboard starts in the first field the connection still needs.
    Signature focus = 'OK  ';
    for (int32_t key : {eKey_Server, eKey_Port, eKey_UID, eKey_PWD}) {
        std::optional<std::string> shown = CreateACopyOfFormControlText(ioWindow, gControl[key]);
        if (!shown.has_value() || shown->empty()) {
            focus = gControl[key];
            break;
        }
    }
    ioWindow.FocusControl(focus);
    g.result = false;
}

void DoDriverConnect(CSetupWindow& ioWindow)
{
    for (int32_t key = eKey_Description; key < kKeyCount; ++key)
        (*g.values)[key - 1] = WindowValue(ioWindow, key);
    g.result = true;
}

void RemoveDSN(const std::string& inName)
{
    if (!inName.empty())
        (void)SQLRemoveDSNFromIniW(Wide(inName).c_str());
}

const char* FindInAttributes(const char* inAttributes, const char* inKey)
{
    if (inAttributes == nullptr || inKey == nullptr)
        return nullptr;
    const size_t keyLength = std::strlen(inKey);
    for (const char* entry = inAttributes; *entry != 0; entry += std::strlen(entry) + 1)
        if (std::strncmp(entry, inKey, keyLength) == 0)
            return entry + keyLength;
    return nullptr;
}

} // namespace kyvo::setup
