/*
 * Checks an https update feed for a newer release of this program and offers it to the user. A
 * check validates the feed address, drops any download still running, starts a single-shot
 * deadline and fetches the feed. Chunks of the reply go into one XML reader under a size cap,
 * redirects are followed by hand to https addresses only, and the finished feed is read up to its
 * first item. That item is validated, turned into an AvailableUpdate unless its version is
 * ignored, and shown in a modal update window; the user's answers come back through the slots at
 * the end. A non-null m_reply marks a running check, and m_silent decides whether errors reach a
 * message box or only the log.
 */
#include "update/updatechecker.h"

#include "core/appsettings.h"
#include "server/ssltrust.h"
#include "ui/urlopener.h"
#include "ui/prompt.h"
#include "update/availableupdate.h"
#include "update/ignoredversions.h"
#include "update/updateconfirmdialog.h"
#include "update/updateplatform.h"
#include "update/updatewindow.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextCodec>

#include <atomic>

namespace
{

bool isHttpsAddress(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

UpdateChecker *UpdateChecker::instance()
{
    // The acquire load lets every call after the first skip the mutex; the second test under the
    // lock makes two racing first callers create a single object.
    static std::atomic<UpdateChecker *> checker{nullptr};
    static QMutex mutex;
    if (UpdateChecker *existing = checker.load(std::memory_order_acquire))
        return existing;
    QMutexLocker locker(&mutex);
    if (!checker.load(std::memory_order_relaxed))
        checker.store(new UpdateChecker, std::memory_order_release);
    return checker.load(std::memory_order_relaxed);
}

UpdateChecker::UpdateChecker()
{
    // The feed and its texts are UTF-8; so is every local text from here on.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf8"));

    // The maker's server may carry a certificate of a private CA: trusted the same way as
    // the marking server's, through "ca.pem" in the work directory.
    m_sslConfiguration = SslTrust::workstationConfiguration();

    // Single shot, started once per check, so one timeout bounds the whole feed download.
    m_feedDeadline.setSingleShot(true);
    connect(&m_feedDeadline, &QTimer::timeout, this, &UpdateChecker::feedTimedOut);
}

void UpdateChecker::setFeedURL(const QString &url)
{
    m_feedURL = QUrl(url, QUrl::TolerantMode);
}

QUrl UpdateChecker::feedAddress() const
{
    return m_feedURL;
}

// An empty or blank address means no check and false. Otherwise the check is not silent, so its
// errors are shown in boxes.
bool UpdateChecker::checkForUpdatesAtStartup()
{
    const QString address = AppSettings::instance()->value(SettingsKeys::kUpdateFeedUrl).toString().trimmed();
    if (address.isEmpty()) {
        qDebug() << "No update feed address (UpdateFeedUrl in config.ini): no update check";
        return false;
    }
    setFeedURL(address);
    return CheckForUpdatesNotSilent();
}

bool UpdateChecker::isChecking() const
{
    // m_reply is non-null only while a feed download is in flight; it is cleared when the download
    // finishes, is stopped or times out.
    return m_reply != nullptr;
}

AvailableUpdate *UpdateChecker::proposedUpdate() const
{
    return m_proposedUpdate.get();
}

void UpdateChecker::showError(const QString &message, bool showEvenInSilentMode)
{
    qWarning().noquote() << "Update check:" << message;
    // Every error reaches the log. A silent check shows a box only when the caller forces it, as a
    // failed browser launch does.
    if (m_silent && !showEvenInSilentMode)
        return;
    Prompt::critical(nullptr, tr("Error"), tr("Error"), message);
}

QUrl UpdateChecker::releaseNotesUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_feedURL.host());
    url.setPort(m_feedURL.port());
    url.setPath(QStringLiteral("/software/RelNotes.html"));
    return url;
}

int UpdateChecker::releaseNotesTimeout() const
{
    return m_releaseNotesTimeout;
}

void UpdateChecker::setReleaseNotesTimeout(int milliseconds)
{
    m_releaseNotesTimeout = milliseconds;
}

int UpdateChecker::feedTimeout() const
{
    return m_feedTimeout;
}

