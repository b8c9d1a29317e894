// How a host hands states over and takes them: streams that fail, lie, never end or read a byte at
// a time, and blocks that hold no state.

#include "HostileVst3Host.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

std::vector<Row> stateStreamsRows()
{
    return {
        {"GetStateIntoAStreamThatTakesHalf",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             FaultyStream stream;
             // The writer takes only half of each write and reports that through written; for a
             // count of 7, it stores 3 bytes and reports 3, so a plug-in that ignores written
             // saves a state missing bytes.
             stream.onWrite = [&](void* buffer, int32 count, int32* written) -> tresult
             {
                 const int32 half = count / 2;
                 stream.memory.data.append(static_cast<const char*>(buffer), static_cast<size_t>(half));
                 if (written != nullptr)
                     *written = half;
                 return kResultOk;
             };
             // refused turns getState's result into a Finding labelled with what was attempted.
             return refused(plugin.component->getState(&stream), "getState into a stream that took half");
         }},
        {"SetStateWithWhatHoldsNoState",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             // before holds the state saved before any bad input, to compare with what is saved
             // afterwards.
             const auto before = savedState(plugin);
             std::string garbage(64, '\0');
             // The fixed seed of 3 gives the same 64 bytes on every run; the cast to char keeps
             // only the low byte of each random() value.
             std::mt19937 random(3);
             for (auto& c : garbage)
                 c = static_cast<char>(random());
             // The cases are random bytes, a single byte, the first half of a valid state, a state
             // whose document has another root element, and an empty stream.
             const std::pair<const char*, std::string> cases[]{
                 {"garbage", garbage},
                 {"one byte", "V"},
                 {"a truncated block", kDepthQuarter.substr(0, kDepthQuarter.size() / 2)},
                 {"another root", stateHolding("<Settings><PARAM id=\"depth\" value=\"0.25\"/></Settings>")},
                 {"nothing", ""}};
             // The first case that setState does not refuse ends the row with its finding, and the
             // cases after it are not tried.
             for (const auto& [what, bytes] : cases)
             {
                 Vst3MemoryStream stream(bytes);
                 if (auto finding =
                         refused(plugin.component->setState(&stream), std::string("setState with ") + what);
                     !finding.empty())
                     return finding;
             }
             // Only after every case was refused is a fresh save compared with before, so a
             // partial load left behind by a refused stream still fails the row.
             return unchanged(plugin, before);
         }},
        {"SetStateFromAStreamWhoseReadFailsMidway",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             const auto before = savedState(plugin);
             FaultyStream stream(kDepthQuarter);
             int reads = 0;
             // Only the first read succeeds, delivering at most 20 bytes of kDepthQuarter; every
             // later read returns kResultFalse, so setState sees a stream that breaks partway
             // through.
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
        {"SetStateFromAStreamWhoseSeekLies",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             const auto before = savedState(plugin);
             FaultyStream stream(kDepthQuarter);
             // Whatever seek is asked for, the stream moves to its end yet reports position 0 and
             // kResultOk, so a reader that trusts the answer finds nothing where it expects data.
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
        {"SetStateFromAStreamThatNeverEnds",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             FaultyStream stream;
             // Counted, not timed: a loaded machine makes any time limit a
             // guess. Past far more than any state of the plug-in holds, the
             // stream fails, so that a reader without a bound still returns.
             constexpr long long kMostAnyStateHolds = 16ll << 20;
             long long taken = 0;
             // Each read hands over a single 'x' however many bytes were asked for, and reports 1
             // through got; a read of zero bytes takes nothing and reports 0.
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
             // Reading past the limit is a finding in itself, checked before the result, so an
             // unbounded reader fails even if setState then refused.
             if (taken > kMostAnyStateHolds)
                 return "setState read " + std::to_string(taken) + " bytes of an endless stream";
             // A reader that stopped in time must still refuse an endless run of 'x' bytes.
             return refused(result, "setState from an endless stream");
         }},
        {"StatesThatReadShortButWhole",
         [](const Vst3Module& module)
         {
             Instance plugin(module);
             FaultyStream stream(kDepthQuarter);
             // Every read delivers at most one byte, which is a legal short read; a plug-in that
             // takes a short read for the end or for a failure refuses a whole state.
             stream.onRead = [&](void* buffer, int32 count, int32* got) -> tresult
             { return stream.memory.read(buffer, std::min(count, int32{1}), got); };
             if (plugin.component->setState(&stream) != kResultOk)
                 return Finding{"a whole state read a byte at a time was refused"};
             // The state is saved back and must hold depth 0.25, which shows the byte-at-a-time
             // read was applied and not only accepted.
             Vst3MemoryStream saved;
             plugin.component->getState(&saved);
             return saved.data.find("id=\"depth\" value=\"0.25\"") == std::string::npos
                        ? Finding{"it did not restore"}
                        : Finding{};
         }},
    };
}
