#include "platform/rawspooler.h"

#include "platform/cupsspooler.h"

#include <atomic>

namespace
{

// The spooler a test (or a later platform layer) put in place of the default; nullptr means CUPS.
std::atomic<RawSpooler *> installedSpooler{nullptr};

} // namespace

RawSpooler *RawSpooler::instance()
{
    if (RawSpooler *spooler = installedSpooler.load(std::memory_order_acquire))
        return spooler;
    static CupsSpooler cupsSpooler; // thread-safe initialisation, lives for the whole process
    return &cupsSpooler;
}

void RawSpooler::install(RawSpooler *spooler)
{
    installedSpooler.store(spooler, std::memory_order_release);
}