void UpdateChecker::setFeedTimeout(int milliseconds)
{
    m_feedTimeout = milliseconds;
}

bool UpdateChecker::isWebAddress(const QUrl &url)
{
    // Allows plain http, unlike the feed, and is used to vet the enclosure's download address.
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QNetworkRequest UpdateChecker::newRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setSslConfiguration(m_sslConfiguration);
    // Manual redirects make a redirect arrive in httpFeedDownloadFinished as an answer, where its
    // target is vetted before it is fetched.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// ---- check and download ---------------------------------------------------------------

bool UpdateChecker::CheckForUpdates(bool silent)
{
    // Each failed precondition returns false before anything changes, so a check already running
    // goes on as it was.
    if (m_feedURL.isEmpty()) {
        qCritical() << "Please set feed URL via setFeedURL() before calling CheckForUpdates().";
        return false;
    }
    if (QCoreApplication::organizationName().isEmpty()) {
        qCritical() << "QApplication::organizationName is not set. Please do that.";
        return false;
    }
    if (QCoreApplication::organizationDomain().isEmpty()) {
        qCritical() << "QApplication::organizationDomain is not set. Please do that.";
        return false;
    }
    // The feed decides which address the browser is sent to: never take it over plain http.
    if (!isHttpsAddress(m_feedURL)) {
        qCritical().noquote() << "The update feed must be an https address, not" << m_feedURL.toString();
        return false;
    }

    // The new check's mode replaces the old one's even before the old reply is dropped.
    m_silent = silent;

    if (m_reply) {
        m_aborted = true;
        m_reply->abort(); // finished runs at once and only schedules the reply's deletion
        m_aborted = false;
        m_reply = nullptr;
    }

    // Reset per check, not per request, so the redirect limit counts a whole chain.
    m_redirectsFollowed = 0;
    qDebug().noquote() << "Update feed:" << m_feedURL.toString();
    m_feedDeadline.start(m_feedTimeout);
    startFeedDownload(m_feedURL);
    return true;
}

// The plain form runs a silent check, the same as CheckForUpdatesSilent.
bool UpdateChecker::CheckForUpdates()
{
    return CheckForUpdates(true);
}

bool UpdateChecker::CheckForUpdatesSilent()
{
    return CheckForUpdates(true);
}

// Errors of this check are shown in message boxes as well as logged.
bool UpdateChecker::CheckForUpdatesNotSilent()
{
    return CheckForUpdates(false);
}

void UpdateChecker::startFeedDownload(const QUrl &url)
{
    // Each request, redirects included, starts an empty reader and a fresh byte count, so the size
    // cap applies to each request on its own.
    m_xml.clear();
    m_feedBytes = 0;
    m_reply = m_networkManager.get(newRequest(url));
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateChecker::httpFeedReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &UpdateChecker::httpFeedUpdateDataReadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateChecker::httpFeedDownloadFinished);
}

void UpdateChecker::httpFeedReadyRead()
{
    // Drops chunks from a reply that a newer check has replaced.
    if (sender() != m_reply || !m_reply)
        return;
    // Checked before reading, so bytes over the cap are never added to the reader.
    if (isOverCap(*m_reply, m_feedBytes, kMaxFeedBytes)) {
        stopFeedDownload(tr("лента обновлений больше %1 КБ").arg(kMaxFeedBytes / 1024));
        return;
    }
    // Data is only collected here; parsing waits until the whole feed has arrived.
    const QByteArray data = m_reply->read(m_reply->bytesAvailable());
    m_feedBytes += data.size();
    m_xml.addData(data);
}

bool UpdateChecker::isOverCap(const QNetworkReply &reply, qint64 kept, qint64 cap)
{
    const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
    // Either an announced Content-Length over the cap or a growing total stops the download: with
    // 900 bytes kept, 200 waiting and a cap of 1000, 1100 > 1000 stops it.
    return (announced.isValid() && announced.toLongLong() > cap) || kept + reply.bytesAvailable() > cap;
}

