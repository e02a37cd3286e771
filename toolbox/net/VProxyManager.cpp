/*
 * Reads the proxy settings from environment variables and decides, per scheme and host, which
 * proxy applies. Init parses the variables into the static members and the GetProxyForURL
 * overloads answer from those, so a later change of the environment shows only after another Init.
 * Entries of no_proxy are rewritten once into two kinds of pattern, address/bits blocks and
 * lower-case name wildcards; MatchProxyException brings the host into the same form and tries the
 * patterns until one fits. CreateProxyInfos bypasses the statics and reads the environment itself.
 */
#include "VProxyManager.h"

#include "HTTPTools.h"
#include "NetText_p.h"
#include "ServerNetTools.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unistd.h>

namespace qurn {

bool VProxyManager::fUseHttpProxy = false;
bool VProxyManager::fUseHttpsProxy = false;
VString VProxyManager::fHttpProxyServerAddress;
// The starting ports last until Init, which stores -1 for a scheme without a proxy.
int32_t VProxyManager::fHttpProxyServerPort = 80;
VString VProxyManager::fHttpsProxyServerAddress;
int32_t VProxyManager::fHttpsProxyServerPort = 443;
std::vector<VString> VProxyManager::fProxyExceptionsList;

namespace {

constexpr int32_t kHttpPort = 80;
constexpr int32_t kHttpsPort = 443;

// Bytes outside A to Z pass unchanged, so UTF-8 sequences survive and the locale has no say.
char LowerASCII(char inChar) { return (inChar >= 'A' && inChar <= 'Z') ? char(inChar + ('a' - 'A')) : inChar; }

std::string LowerASCII(std::string inText)
{
    for (char& c : inText)
        c = LowerASCII(c);
    return inText;
}

bool IsBlank(char inChar) { return inChar == ' ' || inChar == '\t' || inChar == '\r' || inChar == '\n'; }

std::string TrimBlanks(const std::string& inText)
{
    size_t first = 0;
    size_t end = inText.size();
    while (first < end && IsBlank(inText[first]))
        ++first;
    while (end > first && IsBlank(inText[end - 1]))
        --end;
    return inText.substr(first, end - first);
}

// The first of the variables that is set and not empty.
const char* FirstSet(std::initializer_list<const char*> inNames)
{
    for (const char* name : inNames) {
        if (name == nullptr)
            continue;
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return nullptr;
}

bool IsHostNameChar(char inChar)
{
    return (inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z') || (inChar >= '0' && inChar <= '9') ||
           inChar == '-' || inChar == '.' || inChar == '_';
}

// A port of 1 to 65535 written in decimal digits; -1 otherwise.
int32_t ParsePort(const std::string& inText)
{
    // Five digits at most keep the sum within int32_t: 99999 is the largest value reached, and the
    // range test then refuses it. Leading zeros pass, so 00080 gives 80.
    if (inText.empty() || inText.size() > 5)
        return -1;
    int32_t port = 0;
    for (char c : inText) {
        if (c < '0' || c > '9')
            return -1;
        port = port * 10 + (c - '0');
    }
    return (port >= 1 && port <= 65535) ? port : -1;
}

// An IPv4 address fills the first 4 of the 16 bytes, an IPv6 address all of them, in network
// order, so prefixes can be compared byte by byte from the front.
struct IPBlock {
    int fFamily = 0;
    unsigned char fBytes[16] = {};
};

// inet_pton takes full dotted quads only, so a short form such as 10.1 fails here and AddException
// handles it as a name.
bool ParseIP(const std::string& inText, IPBlock& outIP)
{
    if (inet_pton(AF_INET, inText.c_str(), outIP.fBytes) == 1) {
        outIP.fFamily = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, inText.c_str(), outIP.fBytes) == 1) {
        outIP.fFamily = AF_INET6;
        return true;
    }
    return false;
}

int32_t BitsOf(const IPBlock& inIP) { return inIP.fFamily == AF_INET ? 32 : 128; }

// "[host]:port", "host:port", "host": the host without brackets or port. An
// IPv6 address without brackets has several colons and keeps them.
std::string DropPortAndBrackets(const std::string& inText)
{
    if (!inText.empty() && inText.front() == '[') {
        const size_t close = inText.find(']');
        return close == std::string::npos ? std::string() : inText.substr(1, close - 1);
    }
    const size_t colon = inText.find(':');
    if (colon != std::string::npos && inText.find(':', colon + 1) == std::string::npos)
        return inText.substr(0, colon);
    return inText;
}

std::string DropTrailingDots(std::string inText)
{
    while (!inText.empty() && inText.back() == '.')
        inText.pop_back();
    return inText;
}

// A host as exceptions see it: ASCII lower case, without brackets or trailing dots.
std::string NormalizedHost(const VString& inHost)
{
    std::string host = LowerASCII(TrimBlanks(nettext::ToUTF8(inHost)));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return DropTrailingDots(host);
}

// One no_proxy entry into the patterns it stands for.
void AddException(const std::string& inEntry, std::vector<VString>& ioList)
{
    std::string entry = LowerASCII(inEntry);
    if (entry == "*") {
        ioList.emplace_back("*");
        return;
    }
    if (entry.rfind("*.", 0) == 0)
        entry.erase(0, 2);
    else if (entry.rfind(".", 0) == 0)
        entry.erase(0, 1);

    // An address block: "a.b.c.d/n", "v6::/n", "[v6::]/n".
    std::string prefixText;
    if (!entry.empty() && entry.front() == '[') {
        const size_t close = entry.find(']');
        if (close == std::string::npos)
            return;
        const std::string after = entry.substr(close + 1);
        if (!after.empty() && after.front() == '/')
            prefixText = after.substr(1);
        entry = entry.substr(1, close - 1);
    } else if (const size_t slash = entry.find('/'); slash != std::string::npos) {
        prefixText = entry.substr(slash + 1);
        entry = entry.substr(0, slash);
    } else {
        entry = DropPortAndBrackets(entry);
    }
    entry = DropTrailingDots(entry);
    if (entry.empty())
        return;

    IPBlock ip;
    if (ParseIP(entry, ip)) {
        int32_t bits = BitsOf(ip);
        if (!prefixText.empty()) {
            // Three digits at most keep atoi in range. The next test caps the value at the
            // address's width, which MatchBlock relies on to stay inside its 16 bytes.
            if (prefixText.size() > 3 || prefixText.find_first_not_of("0123456789") != std::string::npos)
                return;
            bits = std::atoi(prefixText.c_str());
            if (bits > BitsOf(ip))
                return;
        }
        ioList.emplace_back((entry + "/" + std::to_string(bits)).c_str());
        return;
    }
    if (!prefixText.empty())
        return; // a block of something that is no address
    ioList.emplace_back(entry.c_str());
    ioList.emplace_back(("*." + entry).c_str());
}

void ParseExceptions(const char* inValue, std::vector<VString>& outList)
{
    std::string entry;
    for (const char* p = inValue;; ++p) {
        // The terminator counts as a separator too, so the last entry is flushed before the loop
        // ends. Empty entries, as in "a,,b", are skipped.
        if (*p == '\0' || *p == ',' || IsBlank(*p)) {
            if (!entry.empty())
                AddException(entry, outList);
            entry.clear();
            if (*p == '\0')
                break;
        } else {
            entry += *p;
        }
    }
}

// Whether an address-block exception "address/bits" holds the host, which must
// be an address itself.
bool MatchBlock(const std::string& inHost, const std::string& inBlock)
{
    const size_t slash = inBlock.find('/');
    IPBlock host;
    IPBlock block;
    if (slash == std::string::npos || !ParseIP(inHost, host) || !ParseIP(inBlock.substr(0, slash), block) ||
        host.fFamily != block.fFamily)
        return false;
    const int32_t bits = std::atoi(inBlock.c_str() + slash + 1);
    const int32_t whole = bits / 8;
    if (std::memcmp(host.fBytes, block.fBytes, static_cast<size_t>(whole)) != 0)
        return false;
    const int32_t rest = bits % 8;
    // Returning here also keeps a /128 block from reading past the end of fBytes.
    if (rest == 0)
        return true;
    const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (host.fBytes[whole] & mask) == (block.fBytes[whole] & mask);
}

// A proxy value; false when it does not name a usable proxy. Any user and
// password in it are skipped, never copied.
bool ParseProxy(const char* inValue, int32_t inDefaultPort, std::string& outHost, int32_t& outPort)
{
    std::string rest = TrimBlanks(inValue);
    int32_t defaultPort = inDefaultPort;
    if (const size_t scheme = rest.find("://"); scheme != std::string::npos) {
        // The value's own scheme outranks the variable it came from: an http value in https_proxy
        // without a port gets 80, not 443.
        const std::string name = LowerASCII(rest.substr(0, scheme));
        if (name == "http")
            defaultPort = kHttpPort;
        else if (name == "https")
            defaultPort = kHttpsPort;
        else
            return false;
        rest.erase(0, scheme + 3);
    }
    // The authority ends at the first "/", "?" or "#"; a user and password
    // come only from it, before its last "@" (an "@" of the path names no host).
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string::npos)
        rest.erase(0, at + 1);

    std::string host;
    std::string portText;
    bool hasPort = false;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        host = rest.substr(1, close - 1);
        IPBlock ip;
        if (!ParseIP(host, ip) || ip.fFamily != AF_INET6)
            return false;
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // The first colon starts the port, so an IPv6 address without brackets is refused: fe80::1
        // splits into fe80 and :1, which is no port. Without a colon, npos makes substr take the
        // whole text.
        const size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = rest.substr(colon + 1);
        }
        if (host.empty())
            return false;
        for (char c : host) {
            if (!IsHostNameChar(c))
                return false;
        }
    }
    if (host.empty())
        return false;
    int32_t port = defaultPort;
    // hasPort tells "host:" from "host"; the empty port of the first is refused, while the second
    // takes the default.
    if (hasPort) {
        port = ParsePort(portText);
        if (port < 0)
            return false;
    }
    outHost = host;
    outPort = port;
    return true;
}

