/*
 * Keeps, under one mutex, a process-wide multimap from each announced address to the controller
 * that announced it; an address counts as made while any entry for it remains, and forgetAllOf
 * drops every entry of one controller.
 */
#include "Announcements.h"

#include <map>
#include <mutex>

namespace
{
std::mutex guard;

std::multimap<std::int64_t, const void*>& made()
{
    static std::multimap<std::int64_t, const void*> announcements;
    return announcements;
}
} // namespace

namespace Announcements
{
void remember(std::int64_t address, const void* controller)
{
    const std::lock_guard<std::mutex> lock(guard);
    made().emplace(address, controller);
}

void forgetAllOf(const void* controller)
{
    const std::lock_guard<std::mutex> lock(guard);
    // erase hands back the following entry, so every match is removed in one pass.
    for (auto it = made().begin(); it != made().end();)
        it = it->second == controller ? made().erase(it) : std::next(it);
}

bool wasMade(std::int64_t address)
{
    const std::lock_guard<std::mutex> lock(guard);
    return made().count(address) > 0;
}
} // namespace Announcements
