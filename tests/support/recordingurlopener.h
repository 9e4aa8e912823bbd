#pragma once

#include "ui/urlopener.h"

#include <QList>
#include <QUrl>

// Stands in for the desktop's browser while it lives: keeps every address it is asked to
// open and answers with the scripted result (success unless told otherwise). Scoped: it
// installs itself on construction and restores the real opener on destruction.
// GUI thread only.
class RecordingUrlOpener : public UrlOpener
{
public:
    RecordingUrlOpener() { UrlOpener::install(this); }
    ~RecordingUrlOpener() override { UrlOpener::install(nullptr); }
    RecordingUrlOpener(const RecordingUrlOpener &) = delete;
    RecordingUrlOpener &operator=(const RecordingUrlOpener &) = delete;

    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return m_succeeds;
    }

    // What the next calls answer: false plays a desktop without a browser.
    void setSucceeds(bool value) { m_succeeds = value; }

    QList<QUrl> opened;

private:
    bool m_succeeds = true;
};
