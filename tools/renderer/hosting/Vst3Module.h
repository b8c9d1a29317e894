#pragma once

#include "Vst3MemoryStream.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <string>

// A VST3 module opened the way a host opens it, with no framework in between.
// The module stays loaded for the life of the process: a JUCE module keeps
// threads that outlive its factory.
class Vst3Module
{
public:
    explicit Vst3Module(const std::string& bundlePath);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // Null, with error() saying why, when the module did not load.
    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    const std::string& error() const { return whyNot; }

    // The ID of the first class in a category such as "Audio Module Class".
    bool findClass(const char* category, Steinberg::TUID classId) const;

private:
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    bool (*moduleExit)() = nullptr;
    std::string whyNot;
};

// The shared object inside a Linux bundle: Contents/<machine>-linux/<name>.so.
std::string vst3ModuleBinary(const std::string& bundlePath);