void UpdateChecker::stopFeedDownload(const QString &reason)
{
    // Dropped without its finished handling: this is the check's one error.
    QNetworkReply *stopped = m_reply;
    m_reply = nullptr;
    if (stopped) {
        // Disconnecting before abort keeps the finished signal, which abort emits at once, from
        // reaching httpFeedDownloadFinished.
        stopped->disconnect(this);
        stopped->abort();
        stopped->deleteLater();
    }
    m_xml.clear();
    feedDownloadFailed(reason);
}

void UpdateChecker::feedDownloadFailed(const QString &reason)
{
    // The check ends here, and its deadline with it.
    m_feedDeadline.stop();
    // In a silent check this reaches only the log.
    showError(tr("Не удалось загрузить: %1.").arg(reason));
}

void UpdateChecker::feedTimedOut()
{
    // A timeout after the check has already ended does nothing.
    if (!m_reply)
        return;
    // Seconds are rounded up: 1500 ms reads as 2 s and 10000 ms as 10 s.
    stopFeedDownload(tr("лента обновлений не загрузилась за %1 с").arg((m_feedTimeout + 999) / 1000));
}

void UpdateChecker::httpFeedUpdateDataReadProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    Q_UNUSED(bytesRead)
    Q_UNUSED(totalBytes)
}

void UpdateChecker::httpFeedDownloadFinished()
{
    // Null when the slot was not called by a reply's signal.
    auto *finished = qobject_cast<QNetworkReply *>(sender());
    if (!finished)
        return;
    // An aborted download, or one a newer check has already replaced.
    if (m_aborted || finished != m_reply) {
        finished->deleteLater();
        return;
    }
    // The reply is done with before anything else runs: an error box or the update window
    // runs an event loop, in which a new check may start.
    m_reply = nullptr;
    finished->deleteLater();

    // Network and TLS errors are reported before any redirect is looked at.
    if (finished->error() != QNetworkReply::NoError) {
        feedDownloadFailed(finished->errorString());
        return;
    }

    const QVariant target = finished->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid()) {
        // Resolving against the current address lets a relative target such as "/v2/feed.xml" keep
        // the https scheme and host.
        const QUrl next = m_feedURL.resolved(target.toUrl());
        if (!isHttpsAddress(next)) {
            feedDownloadFailed(tr("перенаправление на незащищённый адрес %1 отклонено").arg(next.toString()));
            return;
        }
        // With a limit of N, N redirects in a row are followed and the next one fails the check.
        if (m_redirectsFollowed >= kMaxRedirects) {
            feedDownloadFailed(tr("больше %1 перенаправлений подряд").arg(kMaxRedirects));
            return;
        }
        ++m_redirectsFollowed;
        // The redirected address is kept, so later checks and releaseNotesUrl start from it.
        m_feedURL = next;
        qDebug().noquote() << "Update feed redirected to" << m_feedURL.toString();
        // The deadline runs on: it bounds the whole check, redirects included.
        startFeedDownload(m_feedURL);
        return;
    }

    // The deadline stops before parsing, because the update window opened from here may stay up
    // far longer than the timeout.
    m_feedDeadline.stop();
    parseFeed();
}

// ---- feed -----------------------------------------------------------------------------

