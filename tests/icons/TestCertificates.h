// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

namespace tallowin::test {

/// A certificate authority made for one test run, and a server certificate it signed for
/// the given host names (and 127.0.0.1). Nothing outside the test trusts it.
struct TestCertificates {
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;
};

/// Makes a fresh P-256 authority and server certificate with OpenSSL, valid for a day.
[[nodiscard]] TestCertificates makeTestCertificates(const QStringList& hosts);

} // namespace tallowin::test
