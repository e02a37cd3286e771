// SslFramework.h - the process-wide TLS context and the framework's static
// operations: cipher lists, default certificate and key, extra chain
// certificates, trusted roots, key chains and PKCS#1 private-key encryption.
//
// PEM data is passed as bytes and length. Configuration failures return their
// code with OpenSSL's pending errors recorded as 'srvr' 49 entries.
#pragma once

#include "VObject.h"
#include "VError.h"

#include "VCriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace qurn {

class VFilePath;
class VFolder;
class VKeyCertChain;
class VString;

// The cipher lists a context can use. The first is the one every context
// starts with (RC4 and 3DES are always refused on top of any list).
extern const char* const gMOZ_CIPHER_LIST;
extern const char* const gDEFAULT_CIPHER_LIST;
extern const char* const gSNET_CIPHER_LIST;
extern const char* const gTRQ_CIPHER_LIST;

class SslFramework {
public:
    class XContext : public VObject {
    public:
        XContext() = default;
        ~XContext() override;
        XContext(const XContext&) = delete;
        XContext& operator=(const XContext&) = delete;

        // Creates the OpenSSL context: TLS 1.2 at least, server cipher
        // preference, verify depth 10, the default cipher list. 'srvr' 40 when
        // it cannot be made. The system's trusted roots come later
        // (LoadSystemRoots).
        VError Init();
        // Adds the system's trusted roots (OpenSSL's default paths, which
        // honour SSL_CERT_FILE and SSL_CERT_DIR, read now) to the context, once
        // for its life; later calls, from any thread, return at once, after
        // the first one has finished. Every connection calls it before it is
        // made: decoding the whole system store costs a process that never
        // speaks TLS more than the rest of its start. A machine without any
        // roots still works with those the host adds.
        void LoadSystemRoots();
        // Whether LoadSystemRoots has run.
        bool HasSystemRoots() const { return fSystemRootsLoaded.load(std::memory_order_acquire); }
        VError SetDefaultCipherList(const std::string& inList);
        VError GetDefaultCipherList(std::string* outList);
        VError SetDefaultCertificate(const void* inPem, size_t inLength);
        VError SetDefaultPrivateKey(const void* inPem, size_t inLength);
        VError AddIntermediateCertificate(const void* inPem, size_t inLength);
        // Trusted roots from a PEM file; they also become the issuer names a
        // server announces when it asks for a client certificate.
        VError AddRootCertificate(const std::string& inPosixPath);
        // Trusted roots from PEM bytes (every certificate they hold).
        VError AddRootCertificatePEM(const void* inPem, size_t inLength);
        SSL_CTX* GetOpenSSLContext() const { return fContext; }

        // The lock and thread-identity callbacks of the library's older
        // interface: lock n is the n-th critical section (bit 0 of the mode
        // locks, else unlocks; other numbers are ignored), threads are told
        // apart by task number. OpenSSL 3 locks its own structures and asks
        // for neither, so they are not installed.
        static void LockingProc(int inMode, int inIndex, const char* inFile, int inLine);
        static unsigned long ThreadIdProc();

    private:
        SSL_CTX* fContext = nullptr;
        std::unique_ptr<VCriticalSection[]> fLocks;
        int32_t fLockCount = 0;
        std::once_flag fSystemRootsOnce;
        std::atomic<bool> fSystemRootsLoaded{false};
    };

    // Starts the framework once; later calls return 0.
    static VError Init();
    // Frees the context; the framework is not used afterwards.
    static void DeInit();
    static XContext* GetContext() { return gContext; }

    static VError SetDefaultCertificate(const void* inPem, size_t inLength);
    static VError SetDefaultPrivateKey(const void* inPem, size_t inLength);
    // An empty list installs gDEFAULT_CIPHER_LIST.
    static VError SetDefaultCipherList(const std::string& inList);
    // The enabled ciphers, joined by ":".
    static VError GetDefaultCipherList(std::string* outList);
    // Trusted roots that clients verify servers against, beside the system's
    // (OpenSSL's default paths, which honour SSL_CERT_FILE and SSL_CERT_DIR).
    // A file whose extension is not "pem" (any case) is ignored (0). A file
    // that cannot be loaded, or whose POSIX path takes 2048 bytes or more,
    // is refused ('srvr' 46).
    static VError AddRootCertificates(const VFilePath& inPath);
    static VError AddRootCertificatePEM(const void* inPem, size_t inLength);
    // Every file of the folder whose extension is "pem" (any case) joins the
    // extra chain certificates that servers send after their own: the folder
    // is walked with its file iterator (options 20: one level, hidden files
    // left out, links resolved, in the system's order), so a missing folder
    // adds nothing and answers 0. The walk goes on after a file that cannot
    // be read (more than 1 MiB counts so) or holds no certificate; then the
    // result is 'srvr' 46.
    static VError AddCertificateDirectory(const VFolder& inFolder);

    // A new chain (one reference for the caller), or null on failure.
    static VKeyCertChain* RetainKeyCertificateChain(const void* inKeyPem, size_t inKeyLength, const void* inCertPem,
                                                    size_t inCertLength);
    static void ReleaseKeyCertificateChain(VKeyCertChain** ioChain);
    static VError PushIntermediateCertificate(VKeyCertChain* inChain, const void* inPem, size_t inLength);

    // PKCS#1 (block type 1) private-key encryption, one key-sized block per
    // (key size - 11) bytes of input. *ioOutLength is the room on entry and the
    // bytes written on return; 'srvr' 9 when the room or the key does not do.
    static VError Encrypt(const void* inKeyPem, size_t inKeyLength, const void* inData, size_t inDataLength,
                          void* outData, size_t* ioOutLength);
    // An upper bound of the output size for a key of inKeyBytes bytes; 0 for
    // keys of 11 bytes or less.
    static size_t GetEncryptedPKCS1DataSize(size_t inKeyBytes, size_t inDataLength);

    // Records every pending OpenSSL error as 'srvr' 49 with its text, then
    // inError with the given texts; returns inError.
    static VError ThrowWithQueue(VError inError, const VString* inP1 = nullptr, const VString* inP2 = nullptr);

    // Held while the shared context's certificates change (roots, extra
    // chain certificates): one change at a time, made before connections use them.
    static std::mutex& GetCertificateLock();

    static XContext* gContext;
};

} // namespace qurn
