// How a host hands states over and takes them: streams that fail, lie, never end or read a byte at a time,
// and blocks that hold no state.

#include "DocumentVariants.h"
#include "HostileVst3Host.h"
#include "StateTrailer.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

// Several rows share the name StateStreamsThatFail and run one after the other. Each faulty
// stream's hooks stand in for its reads, writes or seeks, with `memory` holding the bytes.
std::vector<Row> stateStreamsRows()
{
    return {
        {"StateStreamsThatFail",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             FaultyStream stream;
             // Each write stores and reports only half of what was asked, yet answers kResultOk: a
             // 100-byte write keeps 50 and reports 50. getState must notice the short write and
             // refuse.
             stream.onWrite = [&](void* buffer, int32 count, int32* written) -> tresult
             {
                 const int32 half = count / 2;
                 stream.memory.data.append(static_cast<const char*>(buffer), static_cast<size_t>(half));
                 if (written != nullptr)
                     *written = half;
                 return kResultOk;
             };
             return refused(plugin.component->getState(&stream), "getState into a stream that took half");
         }},
        {"StateStreamsThatFail",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // `before` is the state now; unchanged compares the state again after the failed
             // load.
             const auto before = savedState(plugin);
             FaultyStream stream(kDepthQuarter);
             int reads = 0;
             // The first read gives at most 20 bytes of kDepthQuarter, and every read after it
             // fails with kResultFalse.
             stream.onRead = [&](void* buffer, int32 count, int32* got) -> tresult
             {
                 if (++reads > 1)
                     return kResultFalse;
                 return stream.memory.read(buffer, std::min(count, int32{20}), got);
             };
             if (auto finding = refused(plugin.component->setState(&stream), "setState whose read failed");
                 !finding.empty())
                 return finding;
             return unchanged(plugin, before);
         }},
        {"StateStreamsThatFail",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             const auto before = savedState(plugin);
             FaultyStream stream(kDepthQuarter);
             // Every seek jumps to the real end of the stream but reports position 0, so what the
             // stream reports and where it stands disagree.
             stream.onSeek = [&](int64, int32, int64* result) -> tresult
             {
                 stream.memory.seek(0, IBStream::kIBSeekEnd, nullptr);
                 if (result != nullptr)
                     *result = 0;
                 return kResultOk;
             };
             if (auto finding = refused(plugin.component->setState(&stream), "setState whose seek lied");
                 !finding.empty())
                 return finding;
             return unchanged(plugin, before);
         }},
        {"StatesThatHoldNoState",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             const auto before = savedState(plugin);
             // These are 64 bytes drawn with seed 3, each 32-bit draw cut down to a char, so the
             // garbage is the same on every run.
             std::string garbage(64, '\0');
             std::mt19937 random(3);
             for (auto& c : garbage)
                 c = static_cast<char>(random());
             // The cases are random bytes, a single byte, the first half of kDepthQuarter, a
             // document whose root is Settings, and nothing at all.
             const std::pair<const char*, std::string> cases[]{
                 {"garbage", garbage},
                 {"one byte", "V"},
                 {"a truncated block", kDepthQuarter.substr(0, kDepthQuarter.size() / 2)},
                 {"another root", stateHolding("<Settings><PARAM id=\"depth\" value=\"0.25\"/></Settings>")},
                 {"nothing", ""}};
             // Every case must be refused, and the first one accepted ends the row. Once all have
             // been refused, the state must be as it was.
             for (const auto& [what, bytes] : cases)
             {
                 Vst3MemoryStream stream(bytes);
                 if (auto finding =
                         refused(plugin.component->setState(&stream), std::string("setState with ") + what);
                     !finding.empty())
                     return finding;
             }
             return unchanged(plugin, before);
         }},
        {"AStateThatNeverEnds",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             FaultyStream stream;
             // Counted, not timed: a loaded machine makes any time limit a
             // guess. Past far more than any state of the plug-in holds, the
             // stream fails, so that a reader without a bound still returns.
             constexpr long long kMostAnyStateHolds = 16ll << 20;
             long long taken = 0;
             // Each read hands over a single 'x' and reports 1 byte, whatever count was asked; a
             // count of zero reports 0 and leaves the buffer alone. Once the bound is passed,
             // every read fails.
             stream.onRead = [&taken](void* buffer, int32 count, int32* got) -> tresult
             {
                 if (taken > kMostAnyStateHolds)
                     return kResultFalse;
                 if (count > 0)
                 {
                     *static_cast<char*>(buffer) = 'x';
                     ++taken;
                 }
                 if (got != nullptr)
                     *got = count > 0 ? 1 : 0;
                 return kResultOk;
             };
             const auto result = plugin.component->setState(&stream);
             // Going past the bound means the reader kept no limit of its own. That is checked
             // first; otherwise the endless stream must still be refused.
             if (taken > kMostAnyStateHolds)
                 return "setState read " + std::to_string(taken) + " bytes of an endless stream";
             return refused(result, "setState from an endless stream");
         }},
        {"StatesThatReadShortButWhole",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             FaultyStream stream(kDepthQuarter);
             // Each read gives at most one byte, so a reader that expects a whole request in one
             // read gets only part of the state.
             stream.onRead = [&](void* buffer, int32 count, int32* got) -> tresult
             { return stream.memory.read(buffer, std::min(count, int32{1}), got); };
             if (plugin.component->setState(&stream) != kResultOk)
                 return Finding{"a whole state read a byte at a time was refused"};
             Vst3MemoryStream saved;
             plugin.component->getState(&saved);
             // The search takes kDepthQuarter to hold depth at 0.25.
             return saved.data.find("id=\"depth\" value=\"0.25\"") == std::string::npos
                        ? Finding{"it did not restore"}
                        : Finding{};
         }},

        {"StatesThatDeclareADocumentType",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             plugin.connect();
             plugin.start();
             const auto before = savedState(plugin);
             Finding finding;
             // Each attack goes to the component, which must refuse it, and to the controller,
             // whose answer is ignored. Each call gets its own stream, since reading uses a stream
             // up.
             for (const auto& [what, document] : documentTypeAttacks())
             {
                 Vst3MemoryStream component(stateBlock(document)), controller(stateBlock(document));
                 finding +=
                     refused(plugin.component->setState(&component), std::string("setState with ") + what);
                 plugin.controller->setComponentState(&controller);
             }
             // After all the attacks a block must still be accepted and sound right, and the state
             // must be unchanged. Every finding is gathered, not just the first.
             Block block(512);
             if (plugin.processor->process(block.data) != kResultOk)
                 finding += "a block afterwards was refused; ";
             return finding + block.heardRight() + unchanged(plugin, before);
         }},
        {"AStateSavedAndLoadedGivesTheSameBytesAndSound",
         [](const Vst3Module& module)
         {
             Instance original(module);
             original.start();
             BlockChanges changes;
             // All four changes sit at sample 0 of a 64-sample block, so the processor holds them
             // before the state is saved.
             changes.add(vst3ParameterId(ParameterIDs::depth), 0, 0.37);
             changes.add(vst3ParameterId(ParameterIDs::sync), 0, 0.0);
             changes.add(vst3ParameterId(ParameterIDs::rateHz), 0, 0.6);
             changes.add(vst3ParameterId(ParameterIDs::phase), 0, 0.25);
             Block first(64);
             first.data.inputParameterChanges = &changes;
             original.processor->process(first.data);
             const auto saved = savedState(original);

             Instance restored(module), fresh(module);
             Vst3MemoryStream stream(saved);
             if (restored.component->setState(&stream) != kResultOk)
                 return Finding{"the saved state was refused"};
             // The round trip must give the same bytes: the state saved, loaded into `restored`
             // and saved again must equal `saved`.
             if (savedState(restored) != saved)
                 return Finding{"saved again, the state differs from the one restored"};
             // A new stream is needed, since the first was read to its end.
             Vst3MemoryStream again(saved);
             fresh.component->setState(&again);
             restored.start();
             fresh.start();
             // For 20 rounds of 512 samples, 10,240 in all, both outputs are compared sample for
             // sample, so any drift between the two instances shows.
             for (int round = 0; round < 20; ++round)
             {
                 Block a(512), b(512);
                 restored.processor->process(a.data);
                 fresh.processor->process(b.data);
                 if (a.out != b.out)
                     return Finding{"two instances restored from one state sound different"};
             }
             return Finding{};
         }},
        {"TheBypassTravelsWithTheState",
         [](const Vst3Module& module)
         {
             // A fresh instance is opened from `state`. An output of exactly 0.5 at sample 500 on
             // both channels is taken as bypassed.
             const auto bypassedOutput = [&](const std::string& state)
             {
                 Instance plugin(module);
                 Vst3MemoryStream stream(state);
                 plugin.component->setState(&stream);
                 plugin.start();
                 Block block(512);
                 plugin.processor->process(block.data);
                 return block.out[0][500] == 0.5f && block.out[1][500] == 0.5f;
             };
             Instance original(module);
             original.start();
             BlockChanges changes;
             // The bypass is switched on at sample 0 of a 64-sample block before the state is
             // saved.
             changes.add(kVst3BypassId, 0, 1.0);
             Block block(64);
             block.data.inputParameterChanges = &changes;
             original.processor->process(block.data);
             Finding finding;
             if (!bypassedOutput(savedState(original)))
                 finding += "a state saved bypassed reopened active; ";
             // The trailer as the CLAP writes it.
             if (!bypassedOutput(kDepthQuarter + trailerHolding(true)))
                 finding += "a state with the CLAP's trailer did not reopen bypassed; ";
             return finding;
         }},
    };
}
