// The whole program, started as the operator starts it (the real start-up, main window, store,
// server client and CUPS output), with a test at the keyboard: commands come on standard input,
// one per line, and what the operator would see goes out on standard error as event lines that
// begin with "@". The program's own log stays on standard output.
//
//   zorvik_e2e_driver [--request-timeout MS] [--hold-after N] [--reject-after N]
//
// Commands:
//   print N          fills the print form (first product, "кг", 0.5, N labels) and presses print;
//                    the confirmation is accepted, every question answered "Yes"
//   search           searches today's markers on the history tab
//   report PDF       builds this quarter's report and prints it to the PDF file
//   spoil K          spoils the first K rows of the last search, confirming the question
// Events:
//   @ready                 the main window is up and start-up is done
//   @online / @offline     the server client's on-line state changed
//   @box TITLE<TAB>TEXT    a message box (line breaks as "\n"), answered as above
//   @run-ended             the print run (or the refusal to start one) is over
//   @rows N                the search has ended with N rows in the table
//   @report TEXT           the report as text (line breaks as "\n"); @pdf PATH once printed
//   @spoiled K             the spoil action has returned
//   @submitted N / @held N / @rejected N   see the options below
//   @error TEXT            the driver could not do what it was told
//
// Options, for the fault drills:
//   --request-timeout MS   how long a silent server request may wait (the program's 30 s would
//                          make a hung server cost half a minute per request)
//   --hold-after N         the print thread stops for good right after the N-th label was
//                          submitted to CUPS, before the program learns it was: the state in which
//                          the drill kills the program
//   --reject-after N       the label queue is told to refuse jobs (cupsreject) right after the
//                          N-th label was submitted
//
// The program itself is unchanged: the message boxes, the printer dialog and the raw spooler are
// its own seams, and the window is driven through its widgets.

#include "core/logmessagehandler.h"
#include "app/startup.h"
#include "platform/cupsspooler.h"
#include "platform/singleapplication.h"
#include "platform/terminationsignals.h"
#include "ui/printinfodialog.h"
#include "server/httpclient.h"
#include "testbed/privatecupsd.h"
#include "tests/support/modalscript.h"
#include "tests/support/requirechild.h"
#include "ui/mainwindow.h"
#include "ui/markersmodel.h"
#include "ui/mysplashscreen.h"
#include "ui/printerchooser.h"
#include "ui/prompt.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMutex>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableView>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{

QMutex eventMutex;

