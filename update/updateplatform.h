#pragma once

#include <QObject>
#include <QString>

// Which feed enclosures are meant for this program: the feed names the build of the program
// an enclosure is for in its platform attribute.
// Static operations only; nothing instantiates it. Any thread.
class UpdatePlatform : public QObject
{
    Q_OBJECT

public:
    // True when `platform` names this program's build, ignoring case and blanks around it.
    static bool isCurrentPlatform(const QString &platform);

private:
    UpdatePlatform() = delete;
};
