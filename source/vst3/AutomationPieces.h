#pragma once

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>

// The host's automation of one block as pieces of that block: a piece begins
// at every sample where a point lies and carries, for each parameter whose
// points it reached, the last value reached, as one point at its start. The
// framework applies one value per parameter before it processes, so a block
// processed piece by piece hears each point from its own sample on.
// Offsets before the block count as its first sample and offsets past it as
// its last, so no point is lost. Fixed storage, nothing allocated: one per
// component, taken up again for every block on the audio thread.
class AutomationPieces
{
public:
    // Takes up a block's automation; what it held of the last block goes.
    void follow(Steinberg::Vst::IParameterChanges* host, Steinberg::int32 numSamples);

    // Whether the host's queues fit the fixed storage; when not, the block
    // goes to the framework with its automation as the host gave it.
    bool followed() const { return followedAll; }
    // Whether a point lies after the block's first sample.
    bool splitsTheBlock() const;

    // The changes that take effect at sample `at`, in increasing order of
    // `at`; valid until the next call.
    Steinberg::Vst::IParameterChanges* changesAt(Steinberg::int32 at);
    // The sample after the last `at` where the next point lies, or the block's end.
    Steinberg::int32 nextPoint() const;

private:
    static constexpr int kMostQueues = 64;

    class OnePoint final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                               Steinberg::Vst::ParamValue& point) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, Steinberg::Vst::ParamValue,
                                               Steinberg::int32&) override;

        Steinberg::Vst::ParamID id = 0;
        Steinberg::Vst::ParamValue value = 0.0;
    };

    class PieceChanges final : public Steinberg::Vst::IParameterChanges
    {
    public:
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
        Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }
        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
        Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID&,
                                                                      Steinberg::int32&) override;

        std::array<OnePoint, kMostQueues> queues;
        Steinberg::int32 used = 0;
    };

    // One host queue and the first of its points not yet taken.
    struct Cursor
    {
        Steinberg::Vst::IParamValueQueue* queue = nullptr;
        Steinberg::int32 next = 0, count = 0, nextOffset = 0;
    };

    Steinberg::int32 offsetOf(Steinberg::Vst::IParamValueQueue& queue, Steinberg::int32 index) const;

    std::array<Cursor, kMostQueues> cursors;
    int queueCount = 0;
    Steinberg::int32 length = 0;
    bool followedAll = true;
    PieceChanges piece;
};
