// The exported connection functions of the built driver: the completed
// connection string in the application's buffer, the completion modes, and
// disconnecting without a connection (issue 12).
#include "DriverLibrary.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

bool HasState(SQLHDBC dbc, const wchar_t* state)
{
    for (SQLSMALLINT i = 1;; ++i) {
        DiagRecord r = GetDiag(SQL_HANDLE_DBC, dbc, i);
        if (r.fResult != SQL_SUCCESS)
            return false;
        if (r.fState == state)
            return true;
    }
}

// Nothing listens on port 1 of the loopback: connecting fails at once, after
// the keys were gathered.
const std::wstring kKeys = L"DRIVER={Kyvo};Server=127.0.0.1;Port=1;UID=ann;PWD={a;b}";
const std::wstring kCompleted = L"DRIVER=Kyvo;Server=127.0.0.1;Port=1;UID=ann;PWD={a;b};SSL=false;"
                                L"PhysicalConnectionTimeout=30;LoginTimeout=30;QueryTimeout=240;DefaultPageSize=100;"
                                L"NetworkCacheSize=128;CharsEncoding=UTF-8;OpenQuery=false;MSAccess=false;Windev=false";

} // namespace

TEST(ODBCConnectAPITest, CompletedStringFillsTheBufferCountedInCharacters)
{
    UnconnectedHandles h;
    std::wstring in = kKeys;
    ASSERT_GT(kCompleted.size(), 201u);
    ASSERT_LT(kCompleted.size(), 399u);
    struct Case {
        SQLSMALLINT capacity;
        std::wstring expected;
        bool truncated;
    } const cases[] = {
        {400, kCompleted, false},
        // Below 200 characters only whole key parts are given.
        {50, L"DRIVER=Kyvo;Server=127.0.0.1;Port=1;UID=ann", false},
        // From 200 on the whole text is given, cut to the buffer.
        {201, kCompleted.substr(0, 200), true},
    };
    for (const Case& c : cases) {
        std::wstring out(c.capacity + 8, L'#');
        SQLSMALLINT length = -1;
        EXPECT_EQ(D().SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)in.c_str(), SQL_NTS, (SQLWCHAR*)out.data(),
                                        c.capacity, &length, SQL_DRIVER_NOPROMPT),
                  SQL_ERROR);
        EXPECT_TRUE(HasState(h.dbc, L"08001")) << c.capacity;
        // The completed string's warning comes with a connection made only.
        EXPECT_FALSE(HasState(h.dbc, L"01000")) << c.capacity;
        EXPECT_EQ(HasState(h.dbc, L"01004"), c.truncated) << c.capacity;
        EXPECT_EQ(std::wstring(out.c_str()), c.expected) << c.capacity;
        EXPECT_EQ(out[c.capacity], L'#') << "written past the buffer, capacity " << c.capacity;
        EXPECT_EQ(length, c.truncated ? static_cast<SQLSMALLINT>(kCompleted.size())
                                      : static_cast<SQLSMALLINT>(c.expected.size()));
    }
}

// Clears the variables under which the setup helper could show a window.
class StNoDisplay {
public:
    StNoDisplay()
    {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "KYVO_SETUP_SCRIPT"}) {
            const char* value = std::getenv(name);
            fSaved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~StNoDisplay()
    {
        for (const auto& [name, value] : fSaved)
            if (value.has_value())
                setenv(name, value->c_str(), 1);
    }
    StNoDisplay(const StNoDisplay&) = delete;
    StNoDisplay& operator=(const StNoDisplay&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> fSaved;
};

TEST(ODBCConnectAPITest, PromptingModesNeedADialogThatCannotBeShown)
{
    StNoDisplay noDisplay;
    UnconnectedHandles h;
    std::wstring in = kKeys;
    EXPECT_EQ(D().SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_PROMPT),
              SQL_ERROR);
    DiagRecord r = GetDiag(SQL_HANDLE_DBC, h.dbc, 1);
    EXPECT_EQ(r.fState, L"IM008");
    EXPECT_EQ(r.fMessage.rfind(L"Dialog failed:\nNo connect dialog can be shown", 0), 0u) << r.fMessage;
    // Without a user name, completing would need the dialog too.
    std::wstring noUser = L"Server=127.0.0.1;Port=1";
    EXPECT_EQ(D().SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)noUser.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_COMPLETE),
              SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState, L"IM008");
    EXPECT_EQ(D().SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)noUser.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState, L"IM007");
}

TEST(ODBCConnectAPITest, DisconnectWithoutConnectionWarnsAndTheHandleStaysDead)
{
    UnconnectedHandles h;
    EXPECT_EQ(D().SQLDisconnect(h.dbc), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState, L"01002");
    SQLUINTEGER dead = 0;
    EXPECT_EQ(D().SQLGetConnectAttrW(h.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_TRUE));
    EXPECT_EQ(D().SQLDisconnect(nullptr), SQL_INVALID_HANDLE);
}