// The first variable of the list whose value names a proxy.
void ReadProxy(std::initializer_list<const char*> inNames, int32_t inDefaultPort, VString& outHost, int32_t& outPort)
{
    // A value that does not parse is passed over in favour of the next name. If none parses, the
    // outputs stay as the caller set them, which is why GetInfos presets empty hosts and -1.
    for (const char* name : inNames) {
        const char* value = name != nullptr ? std::getenv(name) : nullptr;
        std::string host;
        int32_t port = -1;
        if (value != nullptr && *value != '\0' && ParseProxy(value, inDefaultPort, host, port)) {
            outHost = VString(host.c_str());
            outPort = port;
            return;
        }
    }
}

} // namespace

void VProxyManager::GetInfos(VString& outHttpHost, int32_t& outHttpPort, VString& outHttpsHost, int32_t& outHttpsPort,
                             std::vector<VString>* outExceptions)
{
    outHttpHost.Clear();
    outHttpsHost.Clear();
    outHttpPort = -1;
    outHttpsPort = -1;
    if (outExceptions != nullptr)
        outExceptions->clear();

    // Under CGI the server puts a client's "Proxy:" header into HTTP_PROXY:
    // then only the lower-case name is believed.
    const bool underCGI = std::getenv("REQUEST_METHOD") != nullptr;
    ReadProxy({"http_proxy", underCGI ? nullptr : "HTTP_PROXY"}, kHttpPort, outHttpHost, outHttpPort);
    ReadProxy({"https_proxy", "HTTPS_PROXY"}, kHttpsPort, outHttpsHost, outHttpsPort);

    // Exceptions matter only when there is a proxy to except from, so no_proxy is otherwise left
    // unread.
    if (outExceptions != nullptr && (!outHttpHost.IsEmpty() || !outHttpsHost.IsEmpty())) {
        if (const char* exceptions = FirstSet({"no_proxy", "NO_PROXY"}))
            ParseExceptions(exceptions, *outExceptions);
    }
}

