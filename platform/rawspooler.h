#pragma once

#include <QByteArray>
#include <QString>

// Raw output to a label printer queue: one spooler job per document, bytes unchanged.
// The real one talks to CUPS; tests may install a recording one.
class RawSpooler
{
public:
    enum class Outcome {
        NotSubmitted,        // nothing reached the printer: no label exists
        Submitted,           // the whole document was accepted by the spooler
        SentButFinishFailed, // every byte went out but closing the job failed: the label may exist
    };

    struct Result {
        Outcome outcome = Outcome::NotSubmitted;
        QString error; // empty on success
        bool submitted() const { return outcome == Outcome::Submitted; }
        bool mayExist() const { return outcome != Outcome::NotSubmitted; }
    };

    virtual ~RawSpooler() = default;

    // Sends `data` as one raw job named `documentName` to the queue `printerName`.
    // An empty or unknown printer name fails; there is no fall-back to a default printer.
    virtual Result submit(const QString &printerName, const QString &documentName, const QByteArray &data) = 0;

    // The spooler the program uses: the CUPS one unless another was installed.
    static RawSpooler *instance();
    // Installs `spooler` (not owned) in place of the default; nullptr restores the default.
    static void install(RawSpooler *spooler);
};
