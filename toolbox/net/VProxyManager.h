// VProxyManager.h - the machine's HTTP and HTTPS proxies and the hosts that
// bypass them, read from the usual proxy variables of the environment:
//
//   HTTP proxy    http_proxy, else HTTP_PROXY (not under CGI, where a client's
//                 "Proxy:" header arrives as HTTP_PROXY)
//   HTTPS proxy   https_proxy, else HTTPS_PROXY
//   exceptions    no_proxy, else NO_PROXY
//
// A proxy value reads [http://|https://][user[:password]@]host[:port][/], an
// IPv6 host in brackets. A user and password are never kept: the proxies are
// only ever told by host and port. A value with another scheme, a port outside
// 1-65535 or no host counts as unset. Without a port, the scheme's port (80 for
// http://, 443 for https://), else 80 for the HTTP proxy and 443 for HTTPS.
//
// Exceptions are split at commas and blanks: "*" exempts every host;
// "example.com", ".example.com" and "*.example.com" all exempt example.com and
// every name below it (not badexample.com); ports and IPv6 brackets are
// ignored; an IP address or a CIDR block (10.0.0.0/8, fd00::/8) exempts the
// hosts given as addresses in it. Names compare in ASCII lower case with any
// trailing "." ignored.
#pragma once

#include "VError.h"
#include "VObject.h"
#include "VString.h"
#include "VURL.h"

#include <cstdint>
#include <vector>

namespace qurn {

// One HTTP proxy's host and port.
class VProxyInfos : public VObject {
public:
    VProxyInfos(const VString& inHost, int32_t inPort) : fHost(inHost), fPort(inPort) {}
    ~VProxyInfos() override = default;

    virtual const VString& GetHttpProxyHost() const { return fHost; }
    virtual int32_t GetHttpProxyPort() const { return fPort; }
    // Deletes the object.
    virtual void Release() { delete this; }

private:
    VString fHost;
    int32_t fPort;
};

class VProxyManager {
public:
    // Loads the settings (the network manager does it once at start); the
    // state is only read afterwards. Answers whether any proxy is set.
    static bool Init();
    // Empties the exception list.
    static void DeInit();

    // Reads the environment: hosts empty and ports -1 for a proxy that is not
    // set. The exceptions, when asked for, are filled only when a proxy is set.
    static void GetInfos(VString& outHttpHost, int32_t& outHttpPort, VString& outHttpsHost, int32_t& outHttpsPort,
                         std::vector<VString>* outExceptions);

    // The HTTP proxy, read afresh; the caller releases the object.
    static VProxyInfos* CreateProxyInfos();

    // The proxy of a URL given by its scheme and host. Only "http" and "https"
    // URLs use a proxy: for other schemes, or when the scheme's proxy is not
    // set, the outputs are left as they are. A host that is exempt gets an
    // empty host and port -1. A null output gives VE_INVALID_PARAMETER.
    static VError GetProxyForURL(const VString& inScheme, const VString& inHost, VString* outHost, int32_t* outPort);
    // The same for a URL, or for URL text (read into a VURL first, encoded).
    static VError GetProxyForURL(const VURL& inURL, VString* outHost, int32_t* outPort);
    static VError GetProxyForURL(const VString& inURLText, VString* outHost, int32_t* outPort);

    // Whether the host is exempt from the proxies.
    static bool MatchProxyException(const VString& inHost);
    // Whether the host names this machine: its host name (ASCII case
    // ignored), one of its addresses or a loopback address.
    static bool ByPassProxyOnLocalMachine(const VString& inHost);

    // Wildcard match of the whole text, case-sensitive: "*" matches any run of
    // units, "?" one unit. Null texts match nothing.
    static bool StrMatch(const UniChar* inText, const UniChar* inPattern);

    static bool UsesHttpProxy();
    static bool UsesHttpsProxy();

private:
    static bool fUseHttpProxy;
    static bool fUseHttpsProxy;
    static VString fHttpProxyServerAddress;
    static int32_t fHttpProxyServerPort;
    static VString fHttpsProxyServerAddress;
    static int32_t fHttpsProxyServerPort;
    static std::vector<VString> fProxyExceptionsList;
};

} // namespace qurn
