/*
 * Answers questions about IP addresses, the IP policy and the local interfaces, and gathers the
 * network layer's error recording and key encryption. Addresses come and go as text: most tests
 * strip IPv6 brackets, parse the text quietly with ParseIP and then ask the resulting VNetAddress.
 * This code keeps no state of its own. Policy, stacks, time-outs and the ID counter are read from
 * VServerNetManager at each call, so an answer can change when the manager's settings do.
 * Encryption and certificates are passed on to SslFramework.
 */
#include "ServerNetTools.h"

#include "SslFramework.h"
#include "StErrorContextInstaller.h"
#include "VErrorTaskContext.h"
#include "VTask.h"
#include "VErrorBase.h"
#include "VNetAddress.h"
#include "VNetAddressList.h"
#include "VNetErrors.h"

#include <arpa/inet.h>
#include <cctype>
#include <strings.h>
#include <unistd.h>

namespace qurn {

namespace {

IpPolicy Policy() { return VServerNetManager::Get()->GetIpPolicy(); }

// Reads the policy once, so all the comparisons of one call see the same value.
bool PolicyIn(std::initializer_list<IpPolicy> inPolicies)
{
    const IpPolicy policy = Policy();
    for (IpPolicy p : inPolicies) {
        if (p == policy)
            return true;
    }
    return false;
}

// Parses an address text under the policy without recording anything.
bool ParseIP(const std::string& inIP, VNetAddress* outAddr)
{
    // Installed before the parse, so that testing a text which is not an address leaves no error
    // behind. On failure outAddr is not touched.
    StErrorContextInstaller quiet(false, true);
    XBsdNetAddr addr;
    if (addr.FromIpAndPort(inIP, -1) != VE_OK)
        return false;
    *outAddr = VNetAddress(addr);
    return true;
}

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
bool IsBase64Char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='; }

// Rebuilds a PEM block whose line ends were replaced by other characters: the
// body loses every character outside the Base64 alphabet and is wrapped at 64
// columns again. Works for keys of any size; a text without PEM markers is
// returned as it is.
std::string RestorePemLineEnds(const char* inText, size_t inLength)
{
    const std::string text(inText, inLength);
    const size_t begin = text.find("-----BEGIN ");
    if (begin == std::string::npos)
        return text;
    // The search starts after the 11 characters of "-----BEGIN ", or it would find the dashes of
    // that marker itself. The same holds for the 9 characters of "-----END " below.
    const size_t headerEnd = text.find("-----", begin + 11);
    if (headerEnd == std::string::npos)
        return text;
    const std::string header = text.substr(begin, headerEnd + 5 - begin);
    const size_t footer = text.find("-----END ", headerEnd + 5);
    if (footer == std::string::npos)
        return text;
    const size_t footerEnd = text.find("-----", footer + 9);
    if (footerEnd == std::string::npos)
        return text;
    const std::string footerLine = text.substr(footer, footerEnd + 5 - footer);

    // The body is what lies between the two marker lines. Text before the first marker or after
    // the footer does not reach the result.
    const std::string rawBody = text.substr(headerEnd + 5, footer - (headerEnd + 5));
    // Header fields ("Proc-Type: ...") of an encrypted key need their own
    // lines, which cannot be told apart here: such a text is left as it is.
    if (rawBody.find(':') != std::string::npos)
        return text;
    std::string body;
    for (char c : rawBody) {
        if (IsBase64Char(c))
            body += c;
    }

    std::string pem = header + "\n";
    // A body of 100 characters gives one line of 64 and one of 36. An empty body adds no line.
    for (size_t pos = 0; pos < body.size(); pos += 64)
        pem += body.substr(pos, 64) + "\n";
    pem += footerLine + "\n";
    return pem;
}

} // namespace

// These tests each turn the policy into one yes or no. Under kIpPolicyV4WithV6, for example,
// ListV4 and ResolveToV4 are true, ListV6 and ResolveToV6 are false, and both ConvertFrom tests
// and WithV4mappedV6 are true. A new IpPolicy value would answer false everywhere until it is
// added to these lists.
IpPolicy ServerNetTools::GetIpPolicy() { return Policy(); }
bool ServerNetTools::ListV4() { return PolicyIn({kIpPolicyV4, kIpPolicyV4WithV6}); }
bool ServerNetTools::ListV6() { return PolicyIn({kIpPolicyV6WithV4, kIpPolicyV6}); }
bool ServerNetTools::ResolveToV4() { return PolicyIn({kIpPolicyV4, kIpPolicyV4WithV6}); }
bool ServerNetTools::ResolveToV6() { return PolicyIn({kIpPolicyV6WithV4, kIpPolicyV6}); }
bool ServerNetTools::ResolveWithV4Fallback() { return PolicyIn({kIpPolicyV6WithV4}); }
bool ServerNetTools::ConvertFromV4() { return PolicyIn({kIpPolicyV4, kIpPolicyV4WithV6, kIpPolicyV6WithV4}); }
bool ServerNetTools::ConvertFromV6() { return PolicyIn({kIpPolicyV4WithV6, kIpPolicyV6WithV4, kIpPolicyV6}); }
bool ServerNetTools::WithV4mappedV6() { return PolicyIn({kIpPolicyV4WithV6, kIpPolicyV6WithV4}); }
// The one policy test that also depends on the machine: the V6 stack must be present.
bool ServerNetTools::PromoteAnyToV6() { return Policy() == kIpPolicyV4WithV6 && HasV6Stack(); }

bool ServerNetTools::HasV4Stack()
{
    // The value spells the stacks as digits: 4 or 6 for a single one, 46 for both.
    const int32_t stacks = VServerNetManager::Get()->GetIpStacks();
    return stacks == 4 || stacks == 46;
}

bool ServerNetTools::HasV6Stack()
{
    const int32_t stacks = VServerNetManager::Get()->GetIpStacks();
    return stacks == 6 || stacks == 46;
}

int32_t ServerNetTools::GetDefaultClientIdleTimeOut() { return VServerNetManager::Get()->GetDefaultClientIdleTimeOut(); }
void ServerNetTools::SetDefaultClientIdleTimeOut(int32_t inMs) { VServerNetManager::Get()->SetDefaultClientIdleTimeOut(inMs); }
int32_t ServerNetTools::GetSelectIODelay() { return VServerNetManager::Get()->GetSelectIODelay(); }
void ServerNetTools::SetSelectIODelay(int32_t inMs) { VServerNetManager::Get()->SetSelectIODelay(inMs); }
int32_t ServerNetTools::GetNextSimpleID() { return VServerNetManager::Get()->GetNextSimpleID(); }

VError ServerNetTools::SignalNetError(VError inError) { return VServerNetManager::Get()->SignalCriticalError(inError); }

VError ServerNetTools::ThrowNetError(VError inError, const VString* inP1, const VString* inP2)
{
    // A second parameter without a first is dropped, so it cannot be recorded alone. The code is
    // returned so that callers can throw and return in one statement.
    _ThrowError(inError, inP1, inP1 != nullptr ? inP2 : nullptr);
    return inError;
}

VError ServerNetTools::vThrowNativeCombo(VError inError, int inNativeCode)
{
    // The same network error already recorded on this task says it all.
    VErrorTaskContext* context = VTask::GetErrorContext(true);
    // With inError already on the context nothing is added, not even a different native code.
    if (context == nullptr || context->Find(inError) != nullptr)
        return inError;
    if (inNativeCode != 0)
        _ThrowNativeError(inNativeCode);
    _ThrowError(inError);
    return inError;
}

// A non-zero native code wins and inFallback is then not recorded; the value returned is that of
// whichever throw was made.
VError ServerNetTools::ThrowNativeOr(int inNativeCode, VError inFallback)
{
    if (inNativeCode != 0)
        return _ThrowNativeError(inNativeCode);
    return vThrowError(inFallback);
}

int ServerNetTools::InetPtoN(int inFamily, const char* inText, void* outAddr)
{
    return inet_pton(inFamily, inText, outAddr);
}

const char* ServerNetTools::InetNtoP(int inFamily, const void* inAddr, char* outText, socklen_t inSize)
{
    return inet_ntop(inFamily, inAddr, outText, inSize);
}

std::string ServerNetTools::GetFirstResolvedAddress(const std::string& inHost)
{
    VNetAddressList list;
    // A failed query and an empty answer look the same to the caller: an empty string.
    if (list.FromDnsQuery(inHost, 80) != VE_OK || list.empty())
        return std::string();
    return list[0].GetIP();
}

std::string ServerNetTools::GetFirstLocalAddress()
{
    VNetAddressList list;
    list.FromLocalInterfaces();
    // Three passes in order of preference: the first address that IsLocal accepts, then the first
    // that IsLocallyAssigned accepts, then simply the first in the list. An empty list gives an
    // empty string.
    for (const VNetAddress& addr : list) {
        if (addr.IsLocal())
            return addr.GetIP();
    }
    for (const VNetAddress& addr : list) {
        if (addr.IsLocallyAssigned())
            return addr.GetIP();
    }
    return list.empty() ? std::string() : list[0].GetIP();
}

std::string ServerNetTools::GetAnyIP() { return VNetAddress::GetAnyIP(); }

bool ServerNetTools::IsLocalInterface(const std::string& inIP)
{
    VNetAddress parsed;
    // A text that does not parse can match no interface, so the listing is skipped.
    if (!ParseIP(RemoveIPv6Brackets(inIP), &parsed))
        return false;
    VNetAddressList list;
    list.FromLocalInterfaces();
    for (const VNetAddress& addr : list) {
        if (AreEquivalentIPs(addr.GetIP(), inIP))
            return true;
    }
    return false;
}

bool ServerNetTools::AreEquivalentIPs(const std::string& inIP1, const std::string& inIP2)
{
    VNetAddress a;
    VNetAddress b;
    if (!ParseIP(RemoveIPv6Brackets(inIP1), &a) || !ParseIP(RemoveIPv6Brackets(inIP2), &b))
        return false;
    if (a.IsLoopBack() && b.IsLoopBack())
        return true;
    if (a.IsV4() || a.IsV4MappedV6()) {
        if (!(b.IsV4() || b.IsV4MappedV6()))
            return false;
        return a.GetXAddr().GetV4() == b.GetXAddr().GetV4();
    }
    if (!b.IsV6() || b.IsV4MappedV6())
        return false;
    const in6_addr x = a.GetXAddr().GetV6();
    const in6_addr y = b.GetXAddr().GetV6();
    return IN6_ARE_ADDR_EQUAL(&x, &y);
}

bool ServerNetTools::IsAny(const std::string& inIP)
{
    // The test is on the spelling alone, without parsing. "0" is accepted under every policy, the
    // other forms only when the policy converts from their family.
    if (inIP == "0")
        return true;
    if (ConvertFromV4() && inIP == "0.0.0.0")
        return true;
    return ConvertFromV6() && (inIP == "::" || inIP == "[::]");
}

bool ServerNetTools::IsLoopBack(const std::string& inIP)
{
    VNetAddress addr;
    return ParseIP(RemoveIPv6Brackets(inIP), &addr) && addr.IsLoopBack();
}

std::string ServerNetTools::RemoveIPv6Brackets(const std::string& inIP)
{
    // The size test keeps a lone "[" from passing as a pair. "[::1]" has 5 characters, so
    // substr(1, 3) gives "::1".
    if (inIP.size() >= 2 && inIP.front() == '[' && inIP.back() == ']')
        return inIP.substr(1, inIP.size() - 2);
    return inIP;
}

std::string ServerNetTools::AddIPv6Brackets(const std::string& inIP)
{
    VNetAddress addr;
    // For an IPv6 address the result is built from GetIP, so its spelling may differ from inIP.
    // Any other text comes back unchanged.
    if (ParseIP(inIP, &addr) && addr.IsV6())
        return "[" + addr.GetIP() + "]";
    return inIP;
}

// Returns -1 for a null vector and 0 when the interfaces cannot be listed. Otherwise the count is
// at least 1, because the loopback address stands in when no other was found.
int32_t ServerNetTools::GetHostIPs(std::vector<std::string>* outIPs)
{
    if (outIPs == nullptr)
        return -1;
    outIPs->clear();
    VNetAddressList list;
    if (list.FromLocalInterfaces() != VE_OK)
        return 0;
    for (const VNetAddress& addr : list) {
        if (!addr.IsLoopBack())
            outIPs->push_back(addr.GetIP());
    }
    if (outIPs->empty())
        outIPs->push_back(VNetAddress::GetLoopbackIP());
    return static_cast<int32_t>(outIPs->size());
}

int32_t ServerNetTools::GetHostIPs(std::string* outIPs, char inSeparator)
{
    if (outIPs == nullptr)
        return -1;
    outIPs->clear();
    std::vector<std::string> ips;
    // The count is that of the addresses, not of the characters. The separator goes between
    // entries only, so one address has none.
    const int32_t count = GetHostIPs(&ips);
    for (size_t i = 0; i < ips.size(); ++i) {
        if (i > 0)
            *outIPs += inSeparator;
        *outIPs += ips[i];
    }
    return count;
}

std::string ServerNetTools::GetLoopbackIP(bool inWithBrackets)
{
    // Brackets are added only when the policy lists IPv6; otherwise the flag has no effect.
    if (inWithBrackets && ListV6())
        return "[::1]";
    return VNetAddress::GetLoopbackIP();
}

std::string ServerNetTools::BeautifyIPString(const std::string& inIP)
{
    std::string result = inIP;
    if (IsLocalInterface(inIP) || IsLoopBack(inIP)) {
        // The buffer is zeroed and its last byte withheld from gethostname, so a name cut to fit
        // is still terminated.
        char name[256] = {};
        if (gethostname(name, sizeof(name) - 1) == 0)
            return std::string(name);
        return result;
    }
    XBsdNetAddr addr;
    if (addr.FromIpAndPort(inIP, -1) == VE_OK && addr.IsV4MappedV6() && result.rfind("::ffff:", 0) == 0)
        result.erase(0, 7);
    return result;
}

std::string ServerNetTools::GetStringFromIP4(uint32_t inIPv4NetOrder)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = inIPv4NetOrder;
    if (inet_ntop(AF_INET, &addr, text, sizeof(text)) == nullptr)
        return std::string();
    return std::string(text);
}

