// What a host sends on the control port: values no host should send,
// sequences that lie about their events, transports no host should send,
// and automation at any frame in blocks of any length.

#include "HostileLv2Host.h"

#include "ParameterTable.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
// A patch:Set whose value the row writes itself.
void setWith(RawLv2& plugin, const char* property, std::int64_t frame,
             const std::function<void(LV2_Atom_Forge&)>& value, const char* subject = nullptr)
{
    // The patch:Set is queued at the given frame, with the subject key first when there is one,
    // then the property from plugin.parameter, then the value the caller forges.
    plugin.setAtom(frame,
                   [&](LV2_Atom_Forge& f)
                   {
                       LV2_Atom_Forge_Frame object;
                       lv2_atom_forge_object(&f, &object, 0, plugin.map(LV2_PATCH__Set));
                       if (subject != nullptr)
                       {
                           lv2_atom_forge_key(&f, plugin.map(LV2_PATCH__subject));
                           lv2_atom_forge_urid(&f, plugin.map(subject));
                       }
                       lv2_atom_forge_key(&f, plugin.map(LV2_PATCH__property));
                       lv2_atom_forge_urid(&f, plugin.parameter(property));
                       lv2_atom_forge_key(&f, plugin.map(LV2_PATCH__value));
                       // The callback must forge exactly one atom, which becomes the object's
                       // value.
                       value(f);
                       lv2_atom_forge_pop(&f, &object);
                   });
}
} // namespace

