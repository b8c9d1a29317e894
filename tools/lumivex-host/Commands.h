#pragma once

#include <string>
#include <vector>

// The commands, each given the words after its name; each returns the exit status.
int renderCommand(const std::vector<std::string>& words);
int savePresetCommand(const std::vector<std::string>& words);
int presetCommand(const std::vector<std::string>& words);
int infoCommand(const std::vector<std::string>& words);
int demoSignalCommand(const std::vector<std::string>& words);
