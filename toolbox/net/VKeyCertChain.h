// VKeyCertChain.h - a private key and its certificate, loaded into the TLS
// connections of a server. Certificates that follow the first one in the
// certificate PEM become the process context's extra chain certificates.
#pragma once

#include "IRefCountable.h"
#include "VError.h"

#include <cstddef>

typedef struct ssl_st SSL;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace qurn {

class VKeyCertChain : public IRefCountable {
public:
    VKeyCertChain() = default;
    VKeyCertChain(const VKeyCertChain&) = delete;
    VKeyCertChain& operator=(const VKeyCertChain&) = delete;

    // Reads the first private key and the first certificate; further
    // certificates replace the context's extra chain, in order.
    VError Init(const void* inKeyPem, size_t inKeyLength, const void* inCertPem, size_t inCertLength);
    // Adds the first certificate of the PEM to the context's extra chain
    // (shared by every connection of the process).
    VError PushIntermediateCertificate(const void* inPem, size_t inLength);
    // Loads the certificate, then the key, into one connection.
    VError LoadIntoConnection(SSL* inSsl) const;

protected:
    ~VKeyCertChain() override;

private:
    void Clear();

    EVP_PKEY* fKey = nullptr;
    X509* fCert = nullptr;
};

} // namespace qurn