std::vector<Lv2Row> eventsRows()
{
    return {
        {"EventsNoHostShouldSend",
         [](Lv2Context& c)
         {
             RawLv2 plugin(c.module);
             plugin.start();
             // Rate (Sync) gets a value, and a first 64-frame block runs, before any bad values
             // arrive; the range check at the end counts on that value outliving the NaNs.
             plugin.set(ParameterIDs::rateSync, 5.0f);
             Lv2Block first(64);
             plugin.run(first.left.data(), first.right.data(), 64);
             Finding finding;
             for (int round = 0; round < 10; ++round)
             {
                 // Each parameter gets seven bad values; the frame round*37%3000-700 is -700 in
                 // round 0, -663 in round 1 and -367 in round 9, so every one lies before the
                 // block.
                 for (const auto& row : kParameters)
                     for (const float value :
                          {kNaNf, kInfinityf, -kInfinityf, 1e30f, -1e30f, row.end + 5.0f, row.start - 5.0f})
                         plugin.set(row.id, value, round * 37 % 3000 - 700);
                 // Depth also arrives as a string, as a double NaN, and as a float aimed at
                 // another subject, followed by a MIDI note-on at frame 6.
                 setWith(plugin, "depth", 3, [](LV2_Atom_Forge& f) { lv2_atom_forge_string(&f, "0.5", 3); });
                 setWith(plugin, "depth", 4,
                         [](LV2_Atom_Forge& f) { lv2_atom_forge_double(&f, std::nan("")); });
                 setWith(
                     plugin, "depth", 5, [](LV2_Atom_Forge& f) { lv2_atom_forge_float(&f, 0.1f); },
                     "https://elsewhere.invalid/another-plugin");
                 plugin.setAtom(6,
                                [&](LV2_Atom_Forge& f)
                                {
                                    const std::uint8_t noteOn[]{0x90, 60, 100};
                                    lv2_atom_forge_atom(&f, sizeof noteOn, plugin.map(LV2_MIDI__MidiEvent));
                                    lv2_atom_forge_write(&f, noteOn, sizeof noteOn);
                                });
                 Lv2Block block(512);
                 plugin.run(block.left.data(), block.right.data(), 512);
                 finding += block.heardRight();
             }
             // Not a number leaves Rate (Sync) where it was; every value stays in its range.
             const auto values = valuesOf(plugin);
             for (const auto& row : kParameters)
             {
                 // A parameter missing from valuesOf reads as NaN, and the negated comparison
                 // fails for NaN as well as for values out of range.
                 const auto value = values.count(row.id) > 0 ? values.at(row.id) : kNaNf;
                 if (!(value >= row.start && value <= row.end))
                     finding += std::string(row.id) + " reads " + std::to_string(value) + "; ";
             }
             return finding;
         }},
        {"EventListsThatLie",
         [](Lv2Context& c)
         {
             RawLv2 plugin(c.module);
             plugin.start();
             Finding finding;
             // An event whose size runs past the sequence, a sequence shorter
             // than its header, times before the block, an atom of no type:
             // the sequence's own size ends it, and what lies past is never read.
             const std::pair<const char*, std::function<void(LV2_Atom_Sequence&)>> lies[]{
                 {"an event that runs past its sequence",
                  [](LV2_Atom_Sequence& s)
                  {
                      LV2_Atom_Event* last = nullptr;
                      LV2_ATOM_SEQUENCE_FOREACH(&s, event)
                      last = event;
                      // Only the last event's body size is inflated; an empty sequence is left as
                      // it is.
                      if (last != nullptr)
                          last->body.size = 0x7fffff00u;
                  }},
                 {"a sequence shorter than its header", [](LV2_Atom_Sequence& s) { s.atom.size = 3; }},
                 {"an atom of no type", [](LV2_Atom_Sequence& s) { s.atom.type = 0; }},
                 {"times before the block",
                  [](LV2_Atom_Sequence& s)
                  {
                      LV2_ATOM_SEQUENCE_FOREACH(&s, event)
                      event->time.frames = -100;
                  }},
             };
             for (const auto& [what, lie] : lies)
             {
                 // Two sets are queued each time so the sequence has events to lie about.
                 plugin.set("depth", 0.2f, 10);
                 plugin.set("shape", 0.5f, 20);
                 plugin.spoil = lie;
                 Lv2Block block(256);
                 plugin.run(block.left.data(), block.right.data(), 256);
                 if (auto heard = block.heardRight(); !heard.empty())
                     finding += std::string(what) + ": " + heard;
             }
             return finding + stillPlays(plugin);
         }},
        {"TemposAndTransportsNoHostShouldSend",
         [](Lv2Context& c)
         {
             RawLv2 plugin(c.module);
             plugin.start();
             // Sync is turned on before the tempos arrive.
             plugin.set(ParameterIDs::sync, 1.0f);
             Finding finding;
             for (const float bpm : {kNaNf, 0.0f, -120.0f, 1e30f, kInfinityf})
             {
                 // Each tempo gets its own 512-frame block, and its finding names the bpm.
                 plugin.transport(bpm, true);
                 Lv2Block block(512);
                 plugin.run(block.left.data(), block.right.data(), 512);
                 if (auto heard = block.heardRight(); !heard.empty())
                     finding += "at " + std::to_string(bpm) + " bpm " + heard;
             }
             return finding;
         }},
        {"OutputDoesNotDependOnTheBlocksLengths",
         [](Lv2Context& c)
         {
             struct Point
             {
                 const char* id;
                 float value;
                 std::uint32_t frame;
             };
             // Points at frames 700, 2000, 3000 and 6000 within an 8192-frame run.
             const std::vector<Point> automation{
                 {"depth", 0.3f, 700}, {"shape", 0.0f, 2000}, {"sync", 0.0f, 3000}, {"depth", 1.0f, 6000}};
             // Renders the right channel over the given block lengths, queueing each point in the
             // block that holds it at frame minus start: with 512-frame blocks, frame 700 lands in
             // the second block at 188.
             const auto heard = [&](const std::vector<std::uint32_t>& lengths, bool automated)
             {
                 RawLv2 plugin(c.module);
                 plugin.start();
                 std::vector<float> out;
                 std::uint32_t start = 0;
                 for (const std::uint32_t length : lengths)
                 {
                     if (automated)
                         for (const auto& point : automation)
                             if (point.frame >= start && point.frame < start + length)
                                 plugin.set(point.id, point.value, point.frame - start);
                     Lv2Block block(length);
                     plugin.run(block.left.data(), block.right.data(), length);
                     out.insert(out.end(), block.right.begin(), block.right.end());
                     start += length;
                 }
                 return out;
             };
             // Every split totals 8192 frames: 16 by 512, 128 by 64, 8192 by 1, and the uneven
             // list also sums to 8192, so indexing by the reference stays inside each render.
             const std::vector<std::vector<std::uint32_t>> splits{std::vector<std::uint32_t>(16, 512),
                                                                  std::vector<std::uint32_t>(128, 64),
                                                                  std::vector<std::uint32_t>(8192, 1),
                                                                  {512, 1, 37, 64, 500, 3, 256, 511, 6308}};
             for (const bool automated : {false, true})
             {
                 // Split 0 is the reference for the rest; the first sample that differs by more
                 // than 1e-6 ends the row.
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
         [](Lv2Context& c)
         {
             Lv2Setup setup;
             // maxBlock 1024 matches the longest block drawn below.
             setup.maxBlock = 1024;
             RawLv2 plugin(c.module, setup);
             plugin.start();
             // The fixed seed makes every run draw the same lengths, frames and values.
             std::mt19937 random(23);
             for (int round = 0; round < 300; ++round)
             {
                 // Six frames within the block, sorted so the events are queued in time order;
                 // repeats are possible.
                 const auto length = static_cast<std::uint32_t>(1 + random() % 1024);
                 std::vector<std::uint32_t> frames;
                 for (int point = 0; point < 6; ++point)
                     frames.push_back(static_cast<std::uint32_t>(random() % length));
                 std::sort(frames.begin(), frames.end());
                 for (const std::uint32_t frame : frames)
                 {
                     // The value is start plus the range times k/1000 with k from 0 to 1000, so it
                     // always lies within the range, in thousandths.
                     const auto& row = kParameters[random() % kParameters.size()];
                     plugin.set(row.id,
                                row.start +
                                    (row.end - row.start) * static_cast<float>(random() % 1001) / 1000.0f,
                                frame);
                 }
                 Lv2Block block(length);
                 plugin.run(block.left.data(), block.right.data(), length);
                 // The first block with anything heard ends the row and names its round.
                 if (auto heard = block.heardRight(); !heard.empty())
                     return "block " + std::to_string(round) + ": " + heard;
             }
             Finding finding;
             const auto values = valuesOf(plugin);
             // A parameter that is missing or out of range is reported by its id.
             for (const auto& row : kParameters)
                 if (values.count(row.id) == 0 ||
                     !(values.at(row.id) >= row.start && values.at(row.id) <= row.end))
                     finding += std::string(row.id) + " reads out of its range; ";
             return finding;
         }},
    };
}