void UpdateChecker::parseFeed()
{
    // The local name matches plain tags, and the qualified name matches the prefixed
    // feed:releaseNotesLink as written.
    QString currentTag;
    QString currentQualifiedName;

    QString title;
    QString link;
    QString releaseNotesLink;
    QString pubDate;
    QString enclosureUrl;
    QString enclosureVersion;
    QString enclosurePlatform;
    unsigned long enclosureLength = 0;
    QString enclosureType;

    while (!m_xml.atEnd()) {
        m_xml.readNext();

        if (m_xml.isStartElement()) {
            currentTag = m_xml.name().toString();
            currentQualifiedName = m_xml.qualifiedName().toString();

            // Clearing at each item start drops the channel's own title and link, which come
            // before the first item.
            if (m_xml.name() == QLatin1String("item")) {
                title.clear();
                link.clear();
                releaseNotesLink.clear();
                pubDate.clear();
                enclosureUrl.clear();
                enclosureVersion.clear();
                enclosurePlatform.clear();
                enclosureLength = 0;
                enclosureType.clear();
            } else if (m_xml.name() == QLatin1String("enclosure")) {
                const QXmlStreamAttributes attributes = m_xml.attributes();
                // Attributes are looked up by their qualified names, so the feed must use these
                // exact prefixes.
                const QString platform = attributes.value(QLatin1String("zorvik:platform")).toString().trimmed();
                // An enclosure for another build of the program, or for none, is not ours.
                if (UpdatePlatform::isCurrentPlatform(platform)) {
                    enclosurePlatform = platform;
                    enclosureUrl = attributes.value(QLatin1String("url")).toString().trimmed();
                    enclosureVersion = attributes.value(QLatin1String("feed:version")).toString().trimmed();
                    const QString ownVersion = attributes.value(QLatin1String("zorvik:version")).toString().trimmed();
                    if (!ownVersion.isEmpty())
                        enclosureVersion = ownVersion;
                    // Text that is not a number gives 0, like a missing attribute.
                    enclosureLength = attributes.hasAttribute(QLatin1String("length"))
                                          ? attributes.value(QLatin1String("length")).toString().trimmed().toLong()
                                          : 0;
                    enclosureType = attributes.value(QLatin1String("type")).toString().trimmed();
                }
            }
        } else if (m_xml.isEndElement()) {
            if (m_xml.name() == QLatin1String("item")) {
                // Only the first item counts: it is the newest release.
                evaluateFeedItem(title, link, releaseNotesLink, pubDate, enclosureUrl, enclosureVersion,
                                 enclosurePlatform, enclosureLength, enclosureType);
                // Items after the first are never read. A feed without a complete item ends the
                // loop with no message and no offer.
                return;
            }
        } else if (m_xml.isCharacters() && !m_xml.isWhitespace()) {
            const QString text = m_xml.text().toString().trimmed();
            // Text stays tied to the last start tag and is appended, so text split into several
            // pieces is joined without a separator.
            if (currentTag == QLatin1String("title"))
                title += text;
            else if (currentTag == QLatin1String("link"))
                link += text;
            else if (currentTag == QLatin1String("pubDate"))
                pubDate += text;
            else if (currentQualifiedName == QLatin1String("feed:releaseNotesLink"))
                releaseNotesLink += text;
        }

        // A truncated feed just ends the reading; anything else malformed is reported.
        if (m_xml.error() != QXmlStreamReader::NoError &&
            m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
            // The error names the reader's line number; a truncated feed instead just runs the
            // loop to its end.
            showError(tr("Feed parsing failed: %1 %2.").arg(QString::number(m_xml.lineNumber()), m_xml.errorString()));
            return;
        }
    }
}

void UpdateChecker::evaluateFeedItem(const QString &title, const QString &link, const QString &releaseNotesLink,
                                     const QString &pubDate, const QString &enclosureUrl,
                                     const QString &enclosureVersion, const QString &enclosurePlatform,
                                     unsigned long enclosureLength, const QString &enclosureType)
{
    qDebug().noquote() << "Title:" << title;
    qDebug().noquote() << "Link:" << link;
    qDebug().noquote() << "Release notes link:" << releaseNotesLink;
    qDebug().noquote() << "Pub. date:" << pubDate;
    qDebug().noquote() << "Enclosure URL:" << enclosureUrl;
    qDebug().noquote() << "Enclosure version:" << enclosureVersion;
    qDebug().noquote() << "Enclosure platform:" << enclosurePlatform;
    qDebug().noquote() << "Enclosure length:" << enclosureLength;
    qDebug().noquote() << "Enclosure type:" << enclosureType;

    // The feed's own notes link is preferred, with the item's link as the fallback; only an http
    // or https prefix is accepted.
    const QString notesLink = releaseNotesLink.isEmpty() ? link : releaseNotesLink;
    if (notesLink.isEmpty()) {
        showError(tr("Feed error: \"release notes\" link is empty"));
        return;
    }
    if (!notesLink.startsWith(QLatin1String("http://")) && !notesLink.startsWith(QLatin1String("https://"))) {
        showError(tr("Feed error: invalid \"release notes\" link"));
        return;
    }

    // The platform is non-empty only when an enclosure for this platform was seen, so an item
    // offering only other builds fails here.
    if (enclosureUrl.isEmpty() || enclosureVersion.isEmpty() || enclosurePlatform.isEmpty() ||
        !isWebAddress(QUrl(enclosureUrl, QUrl::TolerantMode))) {
        showError(tr("Feed error: invalid \"enclosure\" with the download link"));
        return;
    }

    // A skipped version produces no window and no error box, only a log line.
    if (IgnoredVersions::isVersionSkipped(enclosureVersion)) {
        qDebug().noquote() << "Version '" + enclosureVersion + "' is ignored, too old or something like that.";
        return;
    }

    auto update = std::make_unique<AvailableUpdate>();
    update->setTitle(title);
    update->setReleaseNotesLink(notesLink);
    update->setPubDate(pubDate);
    update->setEnclosureUrl(enclosureUrl);
    update->setEnclosureVersion(enclosureVersion);
    update->setEnclosurePlatform(enclosurePlatform);
    update->setEnclosureLength(enclosureLength);
    update->setEnclosureType(enclosureType);
    // Replaces the previous offer, which the unique_ptr deletes.
    m_proposedUpdate = std::move(update);

    showUpdateWindow();
}

