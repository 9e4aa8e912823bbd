#pragma once

#include <QObject>
#include <QString>

// Which feed enclosures are meant for this program: the feed names the build of the program
// an enclosure is for in its platform attribute, by the name of the operating system's macro
// ("Q_OS_WIN32" for the Windows build, "Q_OS_LINUX" for the Linux one).
// Static operations only; nothing instantiates it. Any thread.
class UpdatePlatform : public QObject
{
    Q_OBJECT

public:
    // The name this build is published under; empty on a system no build is published for.
    static QString currentPlatform();

    // True when `platform` names this program's build, ignoring case and blanks around it.
    static bool isCurrentPlatform(const QString &platform);

private:
    UpdatePlatform() = delete;
};
