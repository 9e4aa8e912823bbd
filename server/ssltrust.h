#pragma once

#include <QSslConfiguration>

// Whom this workstation trusts over TLS, the same for the marking server and the update feed:
// the CA certificates of Qt's default SSL configuration plus those of the PEM file "ca.pem" in
// the work directory, when present. That file is how a workstation trusts a server whose
// certificate comes from a private CA, and how the demonstration and the tests trust the test
// server. A file from which no certificate can be read is logged and adds nothing; no file
// adds nothing either.
//
// Mind that Qt 5 on Linux loads the system's CA certificates on demand: the default list is
// empty, and setting a list, which happens whenever the file exists, readable or not, turns
// that loading off. With a "ca.pem" only its certificates are trusted; with a damaged one, none.
//
// Threads: any, once the settings exist; the file is read at every call.
namespace SslTrust
{

// The default SSL configuration with the work directory's "ca.pem" added to its CA certificates.
QSslConfiguration workstationConfiguration();

} // namespace SslTrust