// ---- dialogs --------------------------------------------------------------------------

void UpdateChecker::showUpdateWindow()
{
    // Only one update window at a time: the previous one is closed first.
    closeUpdateWindow();

    // The QPointer becomes null if the window is deleted during showProposedUpdate's event loop,
    // which the test before exec relies on.
    QPointer<UpdateWindow> window = new UpdateWindow(nullptr);
    m_updateWindow = window;
    window->showProposedUpdate();
    // The release notes were awaited in an event loop: a newer offer may have taken over.
    if (window && m_updateWindow == window)
        window->exec(); // deletes the window when it closes
}

void UpdateChecker::InstallUpdate()
{
    qDebug() << "Install update";
    // Only one confirmation dialog at a time: the previous one is closed first.
    closeConfirmDialog();

    QPointer<UpdateConfirmDialog> dialog = new UpdateConfirmDialog(nullptr);
    m_confirmDialog = dialog;
    dialog->showProposedUpdate();
    dialog->exec(); // deletes the dialog when it closes
}

void UpdateChecker::RemindMeLater()
{
    qDebug() << "Remind me later";
    closeUpdateWindow();
    closeConfirmDialog();
}

void UpdateChecker::UpdateInstallationConfirmed()
{
    qDebug() << "Confirm update installation";
    if (!m_proposedUpdate) {
        qWarning() << "Предлагаемое обновление равно NULL (не должно быть на этом этапе)";
        return;
    }
    // A successful launch closes both dialogs; the enclosure address was vetted as http or https
    // when the feed was read.
    if (UrlOpener::instance()->openUrl(m_proposedUpdate->getEnclosureUrl())) {
        closeUpdateWindow();
        closeConfirmDialog();
    } else {
        // Both dialogs stay, so the user can copy the link.
        showError(tr("Не удалось открыть эту ссылку в браузере. Пожалуйста, сделайте это вручную."), true);
    }
}

void UpdateChecker::UpdateInstallationNotConfirmed()
{
    qDebug() << "Do not confirm update installation";
    closeConfirmDialog();
}

void UpdateChecker::closeUpdateWindow()
{
    if (m_updateWindow) {
        // The pointer is cleared even when close is refused, so the window is no longer tracked.
        if (!m_updateWindow->close())
            qWarning() << "Окно обновления не закрывалось, и с этого момента происходит утечка памяти.";
        m_updateWindow = nullptr;
    }
}

void UpdateChecker::closeConfirmDialog()
{
    if (m_confirmDialog) {
        if (!m_confirmDialog->close())
            qWarning() << "Диалог подтверждения обновления не закрывался, и с этого момента происходит утечка памяти.";
        m_confirmDialog = nullptr;
    }
}

void UpdateChecker::onUpdateWindowClosed()
{
    // Called when the window reports closing, so a later closeUpdateWindow does nothing.
    m_updateWindow = nullptr;
}

void UpdateChecker::onConfirmDialogClosed()
{
    // Called when the dialog reports closing, so a later closeConfirmDialog does nothing.
    m_confirmDialog = nullptr;
}
