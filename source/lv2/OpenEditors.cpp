/*
 * Keeps a module-wide list of open editors, each with the instance it shows and its scale keys,
 * behind one mutex. opened adds an entry, scaleKeysOf and isOpen look one up, forget removes the
 * first match, and closeAllOn removes every entry for an instance before calling close on each.
 */
#include "OpenEditors.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace OpenEditors
{
namespace
{
std::mutex lock;
struct Open
{
    void* editor;
    LV2_Handle instance;
    ScaleKeys keys;
};

std::vector<Open>& editors()
{
    // Made on first call, so it exists before any use whatever the order of static initialisation.
    static std::vector<Open> open;
    return open;
}
} // namespace

void opened(void* editor, LV2_Handle instance, ScaleKeys keys)
{
    const std::lock_guard<std::mutex> hold(lock);
    // Duplicates are not checked: an editor opened twice has two entries, and forget removes only
    // one of them.
    editors().push_back({editor, instance, keys});
}

bool scaleKeysOf(void* editor, ScaleKeys& keys)
{
    const std::lock_guard<std::mutex> hold(lock);
    for (const auto& open : editors())
        if (open.editor == editor)
        {
            keys = open.keys;
            return true;
        }
    return false;
}

bool forget(void* editor)
{
    const std::lock_guard<std::mutex> hold(lock);
    auto& open = editors();
    const auto found =
        std::find_if(open.begin(), open.end(), [editor](const Open& e) { return e.editor == editor; });
    if (found == open.end())
        return false;
    open.erase(found);
    return true;
}

bool isOpen(void* editor)
{
    const std::lock_guard<std::mutex> hold(lock);
    const auto& open = editors();
    return std::any_of(open.begin(), open.end(), [editor](const Open& e) { return e.editor == editor; });
}

void closeAllOn(LV2_Handle instance, void (*close)(void* editor))
{
    std::vector<void*> closing;
    {
        const std::lock_guard<std::mutex> hold(lock);
        auto& open = editors();
        for (auto it = open.begin(); it != open.end();)
            if (it->instance == instance)
            {
                closing.push_back(it->editor);
                it = open.erase(it);
            }
            else
                ++it;
    }
    // close runs after the lock is released, so a close that calls forget or isOpen finds its
    // editor already gone rather than waiting on the mutex this thread holds.
    for (void* editor : closing)
        close(editor);
}
} // namespace OpenEditors
