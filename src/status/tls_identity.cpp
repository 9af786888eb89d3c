/*
 * Loads the console's HTTPS certificate and key from PEM files into a Qt SSL configuration, and
 * words a warning for a certificate near or past its end. ReadTlsIdentity stops at the first
 * failure (an unreadable file, unparsable PEM, or a key that does not match) and sets only error,
 * so configuration stays empty. On success it also records the expiry in UTC, which
 * CertificateWarning compares with a caller-supplied now.
 */
#include "status/tls_identity.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <memory>

namespace status {
namespace {

// These deleters let unique_ptr free each OpenSSL object on every return path of KeyMatches.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Qt reads both files but cannot say whether the key is the certificate's; without this check every
// handshake would fail later, in silence.
bool KeyMatches(const QByteArray& certificatePem, const QByteArray& keyPem) {
    std::unique_ptr<BIO, BioFree> certificateBio(
        BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size())));
    std::unique_ptr<BIO, BioFree> keyBio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
    // BIO_new_mem_buf gives a read-only view of the QByteArray, which must outlive the BIO, and
    // null if allocation fails.
    if (!certificateBio || !keyBio) return false;
    std::unique_ptr<X509, X509Free> certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // X509_check_private_key returns 1 only when the key's public part matches the certificate's.
    return certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
}

}  // namespace

TlsIdentity ReadTlsIdentity(const std::filesystem::path& certificatePath, const std::filesystem::path& keyPath) {
    TlsIdentity identity;
    QFile certificateFile(QString::fromStdString(certificatePath.string()));
    QFile keyFile(QString::fromStdString(keyPath.string()));
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        identity.error = "cannot read " + certificatePath.string() + " or " + keyPath.string();
        return identity;
    }
    const QByteArray certificateText = certificateFile.readAll();
    const QByteArray keyText = keyFile.readAll();
    const QSslCertificate certificate(certificateText, QSsl::Pem);
    // RSA is tried first and then EC; a key of any other type stays null and fails below.
    QSslKey key(keyText, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) key = QSslKey(keyText, QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull()) {
        identity.error = certificatePath.string() + " or " + keyPath.string() + " is not a PEM certificate or key";
        return identity;
    }
    if (!KeyMatches(certificateText, keyText)) {
        identity.error =
            "the key " + keyPath.string() + " does not belong to the certificate " + certificatePath.string();
        return identity;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    identity.configuration = configuration;
    identity.expires = certificate.expiryDate().toUTC();
    return identity;
}

std::string CertificateWarning(const QDateTime& expires, const QDateTime& now, int warningDays) {
    const std::string when = expires.toUTC().toString(Qt::ISODate).toStdString();
    if (expires <= now) return "expired on " + when;
    // Days are truncated to whole days. 36 hours left gives "(in 1 day)" and 23 hours gives "(in 0
    // days)". With warningDays 14, 14 days and an hour left means no warning, and warningDays 0
    // warns only once expired.
    const qint64 days = now.secsTo(expires) / 86400;
    if (days >= warningDays) return {};
    return "expires on " + when + " (in " + std::to_string(days) + (days == 1 ? " day)" : " days)");
}

}  // namespace status
