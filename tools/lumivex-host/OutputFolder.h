#pragma once

#include "Interruption.h"
#include "Paths.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Where --out-dir puts its files: the folder, opened once. Where it is
// missing it is made, with any missing folders above it as mkdir -p makes
// them, only once every check has passed, and what was made is removed
// again if nothing was written into it.
class OutputFolder
{
public:
    // Refuses an empty path and one that cannot be a folder.
    explicit OutputFolder(const std::string& typed);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Null until the folder exists.
    const std::shared_ptr<Folder>& folder() const { return opened; }
    const std::string& path() const { return typed; }
    // The path of a file in it, as the user would write it.
    std::string pathOf(const std::string& name) const;
    void make();

private:
    std::string typed;
    std::shared_ptr<Folder> opened;
    struct Made
    {
        std::shared_ptr<Folder> parent;
        std::string name;
        std::unique_ptr<Undoable> undoable; // removed, while empty, by a signal that ends the program at once
    };
    std::vector<Made> made;
};
