#include "update/updateconfirmdialog.h"

#include "ui_updateconfirmdialog.h"

#include "ui/urlopener.h"
#include "update/availableupdate.h"
#include "update/updatechecker.h"

#include <QCloseEvent>
#include <QUrl>

UpdateConfirmDialog::UpdateConfirmDialog(QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::UpdateConfirmDialog>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);

    m_ui->downloadThisUpdateLabel->setText(m_ui->downloadThisUpdateLabel->text().arg(tr("Зорвик")));

    UpdateChecker *checker = UpdateChecker::instance();
    connect(m_ui->confirmButtonBox, &QDialogButtonBox::accepted, checker, &UpdateChecker::UpdateInstallationConfirmed);
    connect(m_ui->confirmButtonBox, &QDialogButtonBox::rejected, checker,
            &UpdateChecker::UpdateInstallationNotConfirmed);
    // A click on the link itself opens it the same way as OK does, through the URL opener.
    connect(m_ui->updateFileLinkLabel, &QLabel::linkActivated, this,
            [](const QString &link) { UrlOpener::instance()->openUrl(QUrl(link)); });
}

UpdateConfirmDialog::~UpdateConfirmDialog() = default;

bool UpdateConfirmDialog::showProposedUpdate()
{
    const AvailableUpdate *update = UpdateChecker::instance()->proposedUpdate();
    if (!update)
        return false;

    // The address comes from the feed: the link target is its encoded form and the shown
    // text is escaped, so nothing in it can end the attribute or add markup.
    const QUrl url = update->getEnclosureUrl();
    const QString target = QString::fromLatin1(url.toEncoded()).toHtmlEscaped();
    const QString shown = url.toDisplayString().toHtmlEscaped();
    m_ui->updateFileLinkLabel->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(target, shown));
    return true;
}

void UpdateConfirmDialog::closeEvent(QCloseEvent *event)
{
    UpdateChecker::instance()->onConfirmDialogClosed();
    event->accept();
}
