#pragma once

#include "CommandLine.h"
#include "Render.h"

// The plug-in's settings a command line gives: --preset, then --settings
// files and --set values in order, as RenderSettings holds them.
RenderSettings settingsFrom(const Arguments& arguments);

// The preset settings.preset names, read and checked whole into settings.presetBytes.
void readPreset(RenderSettings& settings);
