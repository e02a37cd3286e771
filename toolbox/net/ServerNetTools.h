// ServerNetTools.h - static services of the network layer: the IP policy
// tests, the layer's error recording and text utilities for IP addresses.
//
// Address texts never record errors of their own parsing: a text that does not
// parse answers false, empty or unchanged text.
#pragma once

#include "VError.h"
#include "VServerNetManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qurn {

class VFolder;
class VString;

class ServerNetTools {
public:
    // Policy tests (see IpPolicy).
    static IpPolicy GetIpPolicy();
    static bool ListV4();                 // 1, 2: interface listing keeps IPv4
    static bool ListV6();                 // 3, 4: interface listing keeps IPv6; any/loopback are IPv6
    static bool ResolveToV4();            // 1, 2
    static bool ResolveToV6();            // 3, 4
    static bool ResolveWithV4Fallback();  // 3: IPv4 results are kept after the IPv6 ones
    static bool ConvertFromV4();          // 1, 2, 3: address text may be IPv4
    static bool ConvertFromV6();          // 2, 3, 4: address text may be IPv6
    static bool WithV4mappedV6();         // 2, 3: mapped addresses kept; IPv6 listeners accept IPv4
    static bool PromoteAnyToV6();         // 2 on a machine with an IPv6 stack
    static bool HasV4Stack();
    static bool HasV6Stack();

    static int32_t GetDefaultClientIdleTimeOut();
    static void SetDefaultClientIdleTimeOut(int32_t inMs);
    static int32_t GetSelectIODelay();
    static void SetSelectIODelay(int32_t inMs);
    static int32_t GetNextSimpleID();

    static VError SignalNetError(VError inError);
    // Records a network error with up to two texts; returns it.
    static VError ThrowNetError(VError inError, const VString* inP1 = nullptr, const VString* inP2 = nullptr);
    // Records the native error and then the network error; returns the network error.
    static VError vThrowNativeCombo(VError inError, int inNativeCode);
    // Records a native error and returns its code; when the system gave no
    // error number, records and returns inFallback so a failure never reads as success.
    static VError ThrowNativeOr(int inNativeCode, VError inFallback);

    static int InetPtoN(int inFamily, const char* inText, void* outAddr);
    static const char* InetNtoP(int inFamily, const void* inAddr, char* outText, socklen_t inSize);

    // Address texts.
    static std::string GetFirstResolvedAddress(const std::string& inHost);
    static std::string GetFirstLocalAddress();
    static std::string GetAnyIP();
    static bool IsLocalInterface(const std::string& inIP);
    static bool AreEquivalentIPs(const std::string& inIP1, const std::string& inIP2);
    static bool IsAny(const std::string& inIP);
    static bool IsLoopBack(const std::string& inIP);
    static std::string RemoveIPv6Brackets(const std::string& inIP);
    static std::string AddIPv6Brackets(const std::string& inIP);
    // Texts of the local, non-loopback addresses (the loopback text when none);
    // returns their count, 0 when the interfaces cannot be listed, -1 for null.
    static int32_t GetHostIPs(std::vector<std::string>* outIPs);
    static int32_t GetHostIPs(std::string* outIPs, char inSeparator);
    static std::string GetLoopbackIP(bool inWithBrackets);
    static std::string BeautifyIPString(const std::string& inIP);
    static std::string GetStringFromIP4(uint32_t inIPv4NetOrder);
    static uint32_t GetIP4FromString(const std::string& inIP);
    // Reads "host", "host:port", "[v6]:port" as the network location of a URL;
    // the port is -1 when absent.
    static void ParseTransportAddress(const std::string& inText, std::string* outHost, int32_t* outPort);

    // PKCS#1 private-key encryption with a PEM key whose line ends may have been
    // replaced by other characters; the caller's key text is left untouched.
    static VError Encrypt(const char* inKeyPem, size_t inKeyLength, const void* inData, size_t inDataLength,
                          void* outData, size_t* ioOutLength);
    static size_t GetEncryptedPKCS1DataSize(size_t inKeyBytes, size_t inDataLength);

    // The PEM files of a folder join the chain certificates servers send
    // (SslFramework::AddCertificateDirectory).
    static VError AddIntermediateCertificateDirectory(const VFolder& inFolder);
    static void Set_Kyvo_DefaultSSLCertificate(const void* inPem, size_t inLength);
    static void Set_Kyvo_DefaultSSLPrivateKey(const void* inPem, size_t inLength);
};

} // namespace qurn
