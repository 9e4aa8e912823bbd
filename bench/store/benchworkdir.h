#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

// Points the program's work directory into a folder of the benchmark's own, so that a
// run never touches a real installation: a fresh temporary folder, or the folder given
// with --dir (to measure a particular disk). Call before anything reads the settings.
class BenchWorkDir
{
public:
    BenchWorkDir(int argc, char *argv[])
    {
        QString base;
        for (int i = 1; i + 1 < argc; ++i) {
            if (qstrcmp(argv[i], "--dir") == 0)
                base = QString::fromLocal8Bit(argv[i + 1]);
        }
        if (base.isEmpty()) {
            m_temporary = std::make_unique<QTemporaryDir>();
            base = m_temporary->path();
        } else {
            base = QDir(base).filePath(QStringLiteral("zorvik-bench"));
            QDir(base).removeRecursively();
        }
        m_root = base;
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(QDir(base).filePath(QStringLiteral("xdg"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(base).filePath(QStringLiteral("config"))));
        QDir().mkpath(workPath());
        // The store's start-up debug lines would bury the figures.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type != QtDebugMsg)
                std::fprintf(stderr, "%s\n", qPrintable(message));
        });
    }

    ~BenchWorkDir()
    {
        if (!m_temporary)
            QDir(m_root).removeRecursively();
    }

    QString workPath() const { return QDir(m_root).filePath(QStringLiteral("xdg/Ordel/Zorvik/")); }

    // An identity for this workstation, so the store knows its client id.
    void writeIdentity(const QString &clientId) const
    {
        QFile file(workPath() + QStringLiteral("identity.ini"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(QStringLiteral("[identity]\nclientId=%1\ncompanyName=Bench\nsecret=%2\nrangeFirst=1000000000000\n"
                                  "rangeLast=1000000999999\n")
                       .arg(clientId, QString(64, QLatin1Char('b')))
                       .toUtf8());
    }

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_root;
};
