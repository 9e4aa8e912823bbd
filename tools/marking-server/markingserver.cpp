#include "markingserver.h"

// Skeleton: the network side follows.
struct MarkingServer::Private {
};

MarkingServer::MarkingServer(QObject *parent) : QObject(parent), d(new Private) { qRegisterMetaType<JournalEntry>(); }
MarkingServer::~MarkingServer() = default;
bool MarkingServer::listen(const QHostAddress &, quint16, Certificate) { return false; }
quint16 MarkingServer::port() const { return 0; }
QString MarkingServer::hostPort() const { return {}; }
bool MarkingServer::isListening() const { return false; }
void MarkingServer::close() {}
QList<QSslCertificate> MarkingServer::caCertificates() { return QSslCertificate::fromPath(caCertificatePath()); }
QString MarkingServer::caCertificatePath() { return tlsDirectory() + QStringLiteral("/ca.pem"); }
QString MarkingServer::tlsDirectory() { return QStringLiteral(MARKING_SERVER_TLS_DIR); }
void MarkingServer::setClient(const QString &, const QByteArray &) {}
void MarkingServer::setTokenTtl(int, int) {}
void MarkingServer::expireAccessTokens() {}
void MarkingServer::expireRefreshTokens() {}
QString MarkingServer::lastAccessToken() const { return {}; }
void MarkingServer::setVendor(const Vendor &) {}
MarkingServer::Vendor MarkingServer::vendor() const { return {}; }
void MarkingServer::setUnitTypes(const QList<UnitType> &) {}
QList<MarkingServer::UnitType> MarkingServer::unitTypes() const { return {}; }
void MarkingServer::setUnitMeasures(const QMap<int, QString> &) {}
QMap<int, QString> MarkingServer::unitMeasures() const { return {}; }
void MarkingServer::setSpecifications(const QList<SpecificationEntry> &) {}
QList<MarkingServer::SpecificationEntry> MarkingServer::specifications() const { return {}; }
void MarkingServer::setServerInfo(const QStringList &, const QStringList &) {}
void MarkingServer::setMarker(const QString &, const QMap<QString, QString> &) {}
QMap<QString, QString> MarkingServer::marker(const QString &) const { return {}; }
bool MarkingServer::hasMarker(const QString &) const { return false; }
QMap<QString, QMap<QString, QString>> MarkingServer::markers() const { return {}; }
int MarkingServer::markerCount() const { return 0; }
void MarkingServer::removeMarker(const QString &) {}
void MarkingServer::clearMarkers() {}
void MarkingServer::addGeneratedMarkers(int, qint64, const QString &, qint64) {}
QMap<QString, QString> MarkingServer::links() const { return {}; }
void MarkingServer::setLinks(const QMap<QString, QString> &) {}
void MarkingServer::setMetadataPayload(const QJsonValue &) {}
void MarkingServer::setAnswer(const QString &, const Answer &) {}
void MarkingServer::setDefaultPublishAnswer(const Answer &) {}
void MarkingServer::clearAnswers() {}
void MarkingServer::setFixedTime(qint64) {}
void MarkingServer::setFault(const QString &, const Fault &) {}
void MarkingServer::clearFault(const QString &) {}
void MarkingServer::clearFaults() {}
void MarkingServer::setIndentedXml(bool) {}
QList<MarkingServer::JournalEntry> MarkingServer::journal() const { return {}; }
QList<MarkingServer::JournalEntry> MarkingServer::journal(const QString &) const { return {}; }
void MarkingServer::clearJournal() {}
bool MarkingServer::loadSeed(const QString &, QString *) { return false; }
qint64 MarkingServer::handlingNanoseconds() const { return 0; }
void MarkingServer::resetHandlingTime() {}