bool VProxyManager::Init()
{
    GetInfos(fHttpProxyServerAddress, fHttpProxyServerPort, fHttpsProxyServerAddress, fHttpsProxyServerPort,
             &fProxyExceptionsList);
    fUseHttpProxy = !fHttpProxyServerAddress.IsEmpty();
    fUseHttpsProxy = !fHttpsProxyServerAddress.IsEmpty();
    return fUseHttpProxy || fUseHttpsProxy;
}

void VProxyManager::DeInit() { fProxyExceptionsList.clear(); }

bool VProxyManager::UsesHttpProxy() { return fUseHttpProxy; }

bool VProxyManager::UsesHttpsProxy() { return fUseHttpsProxy; }

VProxyInfos* VProxyManager::CreateProxyInfos()
{
    VString httpHost;
    VString httpsHost;
    int32_t httpPort = -1;
    int32_t httpsPort = -1;
    GetInfos(httpHost, httpPort, httpsHost, httpsPort, nullptr);
    return new VProxyInfos(httpHost, httpPort);
}

VError VProxyManager::GetProxyForURL(const VString& inScheme, const VString& inHost, VString* outHost, int32_t* outPort)
{
    if (outHost == nullptr || outPort == nullptr)
        return VE_INVALID_PARAMETER;
    const bool http = fUseHttpProxy && HTTPTools::EqualASCIICString(inScheme, "http", false);
    const bool https = fUseHttpsProxy && HTTPTools::EqualASCIICString(inScheme, "https", false);
    // With no proxy for the scheme, VE_OK comes back and the outputs stay untouched, while an
    // excepted host gets an empty name and -1. A caller has to initialise both outputs.
    if (!http && !https)
        return VE_OK;
    if (MatchProxyException(inHost)) {
        outHost->Clear();
        *outPort = -1;
    } else if (http) {
        *outHost = fHttpProxyServerAddress;
        *outPort = fHttpProxyServerPort;
    } else {
        *outHost = fHttpsProxyServerAddress;
        *outPort = fHttpsProxyServerPort;
    }
    return VE_OK;
}

