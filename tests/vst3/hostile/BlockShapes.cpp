// The blocks a host hands over: buses and arrangements, buffers that do not match them, blocks longer than
// announced.

#include "HostileVst3Host.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

// Returns the named checks on how the plug-in copes with bus and block shapes. Each row's function
// takes the loaded module and builds its own instances. It returns Finding{} when the plug-in
// behaves, or a text describing what it did.
std::vector<Row> blockShapesRows()
{
    return {
        {"BusesLeftAtTheirDefaultActivation",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             BusInfo info{};
             plugin.component->getBusInfo(kAudio, kOutput, 0, info);
             // Only a bus that reports itself active by default is checked; otherwise the row
             // returns Finding{}.
             if ((info.flags & BusInfo::kDefaultActive) == 0)
                 return Finding{};
             plugin.start(512, false);
             Block block(512);
             const auto result = plugin.processor->process(block.data);
             // A refusal passes; only a processed block is judged, by heardRight.
             if (result != kResultOk)
                 return Finding{};
             return block.heardRight();
         }},
        {"BusArrangementsThePlugInCannotTake",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // Three channels on one bus, offered as an arrangement the plug-in must not take.
             SpeakerArrangement three = SpeakerArr::k30Cine;
             const struct
             {
                 const char* what;
                 int32 buses;
                 SpeakerArrangement* arrangement;
             } cases[]{{"no buses", 0, nullptr}, {"three channels a bus", 1, &three}};
             for (const auto& c : cases)
             {
                 // In the no-buses case both arrangements are 0 and both counts are 0.
                 SpeakerArrangement inputs = c.arrangement != nullptr ? *c.arrangement : 0, outputs = inputs;
                 const auto result =
                     plugin.processor->setBusArrangements(&inputs, c.buses, &outputs, c.buses);
                 SpeakerArrangement now = 0;
                 plugin.processor->getBusArrangement(kOutput, 0, now);
                 // Accepting is a finding only if nothing took effect: there were no buses at all,
                 // or the output bus is not now in the requested arrangement.
                 if (result == kResultOk && (c.buses == 0 || now != *c.arrangement))
                     return std::string("setBusArrangements with ") + c.what +
                            " answered kResultOk, and the output bus is still " + std::to_string(now);
             }
             // After those refusals, mono on one input and one output must be accepted and read
             // back from the output bus.
             SpeakerArrangement mono = SpeakerArr::kMono, monoOut = SpeakerArr::kMono, now = 0;
             if (plugin.processor->setBusArrangements(&mono, 1, &monoOut, 1) != kResultOk)
                 return Finding{"mono on both buses was refused"};
             plugin.processor->getBusArrangement(kOutput, 0, now);
             return now == SpeakerArr::kMono ? Finding{} : Finding{"mono was accepted but not applied"};
         }},
        {"BlocksThatDoNotMatchThePorts",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start();
             Block block(256);
             // Two copies of the block's input bus, so a block can claim more input buses than the
             // plug-in has while pointing at real buffers.
             std::vector<AudioBusBuffers> twoBuses(2, block.inputs);
             const std::pair<const char*, std::function<void(ProcessData&)>> mistakes[]{
                 {"fewer channels than arranged", [&](ProcessData& d) { d.outputs->numChannels = 1; }},
                 {"no channel buffers", [&](ProcessData& d) { d.outputs->channelBuffers32 = nullptr; }},
                 {"a negative channel count", [&](ProcessData& d) { d.inputs->numChannels = -3; }},
                 {"a negative sample count", [&](ProcessData& d) { d.numSamples = -256; }},
                 {"more buses than the plug-in has",
                  [&](ProcessData& d)
                  {
                      d.numInputs = 2;
                      d.inputs = twoBuses.data();
                  }},
                 {"a null channel among the buffers",
                  [&](ProcessData& d) { d.outputs->channelBuffers32[1] = nullptr; }},
                 {"a sample size other than set up",
                  [&](ProcessData& d) { d.symbolicSampleSize = kSample64; }},
             };
             // Each mistake spoils a fresh block, so nothing carries over; the first mistake
             // answered with kResultOk ends the row with that finding.
             for (const auto& [what, spoil] : mistakes)
             {
                 Block fresh(256);
                 spoil(fresh.data);
                 if (const auto result = plugin.processor->process(fresh.data); result == kResultOk)
                     return std::string("a block with ") + what + " answered kResultOk";
             }
             return Finding{};
         }},
        {"BlocksThatDoNotMatchThePorts",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // Started for 128 samples while the blocks below carry 1024, so each mistake comes in
             // a block longer than announced.
             plugin.start(128);
             const std::pair<const char*, std::function<void(ProcessData&)>> mistakes[]{
                 {"a 64-bit sample size on 32-bit buffers",
                  [&](ProcessData& d) { d.symbolicSampleSize = kSample64; }},
                 {"a negative channel count", [&](ProcessData& d) { d.outputs->numChannels = -1; }},
             };
             for (const auto& [what, spoil] : mistakes)
             {
                 Block block(1024);
                 spoil(block.data);
                 if (plugin.processor->process(block.data) == kResultOk)
                     return std::string("a long block with ") + what + " answered kResultOk";
             }
             return Finding{};
         }},
        {"ManyChannelsInALongBlock",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // The forty low bits are set, giving forty channels on each bus. The result of the
             // request is not checked; setup and activation follow by hand, with active set to
             // match.
             SpeakerArrangement forty = (SpeakerArrangement{1} << 40) - 1, fortyOut = forty;
             plugin.processor->setBusArrangements(&forty, 1, &fortyOut, 1);
             plugin.setup(128);
             plugin.component->setActive(true);
             plugin.active = true;
             // Forty channels a bus and 1024 samples, past the 128 set up.
             Block block(1024, 40);
             if (plugin.processor->process(block.data) != kResultOk)
                 return Finding{};
             return block.heardRight();
         }},
        {"ABlockLongerThanAnnouncedSoundsAsAnnouncedOnes",
         [](const Vst3Module& module)
         {
             // The same signal and the same automation at its start (a square at
             // full depth, the right lane half a cycle on), once as one block of
             // 1024 samples into an instance that announced 128, once as eight
             // blocks of 128.
             std::vector<float> noise(1024);
             // Fixed seed, so both runs see the same signal. Each sample lies in [0.375, 0.625): a
             // draw of 500 gives 0.5.
             std::mt19937 random(9);
             for (auto& sample : noise)
                 sample = 0.375f + static_cast<float>(random() % 1000) / 4000.0f;
             // Plays the whole signal through a fresh instance started for 128, in blocks of
             // blockLength, and returns the right lane. Only the first block carries the depth,
             // shape and phase points.
             const auto heard = [&](int32 blockLength)
             {
                 Instance plugin(module);
                 plugin.start(128);
                 std::vector<float> out;
                 for (int32 start = 0; start < 1024; start += blockLength)
                 {
                     Block block(blockLength);
                     for (auto& channel : block.in)
                         std::copy(noise.begin() + start, noise.begin() + start + blockLength,
                                   channel.begin());
                     BlockChanges changes;
                     if (start == 0)
                     {
                         int32 index = 0;
                         changes.addParameterData(kDepth, index)->addPoint(0, 1.0, index);
                         changes.addParameterData(vst3ParameterId(ParameterIDs::shape), index)
                             ->addPoint(0, 0.0, index);
                         changes.addParameterData(vst3ParameterId(ParameterIDs::phase), index)
                             ->addPoint(0, 0.5, index);
                         block.data.inputParameterChanges = &changes;
                     }
                     plugin.processor->process(block.data);
                     out.insert(out.end(), block.out[1].begin(), block.out[1].begin() + blockLength);
                 }
                 return out;
             };
             // Both runs use the same setup and differ only in block length: one block of 1024
             // against eight of 128.
             const auto whole = heard(1024), pieces = heard(128);
             // Tolerance is 1e-6 per sample; the first sample beyond it is reported with both
             // values.
             for (size_t i = 0; i < whole.size(); ++i)
                 if (std::abs(whole[i] - pieces[i]) > 1e-6f)
                     return "sample " + std::to_string(i) + " differs: " + std::to_string(whole[i]) +
                            " against " + std::to_string(pieces[i]);
             // The right lane started in the square's low half and fell toward
             // silence: the automation arrived (without it, its gain stays above 0.6).
             const float lastGain = whole.back() / noise.back();
             return lastGain < 0.5f ? Finding{}
                                    : "the automation did not arrive: gain " + std::to_string(lastGain);
         }},
        {"ABlockLongerThanAnnouncedSoundsAsAnnouncedOnes",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // Started for 64, then set up again for 4096 at 48 kHz with 64-bit samples. The
             // 2048-sample block is past the first announcement but within the second.
             plugin.start(64);
             plugin.setup(4096, 48000.0, kSample64);
             Block block(2048);
             // Unlike the rows above, refusing this block is itself a finding.
             if (plugin.processor->process(block.data) != kResultOk)
                 return Finding{"the long block was refused"};
             return block.heardRight();
         }},
    };
}
