#pragma once

#include <QDateTime>
#include <QSslConfiguration>
#include <filesystem>
#include <optional>
#include <string>

namespace status {

// The console's certificate and key, read and checked at start, so that HTTPS that could not serve
// never claims to.
struct TlsIdentity {
    std::optional<QSslConfiguration> configuration;  // none: the console must not start
    std::string error;                               // why not
    QDateTime expires;                               // the certificate's end of validity (UTC)
};

// Reads the PEM certificate and its private key (RSA or EC) and checks that the key belongs to the
// certificate.
[[nodiscard]] TlsIdentity ReadTlsIdentity(const std::filesystem::path& certificate, const std::filesystem::path& key);

// "" while the certificate is good for longer than warningDays, else what is wrong with it:
// "expired on ..." or "expires on ... (in N days)".
[[nodiscard]] std::string CertificateWarning(const QDateTime& expires, const QDateTime& now, int warningDays);

}  // namespace status
