#include "ui/urlopener.h"

#include <QDesktopServices>

#include <atomic>

namespace
{

class DesktopUrlOpener : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

// The opener a test put in place of the default; nullptr means the desktop's.
std::atomic<UrlOpener *> installedOpener{nullptr};

} // namespace

UrlOpener *UrlOpener::instance()
{
    if (UrlOpener *opener = installedOpener.load(std::memory_order_acquire))
        return opener;
    static DesktopUrlOpener desktopOpener;
    return &desktopOpener;
}

void UrlOpener::install(UrlOpener *opener)
{
    installedOpener.store(opener, std::memory_order_release);
}
