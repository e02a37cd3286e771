#include "VProxyManager.h"

#include "NetTestSupport_p.h"
#include "NetText_p.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

using namespace qurn;
using namespace qurn::nettest;
using nettext::ToUTF8;

namespace {

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "no_proxy",   "NO_PROXY",   "REQUEST_METHOD"};

// Sets the proxy variables of one test (the others unset), reloads the
// manager, and puts everything back afterwards.
class StProxyEnvironment {
public:
    explicit StProxyEnvironment(const std::map<std::string, std::string>& inValues)
    {
        for (const char* name : kProxyVariables) {
            const char* value = std::getenv(name);
            fSaved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
        for (const auto& [name, value] : inValues)
            setenv(name.c_str(), value.c_str(), 1);
        VProxyManager::Init();
    }
    ~StProxyEnvironment()
    {
        for (const auto& [name, value] : fSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        VProxyManager::Init();
    }

private:
    std::map<std::string, std::optional<std::string>> fSaved;
};

struct Proxies {
    std::string httpHost;
    int32_t httpPort = 0;
    std::string httpsHost;
    int32_t httpsPort = 0;
    std::vector<std::string> exceptions;
};

Proxies ReadProxies()
{
    VString httpHost;
    VString httpsHost;
    Proxies result;
    std::vector<VString> exceptions;
    VProxyManager::GetInfos(httpHost, result.httpPort, httpsHost, result.httpsPort, &exceptions);
    result.httpHost = ToUTF8(httpHost);
    result.httpsHost = ToUTF8(httpsHost);
    for (const VString& e : exceptions)
        result.exceptions.push_back(ToUTF8(e));
    return result;
}

bool Proxied(const char* inScheme, const char* inHost, std::string* outHost = nullptr, int32_t* outPort = nullptr)
{
    VString host("untouched");
    int32_t port = -2;
    EXPECT_EQ(VProxyManager::GetProxyForURL(VString(inScheme), VString(inHost), &host, &port), VE_OK);
    if (outHost != nullptr)
        *outHost = ToUTF8(host);
    if (outPort != nullptr)
        *outPort = port;
    return port > 0;
}

} // namespace

TEST(VProxyManagerTest, EnvironmentTable)
{
    const struct {
        std::map<std::string, std::string> env;
        const char* httpHost;
        int32_t httpPort;
        const char* httpsHost;
        int32_t httpsPort;
    } cases[] = {
        {{}, "", -1, "", -1},
        {{{"http_proxy", "proxy.corp"}}, "proxy.corp", 80, "", -1},
        {{{"https_proxy", "proxy.corp"}}, "", -1, "proxy.corp", 443},
        {{{"http_proxy", "https://secure.corp"}}, "secure.corp", 443, "", -1},
        {{{"https_proxy", "http://plain.corp/"}}, "", -1, "plain.corp", 80},
        {{{"http_proxy", "http://lower:3128"}, {"HTTP_PROXY", "http://upper:3128"}}, "lower", 3128, "", -1},
        {{{"HTTP_PROXY", "upper:8080"}, {"HTTPS_PROXY", "UPPER-S:8443"}}, "upper", 8080, "UPPER-S", 8443},
        {{{"http_proxy", ""}, {"HTTP_PROXY", "upper:8080"}}, "upper", 8080, "", -1},
        // Under CGI, HTTP_PROXY may come from a client's "Proxy:" header.
        {{{"HTTP_PROXY", "evil:8080"}, {"REQUEST_METHOD", "GET"}}, "", -1, "", -1},
        {{{"http_proxy", "good:8080"}, {"HTTP_PROXY", "evil:8080"}, {"REQUEST_METHOD", "GET"}}, "good", 8080, "", -1},
        {{{"HTTPS_PROXY", "s:1"}, {"REQUEST_METHOD", "GET"}}, "", -1, "s", 1},
        {{{"http_proxy", "http://user:secret@proxy.corp:3128/"}}, "proxy.corp", 3128, "", -1},
        {{{"http_proxy", "user:p%2Fw@x@proxy.corp"}}, "proxy.corp", 80, "", -1},
        // A user comes from the authority only: an "@" of the path or query names no host.
        {{{"http_proxy", "http://p:3128/path@evil:1"}}, "p", 3128, "", -1},
        {{{"http_proxy", "proxy.corp/x@evil"}}, "proxy.corp", 80, "", -1},
        {{{"https_proxy", "https://p:8443?q@evil:1"}}, "", -1, "p", 8443},
        {{{"http_proxy", "http://p#f@evil"}}, "p", 80, "", -1},
        {{{"http_proxy", "http://[2001:db8::1]:3128"}}, "2001:db8::1", 3128, "", -1},
        {{{"http_proxy", "[::1]"}}, "::1", 80, "", -1},
        // Refused values count as unset.
        {{{"http_proxy", "socks5://proxy.corp:1080"}}, "", -1, "", -1},
        {{{"http_proxy", "proxy.corp:0"}}, "", -1, "", -1},
        {{{"http_proxy", "proxy.corp:65536"}}, "", -1, "", -1},
        {{{"http_proxy", "proxy.corp:80x"}}, "", -1, "", -1},
        {{{"http_proxy", "http://"}}, "", -1, "", -1},
        {{{"http_proxy", "[not-v6]:80"}}, "", -1, "", -1},
        {{{"http_proxy", "bad host"}}, "", -1, "", -1},
        {{{"http_proxy", "ftp://x"}, {"HTTP_PROXY", "fallback:81"}}, "fallback", 81, "", -1},
        {{{"https_proxy", "x:65535"}}, "", -1, "x", 65535},
    };
    for (const auto& c : cases) {
        StProxyEnvironment env(c.env);
        const Proxies p = ReadProxies();
        std::string label;
        for (const auto& [k, v] : c.env)
            label += k + "=" + v + " ";
        EXPECT_EQ(p.httpHost, c.httpHost) << label;
        EXPECT_EQ(p.httpPort, c.httpPort) << label;
        EXPECT_EQ(p.httpsHost, c.httpsHost) << label;
        EXPECT_EQ(p.httpsPort, c.httpsPort) << label;
        EXPECT_EQ(VProxyManager::UsesHttpProxy(), *c.httpHost != '\0') << label;
        EXPECT_EQ(VProxyManager::UsesHttpsProxy(), *c.httpsHost != '\0') << label;

        VProxyInfos* infos = VProxyManager::CreateProxyInfos();
        ASSERT_NE(infos, nullptr);
        EXPECT_EQ(ToUTF8(infos->GetHttpProxyHost()), c.httpHost) << label;
        EXPECT_EQ(infos->GetHttpProxyPort(), c.httpPort) << label;
        infos->Release();
    }
}

TEST(VProxyManagerTest, CredentialsReachNoOutput)
{
    StProxyEnvironment env({{"http_proxy", "http://alice:s3cr3t@proxy.corp:3128"},
                            {"https_proxy", "https://bob:hunter2@[2001:db8::2]"},
                            {"no_proxy", "internal"}});
    VString httpHost;
    VString httpsHost;
    int32_t httpPort = 0;
    int32_t httpsPort = 0;
    std::vector<VString> exceptions;
    VProxyManager::GetInfos(httpHost, httpPort, httpsHost, httpsPort, &exceptions);
    std::string everything = ToUTF8(httpHost) + ToUTF8(httpsHost);
    for (const VString& e : exceptions)
        everything += ToUTF8(e);
    VProxyInfos* infos = VProxyManager::CreateProxyInfos();
    ASSERT_NE(infos, nullptr);
    VString dump;
    infos->DebugDump(dump);
    everything += ToUTF8(infos->GetHttpProxyHost()) + ToUTF8(dump);
    infos->Release();
    std::string proxyHost;
    Proxied("HTTPS", "example.com", &proxyHost);
    everything += proxyHost;
    for (const char* secret : {"alice", "s3cr3t", "bob", "hunter2", "@"})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret << " in " << everything;
    EXPECT_EQ(proxyHost, "2001:db8::2");
}

TEST(VProxyManagerTest, ProxyForURL)
{
    StProxyEnvironment env({{"http_proxy", "proxy.corp:3128"}, {"NO_PROXY", "*.local"}});
    std::string host;
    int32_t port = 0;
    EXPECT_FALSE(Proxied("HTTP", "printer.local", &host, &port));
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, -1);
    EXPECT_TRUE(Proxied("http", "db1", &host, &port));
    EXPECT_EQ(host, "proxy.corp");
    EXPECT_EQ(port, 3128);
    // No proxy for other schemes, nor for https here: the outputs stay.
    for (const char* scheme : {"FTP", "https", ""}) {
        Proxied(scheme, "db1", &host, &port);
        EXPECT_EQ(host, "untouched") << scheme;
        EXPECT_EQ(port, -2) << scheme;
    }
    VString out;
    int32_t outPort = 0;
    EXPECT_EQ(VProxyManager::GetProxyForURL(VString("http"), VString("db1"), nullptr, &outPort), VE_INVALID_PARAMETER);
    EXPECT_EQ(VProxyManager::GetProxyForURL(VString("http"), VString("db1"), &out, nullptr), VE_INVALID_PARAMETER);

