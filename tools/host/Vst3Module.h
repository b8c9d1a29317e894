#pragma once

#include <pluginterfaces/base/ibstream.h>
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

// A state going into or coming out of a plug-in, held in memory.
class Vst3MemoryStream final : public Steinberg::IBStream
{
public:
    Vst3MemoryStream() = default;
    explicit Vst3MemoryStream(std::string bytes) : data(std::move(bytes)) {}

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID interfaceId, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

    std::string data;

private:
    Steinberg::int64 position = 0;
};
