#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// One release offered by the update feed, as read from its first item.
// Made and owned by UpdateChecker (no parent); GUI thread.
class AvailableUpdate : public QObject
{
    Q_OBJECT

public:
    explicit AvailableUpdate(QObject *parent = nullptr);

    QString getTitle() const;
    void setTitle(const QString &title);
    QUrl getReleaseNotesLink() const;
    void setReleaseNotesLink(const QString &link);
    QString getPubDate() const;
    void setPubDate(const QString &pubDate);
    // The download address, parsed in tolerant mode.
    QUrl getEnclosureUrl() const;
    void setEnclosureUrl(const QString &url);
    QString getEnclosureVersion() const;
    void setEnclosureVersion(const QString &version);
    QString getEnclosurePlatform() const;
    void setEnclosurePlatform(const QString &platform);
    unsigned long getEnclosureLength() const;
    void setEnclosureLength(unsigned long length);
    QString getEnclosureType() const;
    void setEnclosureType(const QString &type);

private:
    QString m_title;
    QUrl m_releaseNotesLink;
    QString m_pubDate;
    QUrl m_enclosureUrl;
    QString m_enclosureVersion;
    QString m_enclosurePlatform;
    unsigned long m_enclosureLength = 0;
    QString m_enclosureType;
};
