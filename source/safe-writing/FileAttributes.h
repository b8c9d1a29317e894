#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

// What a replaced file keeps besides its bytes, as cp --preserve and sox
// keep it: owner, group, permissions, its access ACL and its user.*
// extended attributes. Nothing that grants more than the file had travels:
// no set-user or set-group ID, no file capabilities, no attribute of the
// security or trusted namespaces, and no ACL the new file inherited from its
// folder where the old one had none.
struct KeptMetadata
{
    struct stat info
    {
    };
    std::optional<std::string> accessAcl; // system.posix_acl_access, as the kernel stores it
    std::vector<std::pair<std::string, std::string>> userAttributes;
};

// The metadata of what stands at a name in an open folder, a symbolic link
// not followed; nullopt, with the reason, where it cannot be read, and
// without one where nothing stands there.
std::optional<KeptMetadata> metadataAt(int folder, const std::string& name, juce::String& error);

// Gives a file the metadata it replaces; the reason where it cannot.
juce::String giveMetadata(int fd, const KeptMetadata& kept);

// Marks that stop a file or folder from being replaced or renamed into:
// chattr's +i and +a. Empty where none is set or they cannot be read.
juce::String lockOf(int fd);
juce::String lockAt(int folder, const std::string& name);
