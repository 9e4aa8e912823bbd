#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class AboutDlg;
}

// "О программе": the program's name, its version and a link to the help site. The link
// opens through the program's URL opener. GUI thread only.
class AboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDlg(QWidget *parent = nullptr);
    ~AboutDlg() override;

    void setVersion(const QString &version);
    void setSite(const QString &host);

    // The maker's help site and the web server of the documentation page.
    static QString siteHost();
    static QString webServerHost();
    // The documentation page of this version on the maker's web server.
    static QUrl documentationUrl();
    // Opens the documentation page in the desktop's browser; a failure is not reported.
    static void openDocumentation();

private:
    const std::unique_ptr<Ui::AboutDlg> m_ui;
};
