/*
 * Keeps the one installed server link in an atomic pointer, readable from any thread.
 */
#include "store/serverlink.h"

#include <atomic>

namespace
{
std::atomic<ServerLink *> s_link{nullptr};
}

void ServerLink::install(ServerLink *link)
{
    s_link.store(link);
}

ServerLink *ServerLink::installed()
{
    return s_link.load();
}