    // The same through a URL and through URL text.
    VString urlHost("untouched");
    int32_t urlPort = -2;
    EXPECT_EQ(VProxyManager::GetProxyForURL(VURL(VString("http://printer.local:631/jobs"), true), &urlHost, &urlPort), VE_OK);
    EXPECT_EQ(ToUTF8(urlHost), "");
    EXPECT_EQ(urlPort, -1);
    EXPECT_EQ(VProxyManager::GetProxyForURL(VString("HTTP://db1/x?y"), &urlHost, &urlPort), VE_OK);
    EXPECT_EQ(ToUTF8(urlHost), "proxy.corp");
    EXPECT_EQ(urlPort, 3128);
    urlHost = VString("untouched");
    EXPECT_EQ(VProxyManager::GetProxyForURL(VString("ftp://db1/"), &urlHost, &urlPort), VE_OK);
    EXPECT_EQ(ToUTF8(urlHost), "untouched");

    // Without any proxy there are no exceptions either.
    StProxyEnvironment none(std::map<std::string, std::string>{{"no_proxy", "db1"}});
    EXPECT_TRUE(ReadProxies().exceptions.empty());
}

TEST(VProxyManagerTest, ExceptionTable)
{
    const struct {
        const char* noProxy;
        const char* host;
        bool exempt;
    } cases[] = {
        {"example.com", "example.com", true},
        {"example.com", "db.example.com", true},
        {"example.com", "badexample.com", false},
        {".example.com", "example.com", true},
        {".example.com", "db.example.com", true},
        {"*.example.com", "a.b.example.com", true},
        {"*.example.com", "badexample.com", false},
        {"*", "anything.at.all", true},
        {"*.local", "PRINTER.LOCAL", true},
        {"Example.COM", "db.example.com", true},
        {"example.com.", "example.com", true},
        {"example.com", "example.com.", true},
        {"example.com:8080", "example.com", true},
        {"other, example.com  third", "db.example.com", true},
        {"other,,third", "example.com", false},
        {"10.0.0.0/8", "10.200.3.4", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"10.0.0.0/8", "10.example.com", false},
        {"192.168.1.0/25", "192.168.1.127", true},
        {"192.168.1.0/25", "192.168.1.128", false},
        {"fd00::/8", "[fd12::1]", true},
        {"fd00::/8", "fe80::1", false},
        {"[::1]:8080", "::1", true},
        {"::1", "0:0:0:0:0:0:0:1", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"10.0.0.0/99", "10.0.0.1", false},
        {"db?.corp", "db1.corp", true},
        {"", "example.com", false},
    };
    for (const auto& c : cases) {
        StProxyEnvironment env({{"http_proxy", "proxy.corp:3128"}, {"no_proxy", c.noProxy}});
        EXPECT_EQ(VProxyManager::MatchProxyException(VString(c.host)), c.exempt) << c.noProxy << " / " << c.host;
        EXPECT_EQ(Proxied("http", c.host), !c.exempt) << c.noProxy << " / " << c.host;
    }
    StProxyEnvironment env({{"http_proxy", "p"}, {"no_proxy", "example.com"}});
    EXPECT_EQ(ReadProxies().exceptions, (std::vector<std::string>{"example.com", "*.example.com"}));
    EXPECT_FALSE(VProxyManager::MatchProxyException(VString()));
    VProxyManager::DeInit();
    EXPECT_FALSE(VProxyManager::MatchProxyException(VString("example.com")));
}

