#include "update/availableupdate.h"

AvailableUpdate::AvailableUpdate(QObject *parent) : QObject(parent) {}

QString AvailableUpdate::getTitle() const
{
    return title;
}

void AvailableUpdate::setTitle(const QString &value)
{
    title = value;
}

QUrl AvailableUpdate::getReleaseNotesLink() const
{
    return releaseNotesLink;
}

void AvailableUpdate::setReleaseNotesLink(const QString &link)
{
    releaseNotesLink = QUrl(link, QUrl::TolerantMode);
}

QString AvailableUpdate::getPubDate() const
{
    return pubDate;
}

void AvailableUpdate::setPubDate(const QString &value)
{
    pubDate = value;
}

QUrl AvailableUpdate::getEnclosureUrl() const
{
    return enclosureUrl;
}

void AvailableUpdate::setEnclosureUrl(const QString &url)
{
    enclosureUrl = QUrl(url, QUrl::TolerantMode);
}

QString AvailableUpdate::getEnclosureVersion() const
{
    return enclosureVersion;
}

void AvailableUpdate::setEnclosureVersion(const QString &version)
{
    enclosureVersion = version;
}

QString AvailableUpdate::getEnclosurePlatform() const
{
    return enclosurePlatform;
}

void AvailableUpdate::setEnclosurePlatform(const QString &platform)
{
    enclosurePlatform = platform;
}

unsigned long AvailableUpdate::getEnclosureLength() const
{
    return enclosureLength;
}

void AvailableUpdate::setEnclosureLength(unsigned long length)
{
    enclosureLength = length;
}

QString AvailableUpdate::getEnclosureType() const
{
    return enclosureType;
}

void AvailableUpdate::setEnclosureType(const QString &type)
{
    enclosureType = type;
}
