// What a host sets up and sends with a block: arrangements, buses, block and sample sizes, channel
// buffers, contexts, tempos and automation no host should send.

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

// Each row pairs a name with a check that builds its own Instance from the module. The check
// returns an empty Finding when the plug-in behaved, or text saying what it did. Refusing a bad
// request is a pass, while an accepted block must also sound right by block.heardRight().
std::vector<Row> blockShapesRows()
{
    return {
        {"BusesLeftAtTheirDefaultActivation",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // Rows where the output bus does not claim default activation have nothing to check
             // and pass.
             BusInfo info{};
             plugin.component->getBusInfo(kAudio, kOutput, 0, info);
             if ((info.flags & BusInfo::kDefaultActive) == 0)
                 return Finding{};
             // Started with false as its second argument; a refused block passes, and an accepted
             // one is judged by its sound.
             plugin.start(512, false);
             Block block(512);
             const auto result = plugin.processor->process(block.data);
             if (result != kResultOk)
                 return Finding{};
             return block.heardRight();
         }},
        {"BusArrangementsThePlugInCannotTake",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             SpeakerArrangement three = SpeakerArr::k30Cine;
             // Each case is acceptable when refused, or when accepted and really applied to the
             // output bus.
             const struct
             {
                 const char* what;
                 int32 buses;
                 SpeakerArrangement* arrangement;
             } cases[]{{"no buses", 0, nullptr}, {"three channels a bus", 1, &three}};
             for (const auto& c : cases)
             {
                 // For the no-buses case the arrays hold a zero and are passed with a count of 0.
                 SpeakerArrangement inputs = c.arrangement != nullptr ? *c.arrangement : 0, outputs = inputs;
                 const auto result =
                     plugin.processor->setBusArrangements(&inputs, c.buses, &outputs, c.buses);
                 SpeakerArrangement now = 0;
                 plugin.processor->getBusArrangement(kOutput, 0, now);
                 // The c.buses == 0 test comes first, so the null arrangement of the no-buses case
                 // is never dereferenced; any kResultOk with no buses is a finding.
                 if (result == kResultOk && (c.buses == 0 || now != *c.arrangement))
                     return std::string("setBusArrangements with ") + c.what +
                            " answered kResultOk, and the output bus is still " + std::to_string(now);
             }
             // After those, a plain mono request must still be accepted and show up as the output
             // bus's arrangement.
             SpeakerArrangement mono = SpeakerArr::kMono, monoOut = SpeakerArr::kMono, now = 0;
             if (plugin.processor->setBusArrangements(&mono, 1, &monoOut, 1) != kResultOk)
                 return Finding{"mono on both buses was refused"};
             plugin.processor->getBusArrangement(kOutput, 0, now);
             return now == SpeakerArr::kMono ? Finding{} : Finding{"mono was accepted but not applied"};
         }},
        {"BlocksThatDoNotMatchTheArrangement",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start();
             Block block(256);
             // Copies of the first block's input bus, giving a two-bus array for the
             // too-many-buses case; it is declared outside the table because that case's lambda
             // captures it by reference.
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
             // Every mistake is applied to a fresh 256-sample block, so each is tried alone; the
             // first one answered kResultOk ends the row.
             for (const auto& [what, spoil] : mistakes)
             {
                 Block fresh(256);
                 spoil(fresh.data);
                 if (const auto result = plugin.processor->process(fresh.data); result == kResultOk)
                     return std::string("a block with ") + what + " answered kResultOk";
             }
             return Finding{};
         }},
        {"LongBlocksThatDoNotMatchTheArrangement",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // Announces 128 samples and sends 1024, so each mistake comes with a block eight
             // times the announced length.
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
             // The low 40 bits are set, giving 40 speakers on each bus; whether setBusArrangements
             // accepts this is not checked.
             SpeakerArrangement forty = (SpeakerArrangement{1} << 40) - 1, fortyOut = forty;
             plugin.processor->setBusArrangements(&forty, 1, &fortyOut, 1);
             // Set up and activated by hand rather than through start(), with plugin.active set to
             // match.
             plugin.setup(128);
             plugin.component->setActive(true);
             plugin.active = true;
             // 1024 samples on 40 channels, beyond the announced 128; a refusal passes, and an
             // accepted block must sound right.
             Block block(1024, 40);
             if (plugin.processor->process(block.data) != kResultOk)
                 return Finding{};
             return block.heardRight();
         }},
        {"ABlockLongerThanAnnouncedSoundsLikeAnnouncedOnes",
         [](const Vst3Module& module)
         {
             // The same signal and the same automation at its start (a square at
             // full depth, the right lane half a cycle on), once as one block of
             // 1024 samples into an instance that announced 128, once as eight
             // blocks of 128.
             std::vector<float> noise(1024);
             // Seed 9. Each sample is 0.375 plus k/4000 for k in 0 to 999, so the input lies in
             // [0.375, 0.62475] and never reaches zero, which keeps the gain division below
             // defined.
             std::mt19937 random(9);
             for (auto& sample : noise)
                 sample = 0.375f + static_cast<float>(random() % 1000) / 4000.0f;
             // Runs a fresh instance announcing 128 samples over the same 1024 input in blocks of
             // blockLength and returns the right channel; 1024 gives one block, 128 gives eight.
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
                     // inputParameterChanges is set only for the first block, with each value at
                     // offset 0; later blocks go without these changes.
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
                     // Only blockLength samples of the right output are kept, in order, so both
                     // runs yield 1024 samples.
                     out.insert(out.end(), block.out[1].begin(), block.out[1].begin() + blockLength);
                 }
                 return out;
             };
             const auto whole = heard(1024), pieces = heard(128);
             // Any sample more than 1e-6 apart between the two runs is a finding, reported with
             // its index and both values.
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
        {"SetupWithBlockSizesNoHostCanMean",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // Each nonsensical block size, then each nonsensical sample rate, must be refused.
             plugin.start(256);
             for (int32 size : {0, -512, INT_MAX})
                 if (const auto result = plugin.setup(size); result == kResultOk)
                     return "setupProcessing with " + std::to_string(size) +
                            " samples a block answered kResultOk";
             for (double rate : {0.0, -48000.0, kNaN, std::numeric_limits<double>::infinity()})
                 if (const auto result = plugin.setup(256, rate); result == kResultOk)
                     return "setupProcessing at " + std::to_string(rate) + " Hz answered kResultOk";
             // A 1000-sample block, beyond the 256 of the last accepted setup, must still be
             // processed and sound right.
             Block block(1000);
             if (plugin.processor->process(block.data) != kResultOk)
                 return Finding{"a block after refused setups was refused"};
             return block.heardRight();
         }},
        {"ARefused64BitSetupThenALongerBlock",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start(64);
             // Its answer is not checked; the 2048-sample block that follows is longer than the 64
             // of the accepted setup and must still be processed.
             plugin.setup(4096, 48000.0, kSample64);
             Block block(2048);
             if (plugin.processor->process(block.data) != kResultOk)
                 return Finding{"the long block was refused"};
             return block.heardRight();
         }},
        {"TemposNoHostShouldSend",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start();
             BlockChanges changes;
             int32 index = 0;
             // The sync parameter goes to 1 at offset 0, and the same changes go with every
             // tempo's block.
             changes.addParameterData(vst3ParameterId(ParameterIDs::sync), index)->addPoint(0, 1.0, index);
             // Tempos flagged valid while playing: NaN, zero, negative, huge and infinite. Each
             // block must be accepted and sound right, with the tempo named in any finding.
             for (double tempo : {kNaN, 0.0, -120.0, 1e300, std::numeric_limits<double>::infinity()})
             {
                 Block block(512);
                 block.context.tempo = tempo;
                 block.context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying;
                 block.data.inputParameterChanges = &changes;
                 if (plugin.processor->process(block.data) != kResultOk)
                     return "a block at " + std::to_string(tempo) + " bpm was refused";
                 if (auto finding = block.heardRight(); !finding.empty())
                     return "at " + std::to_string(tempo) + " bpm " + finding;
             }
             return Finding{};
         }},
        {"GarbageProcessContexts",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start();
             std::mt19937 random(11);
             // Seed 11, 50 rounds: every byte of the context is random, state flags included; the
             // process() answer is ignored and only the sound is judged.
             for (int round = 0; round < 50; ++round)
             {
                 Block block(512);
                 auto* bytes = reinterpret_cast<unsigned char*>(&block.context);
                 for (size_t i = 0; i < sizeof(ProcessContext); ++i)
                     bytes[i] = static_cast<unsigned char>(random());
                 plugin.processor->process(block.data);
                 if (auto finding = block.heardRight(); !finding.empty())
                     return finding;
             }
             return Finding{};
         }},
        {"AutomationNoHostShouldSend",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start();
             BlockChanges changes;
             std::mt19937 random(5);
             int32 index = 0;
             // 300 points per parameter with offsets in [-700, 1299], unordered and mostly outside
             // the 512-sample block; every seventh point is NaN, and the rest are k/999 in [0, 1].
             for (ParamID id : everyParameterId())
             {
                 auto* queue = changes.addParameterData(id, index);
                 for (int point = 0; point < 300; ++point)
                     queue->addPoint(static_cast<int32>(random() % 2000) - 700,
                                     point % 7 == 0 ? kNaN : static_cast<double>(random() % 1000) / 999.0,
                                     index);
             }
             // An extra queue under the ID 12345 joins the others; the block must still be
             // accepted and sound right.
             changes.addParameterData(12345, index)->addPoint(0, 0.5, index);
             Block block(512);
             block.data.inputParameterChanges = &changes;
             if (plugin.processor->process(block.data) != kResultOk)
                 return Finding{"the block was refused"};
             return block.heardRight();
         }},
    };
}
