/*
 * Finds the lowest slot from 0 to 15 whose abstract Unix socket name, built from the plug-in's
 * name, the user's ID and the slot number, can still be bound; the open socket keeps that name
 * taken until the destructor closes it.
 */
#include "WindowSlot.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr int kSlots = 16;
}

WindowSlot::WindowSlot()
{
    for (slot = 0; slot < kSlots; ++slot)
    {
        socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0)
            return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name starts with a zero byte.
        const int length =
            std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, JucePlugin_Name "-window-%u-%d",
                          static_cast<unsigned>(getuid()), slot);
        // The length counts the family field, the leading zero byte and the name's characters with
        // no terminator, since an abstract name is matched by exactly this length.
        const auto size =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), size) == 0)
            return;
        ::close(socket);
        socket = -1;
    }
    // Every bind failed: the loop left slot at 16, so the last slot is reported, with no socket
    // held.
    slot = kSlots - 1;
}

WindowSlot::~WindowSlot()
{
    if (socket >= 0)
        ::close(socket);
}
