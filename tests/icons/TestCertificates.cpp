// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestCertificates.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>

namespace tallowin::test {

namespace {

// Adapts an OpenSSL free function to std::unique_ptr, so each key, certificate and memory BIO
// below is released when its owner leaves scope, including when check throws partway through
// building a certificate.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Memory = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Turns any failed OpenSSL step into an exception naming that step, so the helper never returns a
// partly built set of certificates.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

Key newKey() {
    // The curve is P-256, an EC key, which is why makeTestCertificates later hands the key to Qt
    // as QSsl::Ec.
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key");
    return key;
}

// The context names both issuer and subject because some values read from them: "hash" reads the
// certificate's own public key, and "keyid:always" reads the issuer's subject key identifier.
// X509_add_ext adds a copy, so the local extension is freed straight after.
void addExtension(X509* certificate, X509* issuer, int id, const std::string& value) {
    X509V3_CTX context;
    // Without a configuration database, extension values cannot refer to config sections; only
    // inline values like the ones passed in below work.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value.c_str());
    check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Fills in version, serial, validity, public key and subject common name; the issuer name, the
// extensions and the signature are left to the caller.
Certificate newCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "certificate");
    // Versions count from zero, so 2 makes an X.509 v3 certificate, the only version that may
    // carry the extensions added later.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Validity runs from an hour before now to a day after now, so a certificate is already valid
    // when it is checked right after it is made.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return certificate;
}

// BIO_get_mem_data only points into the BIO's own buffer, so the QByteArray must copy the bytes
// before the BIO is freed on return.
QByteArray pemOf(X509* certificate) {
    Memory memory(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(memory.get(), certificate) == 1, "certificate PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    return QByteArray(data, size);
}

QByteArray pemOf(EVP_PKEY* key) {
    Memory memory(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(memory.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    return QByteArray(data, size);
}

} // namespace

TestCertificates makeTestCertificates(const QStringList& hosts) {
    const Key authorityKey = newKey();
    const Certificate authority = newCertificate(authorityKey.get(), "Tallowin Test Authority", 1);
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // This must be in place before the server's "keyid:always" extension, which copies this
    // identifier and fails when there is none.
    addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0, "sign authority");

    const Key serverKey = newKey();
    const Certificate server = newCertificate(serverKey.get(), "Tallowin Test Server", 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    std::string names = "IP:127.0.0.1";
    for (const QString& host : hosts) {
        names += ",DNS:" + host.toStdString();
    }
    addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), authority.get(), NID_key_usage,
                 "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), authority.get(), NID_subject_alt_name, names);
    addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0, "sign server");

    TestCertificates result;
    // Qt's constructors return null objects instead of throwing, so the check below is what
    // catches PEM that Qt could not read.
    result.authority = QSslCertificate(pemOf(authority.get()), QSsl::Pem);
    result.server = QSslCertificate(pemOf(server.get()), QSsl::Pem);
    result.serverKey = QSslKey(pemOf(serverKey.get()), QSsl::Ec, QSsl::Pem);
    check(!result.authority.isNull() && !result.server.isNull() && !result.serverKey.isNull(),
          "Qt reading the PEM");
    return result;
}

} // namespace tallowin::test
