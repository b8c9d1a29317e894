// What a host sends with a block: automation no host should send, tempos and contexts.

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

// Rows that send a block odd parameter changes or process contexts; each must be accepted, and
// heardRight must find the output right.
std::vector<Row> eventsRows()
{
    return {
        {"EventsNoHostShouldSend",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start();
             BlockChanges changes;
             // A fixed seed makes every run send the same points.
             std::mt19937 random(5);
             int32 index = 0;
             // One queue per parameter, each with 300 points at offsets from -700 to 1299, many
             // outside the 512-sample block and in no order. Every seventh point, starting with
             // the first, is NaN; the rest lie in [0, 1] in steps of 1/999.
             for (ParamID id : everyParameterId())
             {
                 // index is an output that the list and its queues fill in; its value is not used.
                 auto* queue = changes.addParameterData(id, index);
                 for (int point = 0; point < 300; ++point)
                     queue->addPoint(static_cast<int32>(random() % 2000) - 700,
                                     point % 7 == 0 ? kNaN : static_cast<double>(random() % 1000) / 999.0,
                                     index);
             }
             // 12345 is the id the EventListsThatLie row uses for a parameter the plug-in does not
             // have.
             changes.addParameterData(12345, index)->addPoint(0, 0.5, index);
             Block block(512);
             block.data.inputParameterChanges = &changes;
             if (plugin.processor->process(block.data) != kResultOk)
                 return Finding{"the block was refused"};
             return block.heardRight();
         }},
        {"TemposAndTransportsNoHostShouldSend",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start();
             BlockChanges changes;
             int32 index = 0;
             // Sync is set to 1.0 at offset 0, and the same changes go with every block, so each
             // tempo arrives with sync on.
             changes.addParameterData(vst3ParameterId(ParameterIDs::sync), index)->addPoint(0, 1.0, index);
             // NaN, zero, negative, huge and infinite tempos, each flagged as a valid tempo with
             // the transport playing.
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
        {"TemposAndTransportsNoHostShouldSend",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.start();
             // Fixed seed 11. Each of 50 blocks carries a context whose every byte, flags
             // included, is random, and only the low byte of each random draw is kept.
             std::mt19937 random(11);
             for (int round = 0; round < 50; ++round)
             {
                 Block block(512);
                 auto* bytes = reinterpret_cast<unsigned char*>(&block.context);
                 for (size_t i = 0; i < sizeof(ProcessContext); ++i)
                     bytes[i] = static_cast<unsigned char>(random());
                 // Whether the block is refused is not checked here; only the output is judged.
                 plugin.processor->process(block.data);
                 if (auto finding = block.heardRight(); !finding.empty())
                     return finding;
             }
             return Finding{};
         }},

        {"EventListsThatLie",
         [](const Vst3Module& module)
         {
             // Lists that claim far more than they hold, or answer nothing they claim.
             struct LyingQueue final : NotCounted<IParamValueQueue>
             {
                 ParamID id = vst3ParameterId(ParameterIDs::depth);
                 int32 claimed = INT_MAX;
                 bool answers = true;
                 long long reads = 0;
                 ParamID PLUGIN_API getParameterId() override { return id; }
                 int32 PLUGIN_API getPointCount() override { return claimed; }
                 // Any index gets an answer: offset index % 512 and value (index % 100) / 100, so
                 // index 1234 reads as offset 210 and value 0.34. reads counts every call, however
                 // many the plug-in makes.
                 tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override
                 {
                     ++reads;
                     offset = index % 512;
                     value = (index % 100) / 100.0;
                     return answers ? kResultOk : kResultFalse;
                 }
                 // Adding is always refused, so the plug-in cannot write into the lying queue.
                 tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
             };
             struct LyingChanges final : NotCounted<IParameterChanges>
             {
                 LyingQueue queue;
                 int32 claimed = 1;
                 int32 PLUGIN_API getParameterCount() override { return claimed; }
                 IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
                 {
                     // Only index 0 holds a queue, so a list claiming INT_MAX queues hands out one
                     // and then nulls.
                     return index == 0 ? &queue : nullptr;
                 }
                 IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override
                 {
                     return nullptr;
                 }
             };
             Instance plugin(module);
             plugin.start();
             Finding finding;
             // Each lie changes a fresh LyingChanges from its default of one queue claiming
             // INT_MAX points that all answer.
             const std::pair<const char*, std::function<void(LyingChanges&)>> lies[]{
                 {"a queue that claims 2^31-1 points", [](LyingChanges&) {}},
                 {"a queue that claims points and gives none",
                  [](LyingChanges& c) { c.queue.answers = false; }},
                 {"a queue that claims a negative count", [](LyingChanges& c) { c.queue.claimed = -5; }},
                 {"a list that claims 2^31-1 queues and holds one",
                  [](LyingChanges& c) { c.claimed = INT_MAX; }},
                 {"a queue of no parameter the plug-in has", [](LyingChanges& c) { c.queue.id = 12345; }},
             };
             for (const auto& [what, lie] : lies)
             {
                 LyingChanges changes;
                 lie(changes);
                 Block block(512);
                 block.data.inputParameterChanges = &changes;
                 if (plugin.processor->process(block.data) != kResultOk)
                     finding += std::string(what) + ": the block was refused; ";
                 else if (auto heard = block.heardRight(); !heard.empty())
                     finding += std::string(what) + ": " + heard + "; ";
                 // A host's honest queue never holds more points than a block has samples.
                 if (changes.queue.reads > 4 * 4096)
                     finding +=
                         std::string(what) + ": " + std::to_string(changes.queue.reads) + " points read; ";
             }
             return finding;
         }},
        {"OutputDoesNotDependOnTheBlocksLengths",
         [](const Vst3Module& module)
         {
             // The same input and points, in blocks of several lengths.
             const std::vector<std::pair<ParamID, std::pair<int32, double>>> automation{
                 {vst3ParameterId(ParameterIDs::depth), {700, 0.3}},
                 {vst3ParameterId(ParameterIDs::shape), {2000, 0.0}},
                 {vst3ParameterId(ParameterIDs::sync), {3000, 0.0}},
                 {vst3ParameterId(ParameterIDs::depth), {6000, 1.0}}};
             const auto heard = [&](const std::vector<int32>& lengths, bool automated)
             {
                 // A fresh instance for each run, so no state carries over from one split to
                 // another.
                 Instance plugin(module);
                 plugin.start(512);
                 std::vector<float> out;
                 int32 start = 0;
                 for (const int32 length : lengths)
                 {
                     BlockChanges changes;
                     // Each point goes into the block that contains its absolute offset, relative
                     // to that block's start. With 64-sample blocks, point 700 lands in the block
                     // starting at 640, at offset 60.
                     if (automated)
                         for (const auto& [id, point] : automation)
                             if (point.first >= start && point.first < start + length)
                                 changes.add(id, point.first - start, point.second);
                     Block block(length);
                     block.data.inputParameterChanges = &changes;
                     plugin.processor->process(block.data);
                     // Only out[1] is collected, for exactly length samples of each block.
                     out.insert(out.end(), block.out[1].begin(), block.out[1].begin() + length);
                     start += length;
                 }
                 return out;
             };
             // Every split totals 8192 samples: 16 of 512, 128 of 64, 8192 of 1, and an irregular
             // list that also sums to 8192.
             const std::vector<std::vector<int32>> splits{std::vector<int32>(16, 512),
                                                          std::vector<int32>(128, 64),
                                                          std::vector<int32>(8192, 1),
                                                          {512, 1, 37, 64, 500, 3, 256, 511, 6308}};
             for (const bool automated : {false, true})
             {
                 // The 512-sample split is the reference. Each other split must match it sample by
                 // sample within 1e-6, and the first sample that differs ends the row.
                 const auto reference = heard(splits[0], automated);
                 for (std::size_t s = 1; s < splits.size(); ++s)
                 {
                     const auto other = heard(splits[s], automated);
                     for (std::size_t i = 0; i < reference.size(); ++i)
                         if (std::abs(other[i] - reference[i]) > 1e-6f)
                             return "split " + std::to_string(s) + (automated ? " with" : " without") +
                                    " automation differs at sample " + std::to_string(i) + ": " +
                                    std::to_string(other[i]) + " against " + std::to_string(reference[i]);
                 }
             }
             return Finding{};
         }},
        {"ParameterFuzzingWithSampleAccurateEvents",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.connect();
             plugin.start(1024);
             // Fixed seed 23. Each of 300 blocks has a random length from 1 to 1024 and six points
             // at random parameters, with offsets inside the block and values from 0 to 1 in steps
             // of 0.001.
             std::mt19937 random(23);
             const auto ids = everyParameterId();
             for (int round = 0; round < 300; ++round)
             {
                 const auto length = static_cast<int32>(1 + random() % 1024);
                 BlockChanges changes;
                 for (int point = 0; point < 6; ++point)
                     changes.add(ids[random() % ids.size()], static_cast<int32>(random() % length),
                                 static_cast<double>(random() % 1001) / 1000.0);
                 Block block(length);
                 block.data.inputParameterChanges = &changes;
                 if (plugin.processor->process(block.data) != kResultOk)
                     return "block " + std::to_string(round) + " was refused";
                 // A heardRight finding that mentions "never written" is tolerated; any other
                 // finding ends the row.
                 if (auto heard = block.heardRight();
                     !heard.empty() && heard.find("never written") == std::string::npos)
                     return "block " + std::to_string(round) + ": " + heard;
             }
             Finding finding;
             for (const ParamID id : ids)
             {
                 const double value = plugin.controller->getParamNormalized(id);
                 // The negated range test also catches NaN, since every comparison with NaN is
                 // false.
                 if (!(value >= 0.0 && value <= 1.0))
                     finding += "parameter " + std::to_string(id) + " reads " + std::to_string(value) + "; ";
             }
             return finding;
         }},
    };
}
