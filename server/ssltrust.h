#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

// Whom this workstation trusts over TLS, the same for the marking server and the update feed:
// the system's CA certificates plus those of the PEM file "ca.pem" in the work directory, when
// present. That file is how a workstation trusts a server whose certificate comes from a
// private CA, and how the demonstration and the tests trust the test server; it never takes
// the system's CAs away. A file from which no certificate can be read is logged and adds
// nothing.
//
// Mind that Qt 5 on Linux loads the system's CA certificates on demand: the default list is
// empty, and setting a list turns that loading off. So whenever certificates are added, the
// list set is the system's certificates (read from the system's store) plus the added ones;
// without a "ca.pem" the default configuration is left as it is.
//
// Threads: any, once the settings exist; the file is read at every call.
namespace SslTrust
{

// The default SSL configuration, trusting the work directory's "ca.pem" as well.
QSslConfiguration workstationConfiguration();

// `configuration` trusting `certificates` as well as the system's CA certificates and those it
// already trusted.
QSslConfiguration trustingAlso(QSslConfiguration configuration, const QList<QSslCertificate> &certificates);

} // namespace SslTrust
