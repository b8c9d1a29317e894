/*
 * Opens the --out-dir folder when constructed, refusing an empty path or any open failure except a
 * missing folder. A missing folder is made later by make(), one name at a time, each relative to
 * the descriptor of the folder before it. Each folder made is recorded with its parent's handle.
 * The destructor walks those records newest first, so the deepest goes before its parent and a
 * chain of made but unused folders can all go.
 */
#include "OutputFolder.h"

#include "CommandLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OutputFolder::OutputFolder(const std::string& path) : typed(path)
{
    if (typed.empty())
        throw UsageError{
            "--out-dir is given an empty name (an unset variable?); name a folder, . for this one"};
    int why = 0;
    opened = Folder::open(typed, why);
    // A missing folder is left for make(); opened stays null, which is how folder() reports it
    // absent.
    if (opened == nullptr && why != ENOENT)
        throw Refusal{"cannot create the output folder " + shownPath(typed) + ": " +
                      juce::String(std::strerror(why))};
}

OutputFolder::~OutputFolder()
{
    // Only what is empty goes: the system refuses to remove anything else.
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        ::unlinkat(folder->parent->descriptor(), folder->name.c_str(), AT_REMOVEDIR);
}

std::string OutputFolder::pathOf(const std::string& name) const
{
    // The constructor refuses an empty path, so back() is defined; "out" and "out/" with "a.wav"
    // both give "out/a.wav".
    return typed + (typed.back() == '/' ? "" : "/") + name;
}

void OutputFolder::make()
{
    if (opened != nullptr)
        return;
    // Name by name, as the system walks the path: ".." after a link is the link target's parent.
    int why = 0;
    auto at = Folder::open(typed.front() == '/' ? "/" : ".", why);
    size_t from = typed.front() == '/' ? 1 : 0;
    // Running until from passes the end reads the last name: for "a/b" the names are "a" then "b".
    // Empty names from "//" or a trailing slash are skipped.
    while (at != nullptr && from <= typed.size())
    {
        const auto slash = std::min(typed.find('/', from), typed.size());
        const auto name = typed.substr(from, slash - from);
        from = slash + 1;
        if (name.empty())
            continue;
        auto next = at->child(name, why);
        // When mkdirat fails, the else branch keeps its errno as the reason shown.
        if (next == nullptr && why == ENOENT && ::mkdirat(at->descriptor(), name.c_str(), 0777) == 0)
        {
            // The parent's shared handle is kept so the destructor can remove the name relative to
            // it.
            made.push_back({at, name, std::make_unique<Undoable>(at->descriptor(), name, true)});
            next = at->child(name, why);
        }
        else if (next == nullptr && why == ENOENT)
            why = errno;
        at = std::move(next);
    }
    if (at == nullptr)
        throw Refusal{"cannot create the output folder " + shownPath(typed) + ": " +
                      juce::String(std::strerror(why))};
    opened = std::move(at);
}
