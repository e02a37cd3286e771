/*
 * Parses a PEM private key and certificate with OpenSSL, keeps them in the object and hands them
 * to TLS connections one at a time. Init has to succeed before LoadIntoConnection can. Further
 * certificates go not into the object but into the process-wide SSL_CTX, whose extra chain Init
 * replaces and PushIntermediateCertificate extends, both under the certificate lock; pushes
 * therefore belong after Init.
 */
#include "VKeyCertChain.h"

#include "SslFramework.h"
#include "VErrorBase.h"
#include "VNetErrors.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace qurn {

VKeyCertChain::~VKeyCertChain() { Clear(); }

// The pointers are nulled so that clearing twice, as a failed Init followed by the destructor
// does, frees nothing twice. Both OpenSSL calls accept null.
void VKeyCertChain::Clear()
{
    EVP_PKEY_free(fKey);
    fKey = nullptr;
    X509_free(fCert);
    fCert = nullptr;
}

VError VKeyCertChain::Init(const void* inKeyPem, size_t inKeyLength, const void* inCertPem, size_t inCertLength)
{
    Clear();
    // ERR_peek_last_error below has to see errors of this call alone, so whatever is left in the
    // thread's queue goes first.
    ERR_clear_error();
    if (inKeyPem == nullptr || inCertPem == nullptr || inKeyLength > INT32_MAX || inCertLength > INT32_MAX)
        return vThrowError(VE_INVALID_PARAMETER);
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return SslFramework::ThrowWithQueue(VE_MEMORY_FULL);
    VError err = VE_OK;
    if (BIO_write(bio, inKeyPem, static_cast<int>(inKeyLength)) != static_cast<int>(inKeyLength))
        err = VE_SRV_KEY_UNREADABLE;
    if (err == VE_OK) {
        // A non-null last argument serves as the passphrase, which keeps OpenSSL from prompting on
        // the terminal for an encrypted key.
        fKey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(""));
        if (fKey == nullptr)
            err = VE_SRV_KEY_UNREADABLE;
    }
    if (err == VE_OK) {
        // Whatever the key text left behind must not be read as a certificate.
        (void)BIO_reset(bio);
        if (BIO_write(bio, inCertPem, static_cast<int>(inCertLength)) != static_cast<int>(inCertLength))
            err = VE_SRV_CERT_UNREADABLE;
    }
    if (err == VE_OK) {
        fCert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (fCert == nullptr)
            err = VE_SRV_CERT_UNREADABLE;
    }
    SSL_CTX* ctx = SslFramework::GetContext() ? SslFramework::GetContext()->GetOpenSSLContext() : nullptr;
    if (err == VE_OK && ctx != nullptr) {
        std::lock_guard<std::mutex> lock(SslFramework::GetCertificateLock());
        SSL_CTX_clear_extra_chain_certs(ctx);
        while (X509* extra = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            // On success the context owns extra; only a refused certificate is freed here.
            if (SSL_CTX_add_extra_chain_cert(ctx, extra) != 1) {
                X509_free(extra);
                err = VE_SRV_CERT_UNREADABLE;
                break;
            }
        }
        // The loop ends on a null read, whether the text ran out or a certificate was malformed.
        // Running out leaves PEM_R_NO_START_LINE, the normal end; another reason becomes an error.
        const unsigned long last = ERR_peek_last_error();
        if (err == VE_OK && last != 0 && ERR_GET_REASON(last) != PEM_R_NO_START_LINE)
            err = VE_SRV_CERT_UNREADABLE;
        if (err == VE_OK)
            ERR_clear_error();
    }
    BIO_free(bio);
    if (err != VE_OK) {
        Clear();
        return SslFramework::ThrowWithQueue(err);
    }
    return VE_OK;
}

VError VKeyCertChain::PushIntermediateCertificate(const void* inPem, size_t inLength)
{
    ERR_clear_error();
    if (inPem == nullptr || inLength > INT32_MAX)
        return vThrowError(VE_INVALID_PARAMETER);
    BIO* bio = BIO_new_mem_buf(inPem, static_cast<int>(inLength));
    if (bio == nullptr)
        return SslFramework::ThrowWithQueue(VE_MEMORY_FULL);
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    SSL_CTX* ctx = SslFramework::GetContext() ? SslFramework::GetContext()->GetOpenSSLContext() : nullptr;
    std::lock_guard<std::mutex> lock(SslFramework::GetCertificateLock());
    if (cert == nullptr || ctx == nullptr || SSL_CTX_add_extra_chain_cert(ctx, cert) != 1) {
        X509_free(cert);
        return SslFramework::ThrowWithQueue(VE_SRV_CERT_UNREADABLE);
    }
    return VE_OK;
}

VError VKeyCertChain::LoadIntoConnection(SSL* inSsl) const
{
    if (inSsl == nullptr)
        return VE_INVALID_PARAMETER;
    // Certificate first: SSL_use_PrivateKey then compares the key with it and refuses one that
    // does not belong. The connection takes its own references, so this object stays an owner and
    // can serve many connections.
    if (fCert == nullptr || SSL_use_certificate(inSsl, fCert) != 1)
        return vThrowError(VE_SRV_CERT_REFUSED);
    if (fKey == nullptr || SSL_use_PrivateKey(inSsl, fKey) != 1)
        return vThrowError(VE_SRV_KEY_REFUSED);
    return VE_OK;
}

} // namespace qurn
