/*
 * Checks a batch of writes before any happens. Each target is compared with every input by file
 * identity, then asked whether it can take a file, then matched against the targets already seen,
 * so the first clash found is the one reported.
 */
#include "Writes.h"

#include <map>

namespace
{
std::string foldedCase(std::string name)
{
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}
} // namespace

juce::String whyNotWrite(const std::vector<Write>& writes, const std::vector<std::string>& inputs)
{
    // Keyed by folder identity and name, holding the first write that lands there. It is scanned
    // in full rather than looked up, because a case-folded match can only be found by comparing
    // each entry.
    std::map<std::pair<FileIdentity, std::string>, const Write*> landings;
    for (const auto& write : writes)
    {
        const auto& target = write.target;
        // No folder yet: one still to be made, which holds nothing to check.
        const bool madeLater = target.folder == nullptr;
        if (const auto identity = madeLater ? std::nullopt : target.identity())
            for (const auto& input : inputs)
                if (identityOf(input) == identity)
                    return "the output " + target.shown() + " is the input file " + shownPath(input) +
                           "; choose another output";
        if (const auto why = madeLater ? juce::String() : whyNotWritable(target); why.isNotEmpty())
            return why;
        const auto folder = madeLater ? FileIdentity{0, 0} : target.folder->identity();
        for (const auto& [landing, other] : landings)
        {
            const bool sameName = landing.second == target.name;
            // Exact names clash in any folder. Names differing only in case, such as "Out.wav" and
            // "out.wav", clash only in an existing folder that ignores case, and the message then
            // says so.
            if (landing.first == folder &&
                (sameName || (foldedCase(landing.second) == foldedCase(target.name) && !madeLater &&
                              target.folder->ignoresCase())))
                return other->writer + " and " + write.writer + " would both be written to " +
                       other->target.shown() +
                       (sameName ? "" : " (the folder does not tell letter case apart)") +
                       "; nothing was written";
        }
        landings[{folder, target.name}] = &write;
    }
    return {};
}