uint32_t ServerNetTools::GetIP4FromString(const std::string& inIP)
{
    StErrorContextInstaller quiet(false, true);
    XBsdNetAddr addr;
    if (addr.FromIpAndPort(AF_INET, inIP, 0) != VE_OK)
        return 0;
    return addr.GetV4();
}

void ServerNetTools::ParseTransportAddress(const std::string& inText, std::string* outHost, int32_t* outPort)
{
    std::string host = inText;
    std::string port;
    if (!inText.empty() && inText.front() == '[') {
        const size_t close = inText.find(']');
        if (close != std::string::npos) {
            // In "[::1]:8080" close is 4, so the host is substr(1, 3), "::1", and the port text
            // starts at 6. Without a closing bracket the whole text stays the host.
            host = inText.substr(1, close - 1);
            if (close + 1 < inText.size() && inText[close + 1] == ':')
                port = inText.substr(close + 2);
        }
    } else {
        const size_t colon = inText.find(':');
        // More than one colon is a bare IPv6 address, which has no port.
        if (colon != std::string::npos && inText.find(':', colon + 1) == std::string::npos) {
            host = inText.substr(0, colon);
            port = inText.substr(colon + 1);
        }
    }
    if (outHost != nullptr)
        *outHost = host;
    if (outPort != nullptr) {
        // With 64 bits, value * 10 plus a digit cannot overflow before the INT32_MAX test below
        // sees it.
        int64_t value = 0;
        bool digits = false;
        for (char c : port) {
            if (c >= '0' && c <= '9') {
                digits = true;
                value = value * 10 + (c - '0');
                if (value > INT32_MAX) {
                    // "2147483648" ends here; digits is already true, so this -1 is what the
                    // caller gets, the same as for a text without a port.
                    value = -1;
                    break;
                }
            }
        }
        *outPort = digits ? static_cast<int32_t>(value) : -1;
    }
}

