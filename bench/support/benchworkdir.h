#pragma once

#include "core/identityfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

// Points the program's folders (work directory, configuration, HOME, TMPDIR) into a folder of
// the benchmark's own, so that a run never touches a real installation: a fresh temporary
// folder, or the folder given with --dir (to measure a particular disk). Construct it first
// in main(), before anything reads the settings.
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
        const QDir root(base);
        for (const char *sub : {"xdg", "config", "home", "tmp"})
            root.mkpath(QLatin1String(sub));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath(QStringLiteral("xdg"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
        qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
        qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
        QDir().mkpath(workPath());
        // Debug lines would bury the figures.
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

    BenchWorkDir(const BenchWorkDir &) = delete;
    BenchWorkDir &operator=(const BenchWorkDir &) = delete;

    QString workPath() const { return QDir(m_root).filePath(QStringLiteral("xdg/Ordel/Zorvik/")); }

    // An identity for this workstation with numbers from 1000000000000 to 1000000000000 + lastOffset,
    // and its numbering state, so the store knows its client id and labels can be numbered.
    bool writeIdentity(const QString &clientId, qint64 lastOffset = 999999) const
    {
        QFile file(workPath() + QStringLiteral("identity.ini"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(QStringLiteral("[identity]\nclientId=%1\ncompanyName=\"ООО Ромашка\"\nsecret=%2\n"
                                  "rangeFirst=1000000000000\nrangeLast=%3\n")
                       .arg(clientId, QString(64, QLatin1Char('a')), QString::number(1000000000000LL + lastOffset))
                       .toUtf8());
        file.close();
        QString error;
        if (!IdentityFile::writeInitialState(workPath(), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_root;
};
