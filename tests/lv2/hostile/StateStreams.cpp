// How a host stores and restores states: store functions that fail, values
// that hold no state, are longer than any state, declare a document type, or
// name programs the plug-in has not; and states that round-trip.

#include "HostileLv2Host.h"

#include "DocumentVariants.h"
#include "FrameworkFormats.h"
#include "StateBlock.h"

#include <lv2/atom/atom.h>

std::vector<Lv2Row> stateStreamsRows()
{
    return {
        {"StateStreamsThatFail",
         [](Lv2Context& c)
         {
             RawLv2 plugin(c.module);
             plugin.start();
             const auto* state = plugin.stateInterface();
             // The failing store answers every value with LV2_STATE_ERR_NO_SPACE, and the nothing
             // retrieve answers every key with null.
             const auto failing = [](LV2_State_Handle, std::uint32_t, const void*, std::size_t, std::uint32_t,
                                     std::uint32_t) { return LV2_STATE_ERR_NO_SPACE; };
             const auto nothing = [](LV2_State_Handle, std::uint32_t, std::size_t*, std::uint32_t*,
                                     std::uint32_t*) -> const void* { return nullptr; };
             // Each claimed condition is the plug-in reporting success anyway: a save whose every
             // store failed, a save or a restore given a null function, and a restore that got
             // nothing back. The instance must still play after all four.
             return claimed(state->save(plugin.handle, failing, nullptr, 0, nullptr) == LV2_STATE_SUCCESS,
                            "a save whose every store failed") +
                    claimed(state->save(plugin.handle, nullptr, nullptr, 0, nullptr) == LV2_STATE_SUCCESS,
                            "a save without a store function") +
                    claimed(state->restore(plugin.handle, nothing, nullptr, 0, nullptr) == LV2_STATE_SUCCESS,
                            "a restore of nothing") +
                    claimed(state->restore(plugin.handle, nullptr, nullptr, 0, nullptr) == LV2_STATE_SUCCESS,
                            "a restore without a retrieve function") +
                    stillPlays(plugin);
         }},
        {"StatesThatHoldNoState",
         [](Lv2Context& c)
         {
             RawLv2 plugin(c.module);
             plugin.start();
             // The values before any restore. Every restore below is expected to be refused, so
             // the values afterwards must equal these.
             const auto before = valuesOf(plugin);
             // Both keys are the plug-in's URI followed by a framework suffix: one for the state
             // text, one for the program.
             const auto key = plugin.map(std::string(LUMIVEX_LV2_URI) + FrameworkFormats::kStateKey);
             const auto program = plugin.map(std::string(LUMIVEX_LV2_URI) + FrameworkFormats::kProgramKey);
             const auto text = plugin.map(LV2_ATOM__String);
             const auto integer = plugin.map(LV2_ATOM__Int);
             // good is a well-formed state text that sets depth to 0.25. Most cases below are
             // built from it by cutting it, retyping it or replacing its start.
             const auto good = FrameworkFormats::stateTextOf(
                 stateBlock("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"depth\" "
                            "value=\"0.25\"/></Parameters>"));
             // asInt gives the four bytes of an int32 in the host's byte order, the way an Int
             // atom's body is stored.
             const auto asInt = [](std::int32_t value)
             { return std::string(reinterpret_cast<const char*>(&value), 4); };
             // The first case keeps everything after good's first '.', puts "-5." before it and
             // ends it with a NUL. The truncated case keeps the first half of good, and the last
             // good case stores good typed as an Int instead of a String.
             const std::pair<const char*, std::map<std::uint32_t, Lv2Stored>> cases[]{
                 {"a value that begins -5.", {{key, {"-5." + good.substr(good.find('.') + 1) + '\0', text}}}},
                 {"nothing", {{key, {"", text}}}},
                 {"a short value", {{key, {"3.", text}}}},
                 {"garbage", {{key, {"not a state at all", text}}}},
                 {"a truncated value", {{key, {good.substr(0, good.size() / 2), text}}}},
                 {"a block that is not UTF-8",
                  {{key, {FrameworkFormats::stateTextOf(stateBlock("<Param\xc0\xaf/>")), text}}}},
                 {"another root", {{key, {FrameworkFormats::stateTextOf(stateBlock("<Settings/>")), text}}}},
                 {"the right value of the wrong type", {{key, {good, integer}}}},
                 {"program -1", {{program, {asInt(-1), integer}}}},
                 {"program 1", {{program, {asInt(1), integer}}}},
             };
             Finding finding;
             // Each restore reporting success adds a finding naming its case. After every case,
             // the values must still match those from before.
             for (const auto& [what, stored] : cases)
                 finding += claimed(plugin.restore(stored) == LV2_STATE_SUCCESS,
                                    std::string("a restore of ") + what);
             return finding +
                    (valuesOf(plugin) == before ? Finding{} : Finding{"a refused state changed it"});
         }},
        {"AStateThatNeverEnds",
         [](Lv2Context& c)
         {
             RawLv2 plugin(c.module);
             plugin.start();
             const auto key = plugin.map(std::string(LUMIVEX_LV2_URI) + FrameworkFormats::kStateKey);
             // The value begins "50000000." and is followed by 64 MiB of 'A' (64u << 20 =
             // 67,108,864 bytes); claimed gets a successful restore.
             std::string huge = "50000000.";
             huge.append(64u << 20, 'A');
             const std::map<std::uint32_t, Lv2Stored> stored{{key, {huge, plugin.map(LV2_ATOM__String)}}};
             return claimed(plugin.restore(stored) == LV2_STATE_SUCCESS, "a restore of a 64 MB value") +
                    stillPlays(plugin);
         }},
        {"StatesThatDeclareADocumentType",
         [](Lv2Context& c)
         {
             RawLv2 plugin(c.module);
             plugin.start();
             const auto before = valuesOf(plugin);
             const auto key = plugin.map(std::string(LUMIVEX_LV2_URI) + FrameworkFormats::kStateKey);
             Finding finding;
             // Each document from documentTypeAttacks is wrapped by stateBlock and stateTextOf,
             // ended with a NUL and stored as a String. Only its document type differs from an
             // ordinary state.
             for (const auto& [what, document] : documentTypeAttacks())
             {
                 const std::map<std::uint32_t, Lv2Stored> stored{
                     {key,
                      {FrameworkFormats::stateTextOf(stateBlock(document)) + '\0',
                       plugin.map(LV2_ATOM__String)}}};
                 finding += claimed(plugin.restore(stored) == LV2_STATE_SUCCESS,
                                    std::string("a restore of ") + what);
             }
             // Every such restore must be refused, leave the values as they were, and leave the
             // instance still playing.
             return finding +
                    (valuesOf(plugin) == before ? Finding{} : Finding{"a refused state changed it"}) +
                    stillPlays(plugin);
         }},
        {"AStateSavedAndLoadedGivesTheSameBytesAndSound",
         [](Lv2Context& c)
         {
             // Four parameters are set and one block runs before the save; the save must report
             // success.
             RawLv2 original(c.module);
             original.start();
             original.set("depth", 0.37f);
             original.set("sync", 0.0f);
             original.set("rateHz", 9.5f);
             original.set("phase", 0.25f);
             Lv2Block first(64);
             original.run(first.left.data(), first.right.data(), 64);
             std::map<std::uint32_t, Lv2Stored> saved;
             if (original.save(saved) != LV2_STATE_SUCCESS)
                 return Finding{"the save failed"};
             // restored and fresh are both restored from the same saved map and then started, so
             // they begin from one state.
             RawLv2 restored(c.module), fresh(c.module);
             for (auto* instance : {&restored, &fresh})
             {
                 if (instance->restore(saved) != LV2_STATE_SUCCESS)
                     return Finding{"the saved state was refused"};
                 instance->start();
             }
             std::map<std::uint32_t, Lv2Stored> again;
             // The restored instance is saved again. Only the entry count and the first entry's
             // bytes are compared with the original save.
             restored.save(again);
             if (again.size() != saved.size() || again.begin()->second.value != saved.begin()->second.value)
                 return Finding{"saved again, the state differs from the one restored"};
             // Twenty blocks of 512 samples (10,240 samples per channel) must match exactly,
             // sample for sample, between the two instances.
             for (int round = 0; round < 20; ++round)
             {
                 Lv2Block a(512), b(512);
                 restored.run(a.left.data(), a.right.data(), 512);
                 fresh.run(b.left.data(), b.right.data(), 512);
                 if (a.left != b.left || a.right != b.right)
                     return Finding{"two instances restored from one state sound different"};
             }
             return Finding{};
         }},
    };
}