VError VProxyManager::GetProxyForURL(const VURL& inURL, VString* outHost, int32_t* outPort)
{
    VString scheme, host;
    inURL.GetScheme(scheme);
    inURL.GetHostName(host, false);
    return GetProxyForURL(scheme, host, outHost, outPort);
}

VError VProxyManager::GetProxyForURL(const VString& inURLText, VString* outHost, int32_t* outPort)
{
    return GetProxyForURL(VURL(inURLText, true), outHost, outPort);
}

bool VProxyManager::MatchProxyException(const VString& inHost)
{
    // StrMatch compares exactly, so the host must be folded as the entries were: [::1] becomes ::1
    // and Example.COM. becomes example.com.
    const std::string host = NormalizedHost(inHost);
    if (host.empty())
        return false;
    const VString folded(host.c_str());
    for (const VString& entry : fProxyExceptionsList) {
        if (entry.FindUniChar('/') > 0) {
            if (MatchBlock(host, nettext::ToUTF8(entry)))
                return true;
        } else if (StrMatch(folded.GetCPointer(), entry.GetCPointer())) {
            return true;
        }
    }
    return false;
}

bool VProxyManager::ByPassProxyOnLocalMachine(const VString& inHost)
{
    // GetProxyForURL does not consult this test; a caller asks it separately. The machine's own
    // name is tried first, then the interface and loopback checks.
    if (inHost.IsNull() || inHost.IsEmpty())
        return false;
    char name[256] = {};
    // The last byte is withheld from gethostname and stays zero, since a truncated name may come
    // back unterminated.
    if (gethostname(name, sizeof(name) - 1) == 0 && name[0] != '\0' &&
        HTTPTools::EqualASCIICString(inHost, name, false))
        return true;
    const std::string host = nettext::ToUTF8(inHost);
    return ServerNetTools::IsLocalInterface(host) || ServerNetTools::IsLoopBack(host);
}

bool VProxyManager::StrMatch(const UniChar* inText, const UniChar* inPattern)
{
    // Works without recursion: on a mismatch the last * takes one more character and the pattern
    // restarts behind it. For a.b.com against *.com, the dot after a matches but b is not c, so
    // the star grows to a.b and .com then fits. Remembering just the last star is enough, because
    // letting an earlier one take more gains nothing the last cannot.
    if (inText == nullptr || inPattern == nullptr)
        return false;
    const UniChar* star = nullptr;   // the pattern after the last "*"
    const UniChar* resume = nullptr; // the text that "*" is matching up to
    while (*inText != 0) {
        if (*inPattern == '*') {
            star = ++inPattern;
            resume = inText;
        } else if (*inPattern != 0 && (*inPattern == '?' || *inPattern == *inText)) {
            ++inPattern;
            ++inText;
        } else if (star != nullptr) {
            inPattern = star;
            inText = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so whatever is left of the pattern may only be stars, which can stand
    // for no characters.
    while (*inPattern == '*')
        ++inPattern;
    return *inPattern == 0;
}

} // namespace qurn