TEST(VProxyManagerTest, StrMatch)
{
    const struct {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"abc", "a*c", true}, {"ac", "a*c", true},   {"abc", "a?c", true},  {"ac", "a?c", false},
        {"", "*", true},      {"ab", "abc", false},  {"abc", "ab", false},  {"ABC", "abc", false},
        {"abcbc", "a*bc", true}, {"abcbd", "a*bc", false}, {"x", "**", true}, {"", "", true}, {"", "?", false},
    };
    for (const auto& c : cases) {
        const VString text(c.text);
        const VString pattern(c.pattern);
        EXPECT_EQ(VProxyManager::StrMatch(text.GetCPointer(), pattern.GetCPointer()), c.match) << c.text << " " << c.pattern;
    }
    EXPECT_FALSE(VProxyManager::StrMatch(nullptr, VString("*").GetCPointer()));
}

TEST(VProxyManagerTest, LocalMachine)
{
    EXPECT_FALSE(VProxyManager::ByPassProxyOnLocalMachine(VString()));
    EXPECT_TRUE(VProxyManager::ByPassProxyOnLocalMachine(VString("127.0.0.1")));
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof(name) - 1), 0);
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(VProxyManager::ByPassProxyOnLocalMachine(VString(upper.c_str())));
    EXPECT_FALSE(VProxyManager::ByPassProxyOnLocalMachine(VString("db.example.invalid")));
    {
        StIpPolicy policy(kIpPolicyV6WithV4);
        EXPECT_TRUE(VProxyManager::ByPassProxyOnLocalMachine(VString("::1")));
    }
    {
        StIpPolicy policy(kIpPolicyV4);
        EXPECT_FALSE(VProxyManager::ByPassProxyOnLocalMachine(VString("::1")));
    }
}
