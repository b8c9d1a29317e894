#pragma once

#include "BlockHandoff.h"
#include "BlockPoints.h"
#include "HeldValues.h"
#include "ValueSieve.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>

// The host's automation of one block in the guard core's terms: every queue
// of a parameter the plug-in has, its points read no further than the core's
// storage whatever count the queue claims, each value sifted (finite, in
// range, on its parameter's steps). The framework takes one value per
// parameter before each call; so a block goes to it in as few calls as it
// can, each point still heard from its own sample:
// - handed over (BlockHandoff.h), the processor takes the plug-in's points at
//   their frames within one call, the framework is handed the latest value
//   of each parameter a few times a second (HeldValues.h), and only the
//   Bypass switch, the framework's own, cuts the block;
// - where nothing can be handed over, the block goes in pieces that begin
//   where points lie, each with the last value there of every parameter.
// Fixed storage, nothing allocated: one per component, taken up again for
// every block on the audio thread.
class AutomationPieces
{
public:
    AutomationPieces();

    // Takes up a block's automation; what it held of the last block goes.
    void follow(Steinberg::Vst::IParameterChanges* host, Steinberg::int32 numSamples);

    // Main thread, before blocks at a rate, and when a state replaces every value.
    void setSampleRate(double sampleRate) { held.setSampleRate(sampleRate); }
    void forgetHeldValues() { held.forget(); }

    // The block in calls no longer than `longest`: run(start, length,
    // changes) with the changes the framework takes at the call's start,
    // valid during the call; with a handoff, filled for each call.
    template <typename Run> void forEachPiece(Steinberg::int32 longest, BlockHandoff* handoff, Run&& run)
    {
        const auto cuts = [this, handoff](const guard::Point& point)
        { return handoff == nullptr || point.index == bypassRow; };
        points.forEachPiece(static_cast<std::uint32_t>(longest), cuts,
                            [&](std::uint32_t start, std::uint32_t length, std::size_t first, std::size_t end)
                            {
                                collect(start, length, first, end, handoff);
                                run(static_cast<Steinberg::int32>(start),
                                    static_cast<Steinberg::int32>(length),
                                    static_cast<Steinberg::Vst::IParameterChanges*>(&piece));
                            });
    }

private:
    // Far more parameters than the plug-in has; a host that claims more
    // queues is read no further.
    static constexpr Steinberg::int32 kMostQueues = 64;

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

        std::array<OnePoint, guard::kMostParameters> queues;
        Steinberg::int32 used = 0;
    };

    // A call's changes from the points [first, end): the last value of each
    // parameter; with a handoff, the points themselves, and the framework
    // only the Bypass and the held values due, which the engine has heard
    // by the call's end.
    void collect(std::uint32_t start, std::uint32_t length, std::size_t first, std::size_t end,
                 BlockHandoff* handoff);
    void setInPiece(Steinberg::Vst::ParamID id, double value);

    guard::ValueSieve sieve;
    std::uint32_t bypassRow = 0;
    guard::BlockPoints points;
    guard::HeldValues held;
    PieceChanges piece;
    std::array<HandedPoint, guard::BlockPoints::kCapacity> handed{};
};
