#pragma once

#include "Vst3Module.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <array>
#include <string>
#include <utility>

// A host's audio engine around a built VST3 bundle, through the plain VST3
// interfaces and nothing else: what it hands the plug-in lives in fixed
// storage, so that nothing of the host allocates while the plug-in processes.

// A parameter's VST3 ID as the framework derives it from the parameter's ID.
Steinberg::Vst::ParamID vst3ParameterId(const char* id);
// The framework's own Bypass parameter.
inline constexpr Steinberg::Vst::ParamID kVst3BypassId = 0x62797073; // 'byps'

// The bundle under test: the build's own, or another named in LUMIVEX_VST3_BUNDLE.
std::string vst3BundleUnderTest(const char* builtBundle);

template <typename Interface> class NotCounted : public Interface
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// One parameter's automation points within a block.
class PointQueue final : public NotCounted<Steinberg::Vst::IParamValueQueue>
{
public:
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return count; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    Steinberg::Vst::ParamID id = 0;
    Steinberg::int32 count = 0;
    std::array<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>, 1024> points{};
};

class BlockChanges final : public NotCounted<Steinberg::Vst::IParameterChanges>
{
public:
    Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;
    // One point, in a queue of its own parameter.
    void add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, Steinberg::Vst::ParamValue value);
    void clear() { used = 0; }

private:
    std::array<PointQueue, 16> queues;
    Steinberg::int32 used = 0;
};

// One instance's component and audio processor, stereo in and out.
class RawHost
{
public:
    explicit RawHost(const Vst3Module& module);
    ~RawHost();
    RawHost(const RawHost&) = delete;
    RawHost& operator=(const RawHost&) = delete;

    bool ready() const { return processor != nullptr; }
    void prepare(double sampleRate, Steinberg::int32 largestBlock);
    void stop();
    Steinberg::tresult process(float** in, float** out, Steinberg::int32 samples, BlockChanges& changes,
                               Steinberg::Vst::ProcessContext& context);

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;

private:
    bool active = false;
};
