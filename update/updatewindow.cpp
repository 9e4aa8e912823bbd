#include "update/updatewindow.h"

#include "ui_updatewindow.h"

#include "ui/urlopener.h"
#include "update/availableupdate.h"
#include "update/ignoredversions.h"
#include "update/updatechecker.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace
{

// A version longer than this is shown cut short: the window keeps its width and its buttons
// whatever the feed says (real versions are a handful of characters).
constexpr int kMaxShownVersionLength = 32;

// How far ahead of the window Qt may read the release notes.
constexpr qint64 kReleaseNotesReadAhead = 64 * 1024;

QString shownVersion(const QString &version)
{
    if (version.size() <= kMaxShownVersionLength)
        return version;
    return version.left(kMaxShownVersionLength - 1) + QChar(0x2026);
}

} // namespace

UpdateWindow::UpdateWindow(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::UpdateWindow>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);

    m_ui->newVersionIsAvailableLabel->setText(m_ui->newVersionIsAvailableLabel->text().arg(tr("Зорвик")));

    UpdateChecker *checker = UpdateChecker::instance();
    connect(m_ui->installUpdateButton, &QPushButton::clicked, checker, &UpdateChecker::InstallUpdate);
    connect(m_ui->remindMeLaterButton, &QPushButton::clicked, checker, &UpdateChecker::RemindMeLater);
    connect(m_ui->releaseNotesTextBrowser, &QTextBrowser::anchorClicked, this, &UpdateWindow::openReleaseNotesLink);
}

UpdateWindow::~UpdateWindow() = default;

bool UpdateWindow::showProposedUpdate()
{
    UpdateChecker *checker = UpdateChecker::instance();
    const AvailableUpdate *update = checker->proposedUpdate();
    if (!update)
        return false;

    // The version comes from the feed: the label shows it as plain text, and not too long.
    m_ui->wouldYouLikeToDownloadLabel->setText(
        tr("%1 %2 теперь доступен. У вас установлена версия %3. Желаете загрузить обновление сейчас?")
            .arg(tr("Зорвик"), shownVersion(update->getEnclosureVersion()), IgnoredVersions::runningVersion()));

    // Start-up waits here, so the wait is bounded, and so is what is kept of the page: notes
    // larger than the cap are dropped and the pane says so; without notes the pane stays empty.
    QNetworkAccessManager manager;
    const std::unique_ptr<QNetworkReply> reply(manager.get(checker->newRequest(checker->releaseNotesUrl())));
    // Qt reads no further ahead of us than this, so a page without end is read only as far as
    // the cap.
    reply->setReadBufferSize(kReleaseNotesReadAhead);
    QByteArray body;
    bool tooLarge = false;
    // Takes what has arrived; false, with nothing more kept, once the page is over the cap.
    const auto take = [&]() {
        if (UpdateChecker::isOverCap(*reply, body.size(), UpdateChecker::kMaxReleaseNotesBytes)) {
            tooLarge = true;
            body.clear();
            return false;
        }
        body += reply->read(reply->bytesAvailable());
        return true;
    };
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(reply.get(), &QNetworkReply::readyRead, &loop, [&]() {
        if (!take())
            loop.quit();
    });
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(checker->releaseNotesTimeout());
    if (!reply->isFinished())
        loop.exec();
    // Whatever is left once the page has ended is read here.
    if (!tooLarge && reply->isFinished() && reply->error() == QNetworkReply::NoError)
        take();

    if (tooLarge) {
        reply->abort();
        const QString message = tr("Не удалось загрузить: примечания к выпуску больше %1 КБ.")
                                    .arg(UpdateChecker::kMaxReleaseNotesBytes / 1024);
        qWarning().noquote() << "Release notes:" << message;
        m_ui->releaseNotesTextBrowser->setPlainText(message);
        return true;
    }
    QString notes;
    if (!reply->isFinished()) {
        qDebug() << "Release notes: no answer in time";
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "Release notes:" << reply->errorString();
    } else {
        notes = QString::fromUtf8(body);
    }
    m_ui->releaseNotesTextBrowser->setHtml(notes);
    return true;
}

void UpdateWindow::closeEvent(QCloseEvent *event)
{
    UpdateChecker::instance()->onUpdateWindowClosed();
    event->accept();
}

void UpdateWindow::openReleaseNotesLink(const QUrl &link)
{
    // Links of the notes open in the browser; relative ones are read against the notes page.
    // The notes come from the network: a link that would run a script or open a local or
    // network file is not followed.
    const QUrl target = UpdateChecker::instance()->releaseNotesUrl().resolved(link);
    if (!UpdateChecker::isWebAddress(target)) {
        qWarning().noquote() << "Release notes: link not opened, not a web address:" << target.toString();
        return;
    }
    UrlOpener::instance()->openUrl(target);
}
