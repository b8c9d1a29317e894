#pragma once

#include "Paths.h"

#include <string>
#include <vector>

// A file a command writes, and what writes it, for messages.
struct Write
{
    OutputTarget target;
    juce::String writer;
};

// Why the writes cannot go ahead: a target that cannot take a file, that is
// one of the inputs under any name, or that another write also lands on
// (names that differ only in case, where the folder does not tell case
// apart). Empty when they can; checked before anything is written. A target
// without a folder lands in one still to be made.
juce::String whyNotWrite(const std::vector<Write>& writes, const std::vector<std::string>& inputs);
