/*
 * Holds one release offered by the update feed, as a plain set of values with a getter and setter
 * for each. evaluateFeedItem fills every field from the feed's first item before the object is
 * stored as the proposed update. The two link setters parse their text, so their getters return a
 * QUrl rather than the string that was given.
 */
#include "update/availableupdate.h"

AvailableUpdate::AvailableUpdate(QObject *parent) : QObject(parent) {}

QString AvailableUpdate::getTitle() const
{
    return m_title;
}

void AvailableUpdate::setTitle(const QString &value)
{
    m_title = value;
}

QUrl AvailableUpdate::getReleaseNotesLink() const
{
    return m_releaseNotesLink;
}

void AvailableUpdate::setReleaseNotesLink(const QString &link)
{
    // Tolerant mode repairs common mistakes such as stray spaces instead of failing. Text that
    // still cannot be parsed gives an invalid QUrl, which the getter returns as it is.
    m_releaseNotesLink = QUrl(link, QUrl::TolerantMode);
}

QString AvailableUpdate::getPubDate() const
{
    return m_pubDate;
}

void AvailableUpdate::setPubDate(const QString &value)
{
    m_pubDate = value;
}

QUrl AvailableUpdate::getEnclosureUrl() const
{
    return m_enclosureUrl;
}

void AvailableUpdate::setEnclosureUrl(const QString &url)
{
    m_enclosureUrl = QUrl(url, QUrl::TolerantMode);
}

QString AvailableUpdate::getEnclosureVersion() const
{
    return m_enclosureVersion;
}

void AvailableUpdate::setEnclosureVersion(const QString &version)
{
    m_enclosureVersion = version;
}

QString AvailableUpdate::getEnclosurePlatform() const
{
    return m_enclosurePlatform;
}

void AvailableUpdate::setEnclosurePlatform(const QString &platform)
{
    m_enclosurePlatform = platform;
}

unsigned long AvailableUpdate::getEnclosureLength() const
{
    return m_enclosureLength;
}

void AvailableUpdate::setEnclosureLength(unsigned long length)
{
    // Stays 0 when the feed's enclosure had no usable "length" attribute.
    m_enclosureLength = length;
}

QString AvailableUpdate::getEnclosureType() const
{
    return m_enclosureType;
}

void AvailableUpdate::setEnclosureType(const QString &type)
{
    m_enclosureType = type;
}
