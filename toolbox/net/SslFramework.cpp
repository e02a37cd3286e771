/*
 * Keeps one OpenSSL context for the process and changes its ciphers, certificates, key and trusted
 * roots. The static SslFramework setters check gContext and forward to the XContext behind it, so
 * Init comes first; without a context they return VE_INVALID_PARAMETER. Static operations that add
 * roots or extra chain certificates hold the certificate lock, and the XContext methods they call
 * do not take it; LoadSystemRoots takes it itself. The PEM operations empty OpenSSL's per-thread
 * error queue before they start, and ThrowWithQueue drains it into error records on failure. The
 * PKCS#1 encryption needs no context.
 */
#include "SslFramework.h"

#include "HTTPTools.h"
#include "NetText_p.h"
#include "VTaskMgr.h"
#include "VErrorBase.h"
#include "VFile.h"
#include "VFolder.h"
#include "VKeyCertChain.h"
#include "VNetErrors.h"
#include "VString.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <vector>

namespace qurn {

// The RC4 names in this list do not survive SetDefaultCipherList, which appends kRefusedCiphers to
// whatever it installs.
const char* const gMOZ_CIPHER_LIST =
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:DHE-DSS-AES128-GCM-SHA256:kEDH+AESGCM:"
    "ECDHE-RSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:"
    "ECDHE-RSA-AES256-SHA384:ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:"
    "DHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA256:DHE-RSA-AES256-SHA256:DHE-DSS-AES256-SHA:"
    "DHE-RSA-AES256-SHA:AES128-GCM-SHA256:AES256-GCM-SHA384:ECDHE-RSA-RC4-SHA:ECDHE-ECDSA-RC4-SHA:AES128:AES256:"
    "RC4-SHA:HIGH:!aNULL:!eNULL:!EXPORT:!DES:!3DES:!MD5:!PSK";
const char* const gDEFAULT_CIPHER_LIST = gMOZ_CIPHER_LIST;
const char* const gSNET_CIPHER_LIST = "AES128:HIGH:MEDIUM:!aNULL:!eNULL:!EXPORT:!DES:!3DES:!MD5:!PSK";
const char* const gTRQ_CIPHER_LIST = "AES:ALL:!aNULL:!eNULL:+RC4:@STRENGTH";

// Null until SslFramework::Init and again after DeInit; the static operations that need a context
// test it first.
SslFramework::XContext* SslFramework::gContext = nullptr;

namespace {

// Whatever list a caller gives, broken ciphers stay off.
constexpr const char* kRefusedCiphers = ":!RC4:!3DES:!aNULL:!eNULL";
// TLS 1.3 suites are configured apart from the older cipher list, so SetDefaultCipherList neither
// changes nor filters them.
constexpr const char* kTls13Suites = "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
constexpr int kVerifyDepth = 10;

struct BioDeleter {
    void operator()(BIO* inBio) const { BIO_free(inBio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// Wraps caller memory for the PEM readers. The BIO reads the bytes in place without copying them,
// so they must outlive it. A null pointer or an oversized length gives an empty BioPtr, which
// callers treat as unreadable PEM.
BioPtr MemoryBio(const void* inPem, size_t inLength)
{
    // BIO_new_mem_buf takes an int and reads a negative length as "measure up to the zero byte",
    // so a length that does not fit must not reach the cast.
    if (inPem == nullptr || inLength > static_cast<size_t>(INT32_MAX))
        return BioPtr();
    return BioPtr(BIO_new_mem_buf(inPem, static_cast<int>(inLength)));
}

// A path the library can be given: not empty, no zero byte, and room for its
// terminator in a buffer of kMaxPathBytes (a longer one is refused rather
// than cut to the name of another file).
constexpr size_t kMaxPathBytes = 2048;

bool IsUsablePath(const std::string& inPath)
{
    // The longest accepted path has 2047 bytes. A zero byte inside would end the c_str() given to
    // OpenSSL early and name a different file.
    return !inPath.empty() && inPath.size() < kMaxPathBytes && inPath.find('\0') == std::string::npos;
}

VError RefusePath(const std::string& inPath)
{
    // At most 256 bytes of the refused path go into the error record, and the text stops earlier
    // at an embedded zero byte.
    const VString shown(inPath.substr(0, 256).c_str());
    _ThrowError(VE_SRV_CERT_REFUSED, &shown);
    return VE_SRV_CERT_REFUSED;
}

// Certificate files larger than this are refused unread.
constexpr int64_t kMaxCertificateFileBytes = 1 << 20;

// Whether an extension is "pem", in any case.
bool IsPemExtension(const VString& inExtension) { return HTTPTools::EqualASCIICString(inExtension, "pem", false); }

// The whole content of a certificate file; a failure is recorded as 46 with
// the file's path (the file's own error before it).
VError ReadCertificateFile(const VFile& inFile, VMemoryBuffer<1024, 2, 1048576>& outBuffer)
{
    // The size is asked first so that an oversized file is never loaded. Exactly 1048576 bytes
    // still pass; one more is refused.
    int64_t size = 0;
    VError err = inFile.GetSize(&size);
    if (err == VE_OK && size > kMaxCertificateFileBytes)
        err = VE_SRV_CERT_REFUSED;
    if (err == VE_OK)
        err = inFile.GetContent(outBuffer);
    if (err != VE_OK) {
        VString path;
        inFile.GetPath(path, FPS_POSIX);
        _ThrowError(VE_SRV_CERT_REFUSED, &path);
    }
    return err;
}

} // namespace

// The mutex is built on first use, which the language makes thread-safe. It is not recursive: code
// that holds it must not call LoadSystemRoots or the static operations that add roots or chain
// certificates, since they lock it again.
std::mutex& SslFramework::GetCertificateLock()
{
    static std::mutex sLock;
    return sLock;
}

// Moves the calling thread's OpenSSL errors into the error records, then adds the caller's own
// error last. ERR_get_error removes the oldest entry each time, hence the collection into a vector
// before the reversed walk. With VE_OK only the queue is recorded, and inP2 is passed on only when
// inP1 is given.
VError SslFramework::ThrowWithQueue(VError inError, const VString* inP1, const VString* inP2)
{
    std::vector<unsigned long> queue;
    while (unsigned long code = ERR_get_error())
        queue.push_back(code);
    // Newest first, so that the oldest ends next to the failure's own record.
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        char text[200] = {};
        ERR_error_string_n(*it, text, sizeof(text));
        const VString description(text);
        _ThrowError(VE_SRV_TLS_LIBRARY, &description);
    }
    ERR_clear_error();
    if (inError != VE_OK)
        _ThrowError(inError, inP1, inP1 != nullptr ? inP2 : nullptr);
    return inError;
}

SslFramework::XContext::~XContext()
{
    if (fContext != nullptr)
        SSL_CTX_free(fContext);
}

// Ignores calls made without a context, without locks or with an index outside 0 to fLockCount -
// 1, so the array is not read out of bounds.
void SslFramework::XContext::LockingProc(int inMode, int inIndex, const char*, int)
{
    XContext* context = gContext;
    if (context == nullptr || !context->fLocks || inIndex < 0 || inIndex >= context->fLockCount)
        return;
    if ((inMode & CRYPTO_LOCK) != 0)
        context->fLocks[inIndex].Lock();
    else
        context->fLocks[inIndex].Unlock();
}

unsigned long SslFramework::XContext::ThreadIdProc()
{
    // Negative numbers (threads that are no task) stay distinct from tasks' ones.
    const int32_t id = VTaskMgr::Get()->GetCurrentTaskID();
    // The step through uint32_t keeps the value within 32 bits where unsigned long is wider: task
    // 5 gives 5, while -1 becomes -2 and then 4294967294.
    return static_cast<unsigned long>(static_cast<uint32_t>(id < 0 ? id - 1 : id));
}

// Builds the context in steps, and a refused cipher setting fails the whole call with
// VE_SRV_TLS_CONTEXT. Locks and context that already exist are kept, not created again.
VError SslFramework::XContext::Init()
{
    if (!fLocks) {
        fLockCount = CRYPTO_num_locks();
        // Allocation does not throw here; on failure the count returns to 0, which keeps
        // LockingProc inactive.
        fLocks.reset(new (std::nothrow) VCriticalSection[static_cast<size_t>(fLockCount > 0 ? fLockCount : 0)]);
        if (!fLocks)
            fLockCount = 0;
    }
    if (fContext == nullptr)
        fContext = SSL_CTX_new(TLS_method());
    if (fContext == nullptr)
        return VE_SRV_TLS_CONTEXT;
    SSL_CTX_set_verify_depth(fContext, kVerifyDepth);
    SSL_CTX_set_min_proto_version(fContext, TLS1_2_VERSION);
    // A peer that drops the connection without close_notify has closed it.
    SSL_CTX_set_options(fContext, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // With these modes a retried SSL_write may pass the same data from another address, and a
    // write may report success after only part of the data. Writers on this context must therefore
    // look at the returned count.
    SSL_CTX_set_mode(fContext, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    ERR_clear_error();
    if (SSL_CTX_set_ciphersuites(fContext, kTls13Suites) != 1) {
        ThrowWithQueue(VE_SRV_TLS_SETTING_REFUSED);
        return VE_SRV_TLS_CONTEXT;
    }
    if (SetDefaultCipherList(gMOZ_CIPHER_LIST) != VE_OK)
        return VE_SRV_TLS_CONTEXT;
    return VE_OK;
}

void SslFramework::XContext::LoadSystemRoots()
{
    // call_once makes concurrent callers wait until the roots are loaded. The certificate lock is
    // taken inside, so a caller must not hold it already.
    std::call_once(fSystemRootsOnce, [this] {
        if (fContext != nullptr) {
            // The store changes under the lock of the host's own roots.
            std::lock_guard<std::mutex> lock(GetCertificateLock());
            SSL_CTX_set_default_verify_paths(fContext);
            // Missing default files or folders are no failure.
            ERR_clear_error();
        }
        // The release store pairs with the acquire load in HasSystemRoots: a thread that reads
        // true also sees the finished store.
        fSystemRootsLoaded.store(true, std::memory_order_release);
    });
}

VError SslFramework::XContext::SetDefaultCipherList(const std::string& inList)
{
    std::string list = inList.empty() ? std::string(gDEFAULT_CIPHER_LIST) : inList;
    // A "!" entry removes ciphers for good, so nothing in the caller's list can bring them back.
    // "HIGH" becomes "HIGH:!RC4:!3DES:!aNULL:!eNULL".
    list += kRefusedCiphers;
    ERR_clear_error();
    if (SSL_CTX_set_cipher_list(fContext, list.c_str()) != 1)
        return ThrowWithQueue(VE_SRV_TLS_SETTING_REFUSED);
    return VE_OK;
}

// Reads the list through a temporary connection object, which shows what a new connection would
// inherit from the context. If that object cannot be made, outList keeps its old content.
VError SslFramework::XContext::GetDefaultCipherList(std::string* outList)
{
    if (outList == nullptr)
        return VE_INVALID_PARAMETER;
    SSL* ssl = SSL_new(fContext);
    if (ssl == nullptr)
        return ThrowWithQueue(VE_SRV_TLS_CONNECTION);
    outList->clear();
    for (int i = 0;; ++i) {
        const char* name = SSL_get_cipher_list(ssl, i);
        if (name == nullptr)
            break;
        if (i > 0)
            *outList += ':';
        *outList += name;
    }
    SSL_free(ssl);
    return VE_OK;
}

// Reads the first certificate in the bytes and makes it the one the context presents. Set the
// certificate before its key: OpenSSL refuses a private key that does not match the certificate
// already in place.
VError SslFramework::XContext::SetDefaultCertificate(const void* inPem, size_t inLength)
{
    ERR_clear_error();
    BioPtr bio = MemoryBio(inPem, inLength);
    X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (cert == nullptr)
        return ThrowWithQueue(VE_SRV_CERT_UNREADABLE);
    const int ok = SSL_CTX_use_certificate(fContext, cert);
    // The context holds its own reference after success, so this one is released in both cases.
    X509_free(cert);
    return ok == 1 ? VE_OK : ThrowWithQueue(VE_SRV_CERT_REFUSED);
}

VError SslFramework::XContext::SetDefaultPrivateKey(const void* inPem, size_t inLength)
{
    ERR_clear_error();
    BioPtr bio = MemoryBio(inPem, inLength);
    // No pass-phrase prompt: a key that needs one cannot be read.
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")) : nullptr;
    if (key == nullptr)
        return ThrowWithQueue(VE_SRV_KEY_UNREADABLE);
    const int ok = SSL_CTX_use_PrivateKey(fContext, key);
    EVP_PKEY_free(key);
    return ok == 1 ? VE_OK : ThrowWithQueue(VE_SRV_KEY_REFUSED);
}

// Appends one certificate per call, the first found in the bytes, to those already in the extra
// chain. The static caller holds the certificate lock.
VError SslFramework::XContext::AddIntermediateCertificate(const void* inPem, size_t inLength)
{
    ERR_clear_error();
    BioPtr bio = MemoryBio(inPem, inLength);
    X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (cert == nullptr)
        return ThrowWithQueue(VE_SRV_CERT_UNREADABLE);
    // The context takes the certificate over on success.
    if (SSL_CTX_add_extra_chain_cert(fContext, cert) != 1) {
        X509_free(cert);
        return ThrowWithQueue(VE_SRV_CERT_REFUSED);
    }
    return VE_OK;
}

// Loads the file into the trust store, then collects its subject names. Only the first part
// decides the result: trouble with the names is cleared from the queue and the call still returns
// VE_OK.
VError SslFramework::XContext::AddRootCertificate(const std::string& inPosixPath)
{
    ERR_clear_error();
    // The path goes to the library whole or not at all.
    if (!IsUsablePath(inPosixPath))
        return RefusePath(inPosixPath);
    if (SSL_CTX_load_verify_locations(fContext, inPosixPath.c_str(), nullptr) != 1)
        return ThrowWithQueue(VE_SRV_CERT_REFUSED);
    // The file's subjects join the issuer names a server announces when it
    // asks for a client certificate; the names of earlier files stay.
    STACK_OF(X509_NAME)* names = SSL_CTX_get_client_CA_list(fContext);
    // OpenSSL hands out its own list here, not a copy. A first list is given to the context, which
    // then owns it; later files are appended in place, so nothing is freed.
    if (names == nullptr) {
        names = SSL_load_client_CA_file(inPosixPath.c_str());
        if (names != nullptr)
            SSL_CTX_set_client_CA_list(fContext, names);
    } else {
        SSL_add_file_cert_subjects_to_stack(names, inPosixPath.c_str());
    }
    ERR_clear_error();
    return VE_OK;
}

// Adds certificates one by one until the reader stops. Those added before a failure stay trusted:
// two good certificates followed by a damaged third give VE_SRV_CERT_REFUSED with both in the
// store.
VError SslFramework::XContext::AddRootCertificatePEM(const void* inPem, size_t inLength)
{
    ERR_clear_error();
    BioPtr bio = MemoryBio(inPem, inLength);
    if (!bio)
        return ThrowWithQueue(VE_SRV_CERT_UNREADABLE);
    X509_STORE* store = SSL_CTX_get_cert_store(fContext);
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1)
            ++added;
        // The store takes its own reference, so the local one is released whether or not the
        // certificate was added.
        X509_free(cert);
    }
    // The reader ends on "no start line" after the last certificate.
    const unsigned long last = ERR_peek_last_error();
    if (added == 0 || (last != 0 && ERR_GET_REASON(last) != PEM_R_NO_START_LINE))
        return ThrowWithQueue(added == 0 ? VE_SRV_CERT_UNREADABLE : VE_SRV_CERT_REFUSED);
    ERR_clear_error();
    return VE_OK;
}

VError SslFramework::Init()
{
    static std::mutex sMutex;
    std::lock_guard<std::mutex> lock(sMutex);
    if (gContext != nullptr)
        return VE_OK;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    gContext = new XContext();
    if (gContext == nullptr)
        return vThrowError(VE_MEMORY_FULL);
    // OpenSSL 3 locks its own shared structures: no locking callbacks to install.
    return gContext->Init() == VE_OK ? VE_OK : VE_SRV_TLS_CONTEXT;
}

// Takes no lock, so no other thread may still be using the framework or a pointer from GetContext.
void SslFramework::DeInit()
{
    delete gContext;
    gContext = nullptr;
}

VError SslFramework::SetDefaultCertificate(const void* inPem, size_t inLength)
{
    return gContext ? gContext->SetDefaultCertificate(inPem, inLength) : VE_INVALID_PARAMETER;
}

VError SslFramework::SetDefaultPrivateKey(const void* inPem, size_t inLength)
{
    return gContext ? gContext->SetDefaultPrivateKey(inPem, inLength) : VE_INVALID_PARAMETER;
}

VError SslFramework::SetDefaultCipherList(const std::string& inList)
{
    return gContext ? gContext->SetDefaultCipherList(inList) : VE_INVALID_PARAMETER;
}

VError SslFramework::GetDefaultCipherList(std::string* outList)
{
    return gContext ? gContext->GetDefaultCipherList(outList) : VE_INVALID_PARAMETER;
}

VError SslFramework::AddRootCertificates(const VFilePath& inPath)
{
    if (gContext == nullptr)
        return VE_INVALID_PARAMETER;
    VString extension;
    inPath.GetExtension(extension);
    if (!IsPemExtension(extension))
        return VE_OK;
    VString posix;
    inPath.GetPosixPath(posix);
    // Held here because XContext::AddRootCertificate changes the shared store and name list
    // without locking.
    std::lock_guard<std::mutex> lock(GetCertificateLock());
    return gContext->AddRootCertificate(nettext::ToUTF8(posix)) == VE_OK ? VE_OK : VE_SRV_CERT_REFUSED;
}

VError SslFramework::AddRootCertificatePEM(const void* inPem, size_t inLength)
{
    if (gContext == nullptr)
        return VE_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(GetCertificateLock());
    return gContext->AddRootCertificatePEM(inPem, inLength);
}

// Holds the lock for the whole walk, so no other locked change comes between the files of one
// folder. Certificates added before or after a failing file remain; the result only tells that at
// least one file failed.
VError SslFramework::AddCertificateDirectory(const VFolder& inFolder)
{
    if (gContext == nullptr)
        return VE_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(GetCertificateLock());
    VError result = VE_OK;
    for (VFileIterator file(&inFolder, FI_NORMAL_FILES); file.IsValid(); ++file) {
        VString extension;
        file->GetExtension(extension);
        if (!IsPemExtension(extension))
            continue;
        VMemoryBuffer<1024, 2, 1048576> bytes;
        VError err = ReadCertificateFile(*file.Current(), bytes);
        if (err == VE_OK)
            err = gContext->AddIntermediateCertificate(bytes.GetDataPtr(), bytes.GetDataSize());
        // A chain file may hold a private key too: it does not stay in memory.
        if (bytes.GetDataSize() > 0)
            OPENSSL_cleanse(bytes.GetDataPtr(), bytes.GetDataSize());
        if (err != VE_OK)
            result = VE_SRV_CERT_REFUSED;
    }
    return result;
}

// The new object starts with the reference that the caller receives and gives back through
// ReleaseKeyCertificateChain. When Init fails, that reference is released here and null is
// returned.
VKeyCertChain* SslFramework::RetainKeyCertificateChain(const void* inKeyPem, size_t inKeyLength, const void* inCertPem,
                                                       size_t inCertLength)
{
    auto* chain = new (std::nothrow) VKeyCertChain();
    if (chain == nullptr) {
        vThrowError(VE_MEMORY_FULL);
        return nullptr;
    }
    if (chain->Init(inKeyPem, inKeyLength, inCertPem, inCertLength) != VE_OK) {
        chain->Release();
        return nullptr;
    }
    return chain;
}

// Clears the caller's pointer after the release, so a second call with the same variable does
// nothing.
void SslFramework::ReleaseKeyCertificateChain(VKeyCertChain** ioChain)
{
    if (ioChain != nullptr && *ioChain != nullptr) {
        (*ioChain)->Release();
        *ioChain = nullptr;
    }
}

VError SslFramework::PushIntermediateCertificate(VKeyCertChain* inChain, const void* inPem, size_t inLength)
{
    if (inChain == nullptr)
        return VE_SRV_TLS_SETTING_REFUSED;
    return inChain->PushIntermediateCertificate(inPem, inLength);
}

// Cuts the input into pieces and signs each into one key-sized block. With a 2048-bit key, blocks
// are 256 bytes and pieces at most 245, so 500 bytes split into 245, 245 and 10 and give 768
// bytes. Empty input writes nothing and succeeds.
VError SslFramework::Encrypt(const void* inKeyPem, size_t inKeyLength, const void* inData, size_t inDataLength,
                            void* outData, size_t* ioOutLength)
{
    // This early return leaves *ioOutLength as it was; later failures set it to the bytes really
    // written.
    if (outData == nullptr || ioOutLength == nullptr || (inData == nullptr && inDataLength > 0))
        return VE_SRV_TLS_SETTING_REFUSED;
    ERR_clear_error();
    BioPtr bio = MemoryBio(inKeyPem, inKeyLength);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")) : nullptr;
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        *ioOutLength = 0;
        return ThrowWithQueue(VE_SRV_TLS_SETTING_REFUSED);
    }
    const size_t blockSize = static_cast<size_t>(EVP_PKEY_get_size(key));
    const size_t room = *ioOutLength;
    size_t written = 0;
    VError err = VE_OK;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // Raw PKCS#1 block-type-1 formatting with no digest: the same bytes as the
    // classic private-key encryption.
    if (ctx == nullptr || EVP_PKEY_sign_init(ctx) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1)
        err = VE_SRV_TLS_SETTING_REFUSED;
    const auto* in = static_cast<const unsigned char*>(inData);
    auto* out = static_cast<unsigned char*>(outData);
    for (size_t done = 0; err == VE_OK && done < inDataLength;) {
        // PKCS#1 padding takes at least 11 bytes of each block, which leaves blockSize - 11 for
        // data.
        const size_t piece = std::min(inDataLength - done, blockSize - 11);
        // Room is checked before each block, so a short buffer keeps the complete blocks already
        // written: with 700 bytes of room for the 768 needed, the call fails and reports 512.
        if (written + blockSize > room) {
            err = VE_SRV_TLS_SETTING_REFUSED;
            break;
        }
        // EVP_PKEY_sign reads this as the available space and overwrites it with the length
        // produced, so it is reset for every block.
        size_t blockLength = blockSize;
        if (EVP_PKEY_sign(ctx, out + written, &blockLength, in + done, piece) != 1 || blockLength != blockSize) {
            err = VE_SRV_TLS_SETTING_REFUSED;
            break;
        }
        written += blockSize;
        done += piece;
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    *ioOutLength = written;
    if (err != VE_OK)
        ThrowWithQueue(err);
    return err;
}

// Overestimates so that a buffer of this size is enough for Encrypt. For a 256-byte key, 100 bytes
// of data give 267 where 256 are needed, and 500 bytes give 267 * (500 / 245 + 1) = 801 where 768
// are needed.
size_t SslFramework::GetEncryptedPKCS1DataSize(size_t inKeyBytes, size_t inDataLength)
{
    if (inKeyBytes <= 11)
        return 0;
    if (inKeyBytes - 11 > inDataLength)
        return inKeyBytes + 11;
    return (inKeyBytes + 11) * (inDataLength / (inKeyBytes - 11) + 1);
}

} // namespace qurn
