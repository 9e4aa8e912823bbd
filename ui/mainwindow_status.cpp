// The running frame of the main window: the status line, the timers that follow the
// server's on-line state, the server information asked for on every show, and closing.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/appsettings.h"
#include "core/identityprovider.h"
#include "server/httpclient.h"
#include "store/localdatabase.h"
#include "ui/prompt.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <iterator>

void MainWindow::updateStatus()
{
    std::fill(std::begin(m_companyName), std::end(m_companyName), '\0');
    IdentityProvider::instance()->companyName(m_companyName);

    const QString state = HttpClient::instance()->serverOnline ? tr("Online") : tr("Offline");
    const int unsent = LocalDatabase::instance()->unsentMarkersCount();
    const QString separator = QStringLiteral("  |  ");
    m_ui->statusBar->showMessage(state + separator + tr("Компания: ") + QString::fromUtf8(m_companyName) + separator +
                                     tr("Записей в кэше: ") + QString::number(unsent),
                                 0);
}

void MainWindow::onServerOnLine()
{
    // A timer that runs keeps its interval and phase; a new on-line spell reads the
    // intervals afresh. A damaged value falls back to the default instead of flooding
    // the server with a zero interval.
    AppSettings *settings = AppSettings::instance();
    if (!m_pingTimer->isActive())
        m_pingTimer->start(settings->intervalSeconds(SettingsKeys::kPingInterval) * 1000);
    if (!m_saveCacheTimer->isActive())
        m_saveCacheTimer->start(settings->intervalSeconds(SettingsKeys::kSaveCacheInterval) * 1000);
}

void MainWindow::onServerOffLine()
{
    m_pingTimer->stop();
    m_saveCacheTimer->stop();
}

void MainWindow::onHttpClientServerInfoReceived()
{
    AppSettings *settings = AppSettings::instance();
    if (settings->value(SettingsKeys::kManuf).toString().isEmpty())
        settings->setValue(SettingsKeys::kManuf, settings->vendorShortName());
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The request waits for its reply in a nested loop: send it from the event loop, so
    // that showing (or restoring) the window never waits for the server. Shows that come
    // while one is queued share it.
    if (!m_serverInfoRequestQueued) {
        m_serverInfoRequestQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_serverInfoRequestQueued = false;
                HttpClient::instance()->requestServerInfo();
            },
            Qt::QueuedConnection);
    }
    event->accept();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (isJobRunning()) {
        Prompt::warning(this, tr("Внимание!"),
                        tr("Идёт печать этикеток.\nДождитесь её окончания или остановите печать, "
                           "затем закройте программу."));
        event->ignore();
        return;
    }
    if (LocalDatabase::instance()->unsentMarkersCount() > 0) {
        const QMessageBox::StandardButton answer = Prompt::question(
            this, tr("Внимание"),
            tr("В кэше есть не зарегистрированные в системе идентификационные марки.\nЕсли приложение закрыть "
               "сейчас, идентификационные марки не будут зарегистрированы\nдо следующего запуска программы "
               "Зорвик-Производитель.\nВы уверены, что хотите выйти?\n"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
