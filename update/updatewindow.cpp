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

    // The version comes from the feed: the label shows it as plain text.
    m_ui->wouldYouLikeToDownloadLabel->setText(
        tr("%1 %2 теперь доступен. У вас установлена версия %3. Желаете загрузить обновление сейчас?")
            .arg(tr("Зорвик"), update->getEnclosureVersion(), IgnoredVersions::runningVersion()));

    // Start-up waits here, so the wait is bounded; without notes the pane stays empty.
    QNetworkAccessManager manager;
    const std::unique_ptr<QNetworkReply> reply(manager.get(checker->newRequest(checker->releaseNotesUrl())));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(checker->releaseNotesTimeout());
    if (!reply->isFinished())
        loop.exec();

    QString notes;
    if (!reply->isFinished()) {
        qDebug() << "Release notes: no answer in time";
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "Release notes:" << reply->errorString();
    } else {
        notes = QString::fromUtf8(reply->readAll());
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
    UrlOpener::instance()->openUrl(UpdateChecker::instance()->releaseNotesUrl().resolved(link));
}
