#pragma once

#include <cstdint>

// A controller of the module that a host connects through proxies of its own
// announces itself to its component in a message that carries its address,
// which the framework's component then trusts and calls. The component's
// guard passes on only announcements that a live controller of this module
// made: a forged or stale one would have it call anywhere.
namespace Announcements
{
void remember(std::int64_t address, const void* controller);
void forgetAllOf(const void* controller);
bool wasMade(std::int64_t address);
} // namespace Announcements
