#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <memory>

class AvailableUpdate;
class QNetworkReply;
class QNetworkRequest;
class UpdateConfirmDialog;
class UpdateWindow;

// The update check: downloads the maker's update feed, reads its first item and, when it
// offers a version newer than the running one (and not skipped), shows the update window.
// The program downloads and installs nothing itself: the user is finally sent to the
// download link in the web browser through the URL opener.
//
// The feed is fetched over https only; a redirect is followed only to another https
// address, at most 10 times in a row, and the address it leads to replaces the feed address
// for later checks. A feed is a few kilobytes: a download that grows past kMaxFeedBytes, or
// that has not ended within the feed time-out (redirects included), is stopped and ends the
// check with an error, so a misbehaving server can neither fill the memory nor keep the check
// running. The release notes are capped the same way (kMaxReleaseNotesBytes, and the
// release-notes time-out). Only http and https download links are offered, and only http and
// https links of the release notes are handed to the browser. The trusted CA
// certificates are the system's plus "ca.pem" of the work directory, as for the marking
// server; SSL errors are never ignored here.
//
// Where the feed lives: the setting "UpdateFeedUrl" of config.ini, read by
// checkForUpdatesAtStartup(); an empty one means no check at all.
//
// Threads: GUI thread only. The download is asynchronous; its handlers run from the event
// loop. The update window and the confirmation dialog run modally in their own event loops,
// so a check that finds an offer holds whatever event processing delivered the reply until
// the window closes. Both dialogs delete themselves when closed; the pointers to them are
// guarded and read null once a dialog is gone, however it went.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    // The process-wide checker, made on first use and never destroyed.
    static UpdateChecker *instance();

    // Sets the feed address (parsed in tolerant mode).
    void setFeedURL(const QString &url);
    QUrl feedAddress() const;

    // Start-up's check: reads the feed address from the settings and checks, showing errors.
    // Without an address it writes one log line and checks nothing. False when no check began.
    bool checkForUpdatesAtStartup();

    // True while a feed download runs (redirects included).
    bool isChecking() const;

    // The offer of the last evaluated feed item, or nullptr.
    AvailableUpdate *proposedUpdate() const;

    // Logs `message` and shows it in an error box ("Error", the message as its informative
    // text), unless the current check is silent and the message is not forced.
    void showError(const QString &message, bool showEvenInSilentMode = false);

    // The release-notes page: the feed's server, path "/software/RelNotes.html", https.
    QUrl releaseNotesUrl() const;
    // How long the update window waits for the release notes before it opens without them.
    int releaseNotesTimeout() const;
    void setReleaseNotesTimeout(int milliseconds);

    // How long one check may take to download the feed, redirects included.
    int feedTimeout() const;
    void setFeedTimeout(int milliseconds);

    // A GET request with this checker's trust settings, redirects left to the caller.
    QNetworkRequest newRequest(const QUrl &url) const;

    // True for an address the browser may be given: http or https with a host, nothing that
    // starts a program or opens a local or network file.
    static bool isWebAddress(const QUrl &url);

    // The most redirects one check follows before it gives up.
    static constexpr int kMaxRedirects = 10;
    // The largest feed read: far more than any real feed, far less than would hurt.
    static constexpr qint64 kMaxFeedBytes = 1024 * 1024;
    // The largest release-notes page read, for the same reasons; a larger one leaves a message
    // in the update window's notes pane instead of the notes.
    static constexpr qint64 kMaxReleaseNotesBytes = 1024 * 1024;
    // Whether a download that has kept `kept` bytes goes past `cap` with what has arrived since,
    // or announces a larger length before its first byte is kept.
    static bool isOverCap(const QNetworkReply &reply, qint64 kept, qint64 cap);

public slots:
    // Starts a check; false only when the feed address or the application's organisation is
    // missing, or the address is not https.
    bool CheckForUpdates(bool silent);
    bool CheckForUpdates();
    bool CheckForUpdatesSilent();
    bool CheckForUpdatesNotSilent();

protected slots:
    void InstallUpdate();
    void RemindMeLater();
    void UpdateInstallationConfirmed();
    void UpdateInstallationNotConfirmed();

private slots:
    void httpFeedReadyRead();
    void httpFeedUpdateDataReadProgress(qlonglong bytesRead, qlonglong totalBytes);
    void httpFeedDownloadFinished();

private:
    friend class UpdateWindow;
    friend class UpdateConfirmDialog;

    UpdateChecker();

    void startFeedDownload(const QUrl &url);
    void stopFeedDownload(const QString &reason);
    // Ends the check after a failed feed download, with the error box saying `reason`.
    void feedDownloadFailed(const QString &reason);
    void feedTimedOut();
    void parseFeed();
    void evaluateFeedItem(const QString &title, const QString &link, const QString &releaseNotesLink,
                          const QString &pubDate, const QString &enclosureUrl, const QString &enclosureVersion,
                          const QString &enclosurePlatform, unsigned long enclosureLength,
                          const QString &enclosureType);
    void showUpdateWindow();
    void closeUpdateWindow();
    void closeConfirmDialog();
    void onUpdateWindowClosed();
    void onConfirmDialogClosed();

    QPointer<UpdateWindow> m_updateWindow;
    QPointer<UpdateConfirmDialog> m_confirmDialog;
    std::unique_ptr<AvailableUpdate> m_proposedUpdate;
    bool m_silent = true;
    QUrl m_feedURL;
    QNetworkAccessManager m_networkManager;
    QNetworkReply *m_reply = nullptr;
    bool m_aborted = false;
    QXmlStreamReader m_xml;

    int m_redirectsFollowed = 0;
    qint64 m_feedBytes = 0; // read from the running download
    QTimer m_feedDeadline;
    int m_feedTimeout = 30000;
    QSslConfiguration m_sslConfiguration;
    int m_releaseNotesTimeout = 10000;
};
