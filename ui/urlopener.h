#pragma once

#include <QUrl>

// Hands an address to the desktop, which opens it in the web browser (download links,
// documentation and support pages). The real one asks the desktop through Qt; tests may
// install a recording one.
//
// Threads: GUI thread only, like the desktop services behind it.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    // Asks the desktop to open `url`; false when no handler took it.
    virtual bool openUrl(const QUrl &url) = 0;

    // The opener the program uses: the desktop's unless another was installed.
    static UrlOpener *instance();
    // Installs `opener` (not owned) in place of the default; nullptr restores the default.
    static void install(UrlOpener *opener);
};