VError ServerNetTools::Encrypt(const char* inKeyPem, size_t inKeyLength, const void* inData, size_t inDataLength,
                              void* outData, size_t* ioOutLength)
{
    if (inKeyPem == nullptr || inData == nullptr || outData == nullptr || ioOutLength == nullptr || inDataLength == 0 ||
        inKeyLength == 0)
        return VE_SRV_TLS_SETTING_REFUSED;
    // The rebuilt key must live until Encrypt returns, since only its pointer and size are handed
    // on.
    const std::string pem = RestorePemLineEnds(inKeyPem, inKeyLength);
    return SslFramework::Encrypt(pem.data(), pem.size(), inData, inDataLength, outData, ioOutLength);
}

size_t ServerNetTools::GetEncryptedPKCS1DataSize(size_t inKeyBytes, size_t inDataLength)
{
    return SslFramework::GetEncryptedPKCS1DataSize(inKeyBytes, inDataLength);
}

VError ServerNetTools::AddIntermediateCertificateDirectory(const VFolder& inFolder)
{
    return SslFramework::AddCertificateDirectory(inFolder);
}

void ServerNetTools::Set_Kyvo_DefaultSSLCertificate(const void* inPem, size_t inLength)
{
    SslFramework::SetDefaultCertificate(inPem, inLength);
}

void ServerNetTools::Set_Kyvo_DefaultSSLPrivateKey(const void* inPem, size_t inLength)
{
    SslFramework::SetDefaultPrivateKey(inPem, inLength);
}

} // namespace qurn