void tell(const QString &line)
{
    QMutexLocker locker(&eventMutex);
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Every box is told to the test and answered as an operator who wants the work done would.
class AnsweringPrompt : public Prompt
{
public:
    QMessageBox::StandardButton ask(QWidget *, QMessageBox::Icon, const QString &title, const QString &text,
                                    const QString &informativeText, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton) override
    {
        // The informative text, when there is one, follows the text after a second tab.
        QString box = QStringLiteral("@box %1\t%2").arg(title, oneLine(text));
        if (!informativeText.isEmpty())
            box += QLatin1Char('\t') + oneLine(informativeText);
        tell(box);
        for (const QMessageBox::StandardButton button : {QMessageBox::Yes, QMessageBox::Ok})
            if (buttons & button)
                return button;
        return QMessageBox::NoButton;
    }
};

// The printer dialog of the report: the PDF file the test asked for.
class PdfChooser : public PrinterChooser
{
public:
    QString path;
    std::optional<QString> choose(QPrinter &printer, QWidget *, const QString &,
                                  QAbstractPrintDialog::PrintDialogOptions = {}) override
    {
        if (path.isEmpty()) {
            tell(QStringLiteral("@error a printer dialog nobody expected"));
            return std::nullopt;
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return QStringLiteral("PDF");
    }
};

// The program's CUPS output, with the drills' interventions after a given label.
class DrillSpooler : public RawSpooler
{
public:
    int holdAfter = 0;
    int rejectAfter = 0;

    Result submit(const QString &printerName, const QString &documentName, const QByteArray &data) override
    {
        const Result result = m_cups.submit(printerName, documentName, data);
        if (!result.submitted())
            return result;
        const int count = ++m_submitted;
        tell(QStringLiteral("@submitted %1").arg(count));
        if (count == rejectAfter) {
            // An operator's PATH has no /usr/sbin, where cupsreject is.
            const int code =
                QProcess::execute(PrivateCupsd::clientProgram(QStringLiteral("cupsreject")),
                                  {QStringLiteral("-h"), qEnvironmentVariable("CUPS_SERVER"), printerName});
            tell(code == 0 ? QStringLiteral("@rejected %1").arg(count)
                           : QStringLiteral("@error cupsreject ended with %1").arg(code));
        }
        if (count == holdAfter) {
            tell(QStringLiteral("@held %1").arg(count));
            for (;;)
                QThread::sleep(60);
        }
        return result;
    }

private:
    CupsSpooler m_cups;
    int m_submitted = 0; // print thread only
};

class Driver : public QObject
{
public:
    explicit Driver(StartUp &startUp) : m_startUp(startUp), m_stdin(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_stdin, &QSocketNotifier::activated, this, &Driver::readCommands);
        // Ready once the window is on screen, the splash gone and the event loop runs. The
        // window is shown before the splash finishes, and what the window asks for when shown
        // (the server's information, awaited in a loop of its own) runs while it does.
        auto *readiness = new QTimer(this);
        connect(readiness, &QTimer::timeout, this, [this, readiness] {
            MainWindow *window = m_startUp.mainWindow();
            const bool splashUp = m_startUp.splash() && m_startUp.splash()->isVisible();
            if (window && window->isVisible() && !splashUp && QThread::currentThread()->loopLevel() == 1) {
                readiness->stop();
                HttpClient *client = HttpClient::instance();
                connect(client, &HttpClient::serverOnLine, this, [] { tell(QStringLiteral("@online")); });
                connect(client, &HttpClient::serverOffLine, this, [] { tell(QStringLiteral("@offline")); });
                tell(client->serverOnline ? QStringLiteral("@online") : QStringLiteral("@offline"));
                tell(QStringLiteral("@ready"));
            }
        });
        readiness->start(20);
        PrinterChooser::install(&m_chooser);
    }

private:
    void readCommands()
    {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            m_stdin.setEnabled(false);
            return;
        }
        m_input.append(buffer, int(got));
        int end;
        while ((end = m_input.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_input.left(end)).trimmed();
            m_input.remove(0, end + 1);
            // From the event loop: a command may open modal dialogs of its own.
            QTimer::singleShot(0, this, [this, line] { run(line); });
        }
    }

    template <typename T> T *child(const char *name)
    {
        return RequireChild::orStandIn<T>(m_startUp.mainWindow(), QLatin1String(name), [](const QString &missing) {
            // Nothing the command does next could mean anything: say what is missing and end.
            tell(QStringLiteral("@error ") + missing);
            std::_Exit(70);
        });
    }

    // Calls `done` once `condition` holds, checking from the event loop.
    void whenTrue(std::function<bool()> condition, std::function<void()> done)
    {
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, condition, done] {
            if (!condition())
                return;
            poll->stop();
            poll->deleteLater();
            done();
        });
        poll->start(20);
    }

    void run(const QString &line)
    {
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString argument = line.section(QLatin1Char(' '), 1);
        if (command == QLatin1String("print"))
            print(argument.toInt());
        else if (command == QLatin1String("search"))
            search();
        else if (command == QLatin1String("report"))
            report(argument);
        else if (command == QLatin1String("spoil"))
            spoil(argument.toInt());
        else if (!command.isEmpty())
            tell(QStringLiteral("@error unknown command %1").arg(line));
    }

    void print(int labels)
    {
        MainWindow *window = m_startUp.mainWindow();
        auto *products = child<QComboBox>("comboBoxUnitTypes");
        auto *units = child<QComboBox>("cbUnitMeasureType");
        auto *button = child<QPushButton>("printPushButton");
        if (!products || !units || !button)
            return;
        products->setCurrentIndex(0);
        units->setCurrentIndex(units->findText(QStringLiteral("кг")));
        child<QDoubleSpinBox>("dsbProductQuantity")->setValue(0.5);
        child<QLineEdit>("leLabelQuantity")->setText(QString::number(labels));
        child<QLineEdit>("batchNumberLineEdit")->setText(QStringLiteral("П-7"));
        child<QLineEdit>("qualityPassportLineEdit")->setText(QStringLiteral("55"));
        child<QLineEdit>("qualityPassportBlankLineEdit")->setText(QStringLiteral("A-1"));
        if (!button->isEnabled()) {
            tell(QStringLiteral("@error the print button is disabled"));
            return;
        }
        auto *confirmation = new ModalScript(600000);
        confirmation->onFailure([](const QString &message) { tell(QStringLiteral("@error ") + message); });
        confirmation->then<PrintInfoDialog>([](PrintInfoDialog *dialog) { dialog->accept(); });
        button->click();
        confirmation->deleteLater();
        whenTrue([window] { return !window->isJobRunning(); }, [] { tell(QStringLiteral("@run-ended")); });
    }

    void search()
    {
        auto *period = child<QComboBox>("findComboBox");
        auto *button = child<QPushButton>("markerSearchPushButton");
        auto *view = child<QTableView>("markersTableView");
        if (!period || !button || !view)
            return;
        period->setCurrentIndex(1); // today
        button->click();
        whenTrue([button] { return button->isEnabled(); },
                 [view] { tell(QStringLiteral("@rows %1").arg(view->model()->rowCount())); });
    }

    void report(const QString &pdf)
    {
        auto *build = child<QPushButton>("pbReport");
        auto *print = child<QPushButton>("pbPrint");
        auto *text = child<QTextEdit>("textEdit");
        if (!build || !print || !text)
            return;
        text->clear();
        build->click();
        // The rows come from a pool task after the reply; the report is written once they are in.
        whenTrue([text] { return !text->toPlainText().isEmpty(); },
                 [this, print, text, pdf] {
                     tell(QStringLiteral("@report ") + oneLine(text->toPlainText()));
                     if (!print->isEnabled()) {
                         tell(QStringLiteral("@error the report cannot be printed"));
                         return;
                     }
                     m_chooser.path = pdf;
                     print->click();
                     m_chooser.path.clear();
                     tell(QStringLiteral("@pdf ") + pdf);
                 });
    }

    void spoil(int rows)
    {
        auto *view = child<QTableView>("markersTableView");
        auto *button = child<QPushButton>("spoilPushButton");
        if (!view || !button)
            return;
        view->clearSelection();
        for (int row = 0; row < rows; ++row)
            view->selectionModel()->select(view->model()->index(row, MarkersModel::MarkerIdColumn),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        button->click();
        tell(QStringLiteral("@spoiled %1").arg(rows));
    }

    StartUp &m_startUp;
    QSocketNotifier m_stdin;
    QByteArray m_input;
    PdfChooser m_chooser;
};

int intOption(const QStringList &arguments, const QString &name)
{
    const int at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The program ends with the test that started it, whatever becomes of the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);

    StartUp::prepareProcess();
    SingleApplication application(argc, argv);
    qInstallMessageHandler(logMessageHandler);
    TerminationSignals terminationSignals;

    const QStringList arguments = QCoreApplication::arguments();
    if (const int timeout = intOption(arguments, QStringLiteral("--request-timeout")))
        HttpClient::instance()->requestTimeout = timeout;
    DrillSpooler spooler;
    spooler.holdAfter = intOption(arguments, QStringLiteral("--hold-after"));
    spooler.rejectAfter = intOption(arguments, QStringLiteral("--reject-after"));
    RawSpooler::install(&spooler);
    AnsweringPrompt prompt;
    Prompt::install(&prompt);

    StartUp startUp(application);
    Driver driver(startUp);
    const int code = startUp.run();
    Prompt::install(nullptr);
    RawSpooler::install(nullptr);
    PrinterChooser::install(nullptr);
    return code;
}
