/*
 * Fills the about dialog with the program version and a link to the support site, and builds the
 * documentation address from the web server host and the program version; the static members need
 * no dialog.
 */
#include "ui/aboutdlg.h"
#include "ui_aboutdlg.h"

#include "core/programversion.h"
#include "ui/urlopener.h"

#include <QCoreApplication>
#include <QUrl>

AboutDlg::AboutDlg(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), m_ui(std::make_unique<Ui::AboutDlg>())
{
    m_ui->setupUi(this);
    // QDialog adds the context-help button to the title bar by default; clearing the flag removes
    // it.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The link goes through the program's opener rather than the label's own.
    connect(m_ui->labelSite, &QLabel::linkActivated, this,
            [](const QString &link) { UrlOpener::instance()->openUrl(QUrl(link)); });
    setVersion(programVersion());
    setSite(siteHost());
}

AboutDlg::~AboutDlg() = default;

void AboutDlg::setVersion(const QString &version)
{
    m_ui->labelVersion->setText(tr("Версия программы: ") + version);
}

void AboutDlg::setSite(const QString &host)
{
    // Escaped because the host goes twice into rich text, once in the href and once as the visible
    // text; a quote or ampersand would otherwise break the markup.
    const QString escaped = host.toHtmlEscaped();
    m_ui->labelSite->setText(tr("Сайт поддержки: ") + QStringLiteral("<a href='https://%1/'>%1</a>").arg(escaped));
}

QString AboutDlg::siteHost()
{
    return QStringLiteral("www.ordel.ru");
}

QString AboutDlg::webServerHost()
{
    return QStringLiteral("www.ordel.ru");
}

QUrl AboutDlg::documentationUrl()
{
    // The version is joined in as plain text, so the address changes with every version.
    return QUrl(QStringLiteral("https://") + webServerHost() +
                QStringLiteral("/software/getdoc.php?platform=windows&version=") + programVersion());
}

void AboutDlg::openDocumentation()
{
    UrlOpener::instance()->openUrl(documentationUrl());
}
