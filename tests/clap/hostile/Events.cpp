// What a host sends with a block: events no host should send, lists that lie, tempos and transports.

#include "HostileClapHost.h"

// Builds the rows that hand a running instance blocks whose events, lists, tempos and block
// lengths no honest host would send, and judges what comes back. Each row is a name and a lambda
// that takes the loaded module and the host app, makes its own ClapInstance, starts it, fills
// ClapBlocks and calls process. Refused blocks, complaints from heardRight, parameters left
// outside their range, output that changes with the block split, and a lost flush all become a
// Finding; an empty Finding is a pass. Only the last row calls stop, and it must do so before it
// calls flush.
std::vector<ClapRow> eventsRows()
{
    return {
        {"EventsNoHostShouldSend",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             plugin.start(512);
             // The vector is sized from count and then filled one index at a time by get_info; an
             // index that get_info refuses keeps a zero-initialised entry.
             std::vector<clap_param_info> params(plugin.params->count(plugin.plugin));
             for (uint32_t i = 0; i < params.size(); ++i)
                 plugin.params->get_info(plugin.plugin, i, &params[i]);
             Finding finding;
             for (int round = 0; round < 20; ++round)
             {
                 ClapBlock block(512);
                 // Event times start at 2000, far past the 512-frame block, and drop by 37 each
                 // time, so the list runs backwards. When the next step would reach 37 or less,
                 // the time jumps to 3000: 2000, 1963, …, 39, 2, then 3000.
                 uint32_t time = 2000;
                 for (const auto& info : params)
                     for (double value : {kNaN, kInfinity, -kInfinity, 1e300, -1e300, info.max_value + 5.0,
                                          info.min_value - 5.0, (info.min_value + info.max_value) / 2})
                     {
                         // Out of order, past the block, with cookies of other parameters.
                         block.addParam(info.id, value, time, params[(time + 1) % params.size()].cookie);
                         time = time > 37 ? time - 37 : 3000;
                     }
                 // After all the later events, two parameter events at frame 0 follow: one for id
                 // 12345 and one for CLAP_INVALID_ID.
                 block.addParam(12345, 0.5, 0);
                 block.addParam(CLAP_INVALID_ID, 0.5, 0);
                 // The header claims the size of a whole clap_event_note at frame 5 with flags 0.
                 // The stored entry is value-initialised, and only this header is copied into it.
                 clap_event_header noteOn{sizeof(clap_event_note), 5, CLAP_CORE_EVENT_SPACE_ID,
                                          CLAP_EVENT_NOTE_ON, 0};
                 block.events.push_back({});
                 block.events.back().header = noteOn;
                 // All twenty rounds go to one instance, so whatever the earlier rounds left
                 // behind meets each new list; the first refusal or heard complaint ends the row.
                 if (plugin.process(block) != CLAP_PROCESS_CONTINUE)
                     return Finding{"the block was refused"};
                 if (auto heard = block.heardRight(); !heard.empty())
                     return heard;
             }
             // The negated range test also catches NaN, because every comparison with NaN is
             // false.
             for (const auto& info : params)
             {
                 const double now = plugin.value(info.id);
                 if (!(now >= info.min_value && now <= info.max_value))
                     finding += std::string(info.name) + " is now " + std::to_string(now) + "; ";
             }
             return finding + stillPlays(plugin);
         }},
        {"EventListsThatLie",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             plugin.start(512);
             // A list that claims four billion events and has none: counted,
             // not timed, so that a busy machine decides nothing.
             static long long reads = 0;
             ClapBlock block(512);
             // size claims UINT32_MAX events, while get answers null for every index.
             block.inEvents.size = [](const clap_input_events*) { return UINT32_MAX; };
             block.inEvents.get = [](const clap_input_events*, uint32_t) -> const clap_event_header*
             {
                 ++reads;
                 return nullptr;
             };
             // This block also has no output list.
             block.data.out_events = nullptr;
             plugin.process(block);
             Finding finding;
             // A plug-in that stops reading within 4 × 4096 = 16384 calls passes; one that walks
             // the claimed count is caught by the counter, not by a clock.
             if (reads > 4 * 4096)
                 finding += "a list that lies was read " + std::to_string(reads) + " times; ";
             // The second call reuses the same block with no input list at all; every other field
             // stays as the first call left it.
             block.data.in_events = nullptr;
             plugin.process(block);
             return finding + block.heardRight() + stillPlays(plugin);
         }},
        {"TemposAndTransportsNoHostShouldSend",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             plugin.start(512);
             // Each tempo gets a fresh block, with Tempo Sync set to 1.0 at the block's first
             // frame.
             for (double tempo : {kNaN, 0.0, -120.0, 1e300, kInfinity})
             {
                 ClapBlock block(512);
                 block.setTempo(tempo, true);
                 block.addParam(plugin.idOf("Tempo Sync"), 1.0, 0);
                 if (plugin.process(block) != CLAP_PROCESS_CONTINUE)
                     return "a block at " + std::to_string(tempo) + " bpm was refused";
                 if (auto heard = block.heardRight(); !heard.empty())
                     return "at " + std::to_string(tempo) + " bpm " + heard;
             }
             // All five tempos passed.
             return Finding{};
         }},

        {"OutputDoesNotDependOnTheBlocksLengths",
         [](const ClapModule& module, ClapHostApp& app)
         {
             // A point names a parameter as idOf expects it, gives the value to set, and gives a
             // frame counted from the start of the whole stream, not from any block.
             struct Point
             {
                 const char* name;
                 double value;
                 uint32_t frame;
             };
             // Frames 700, 2000, 3000 and 6000 all lie inside the 8192 frames that every split
             // covers.
             const std::vector<Point> automation{{"Depth", 0.3, 700},
                                                 {"Wave Shape", 0.0, 2000},
                                                 {"Tempo Sync", 0.0, 3000},
                                                 {"Depth", 1.0, 6000}};
             // Each call makes a fresh instance, so runs share no state. A point goes into the
             // block whose frames [start, start + length) hold it, at point.frame − start. With
             // 64-frame blocks, Depth at 700 lands in the block starting at 640, at frame 60. Only
             // output channel 1 is collected.
             const auto heard = [&](const std::vector<uint32_t>& lengths, bool automated)
             {
                 ClapInstance plugin(module, app);
                 plugin.start(512);
                 std::vector<float> out;
                 uint32_t start = 0;
                 for (const uint32_t length : lengths)
                 {
                     ClapBlock block(length);
                     if (automated)
                         for (const auto& point : automation)
                             if (point.frame >= start && point.frame < start + length)
                                 block.addParam(plugin.idOf(point.name), point.value, point.frame - start);
                     plugin.process(block);
                     out.insert(out.end(), block.out[1].begin(), block.out[1].end());
                     start += length;
                 }
                 return out;
             };
             // Every split totals 8192 frames: 16×512, 128×64, 8192×1, and
             // 512+1+37+64+500+3+256+511+6308. other is indexed by reference's size, which relies
             // on these totals being equal.
             const std::vector<std::vector<uint32_t>> splits{std::vector<uint32_t>(16, 512),
                                                             std::vector<uint32_t>(128, 64),
                                                             std::vector<uint32_t>(8192, 1),
                                                             {512, 1, 37, 64, 500, 3, 256, 511, 6308}};
             for (const bool automated : {false, true})
             {
                 // With automation and without it, the 512-frame split is the reference. Every
                 // sample of each other split must lie within 1e-6 of it.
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
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             plugin.start(1024);
             std::vector<clap_param_info> params(plugin.params->count(plugin.plugin));
             for (uint32_t i = 0; i < params.size(); ++i)
                 plugin.params->get_info(plugin.plugin, i, &params[i]);
             // The fixed seed gives the same 300 blocks on every run, so the round number in a
             // finding points to the same block again.
             std::mt19937 random(23);
             for (int round = 0; round < 300; ++round)
             {
                 // Lengths run from 1 to 1024, the most that start(1024) allowed.
                 const auto length = static_cast<uint32_t>(1 + random() % 1024);
                 ClapBlock block(length);
                 std::vector<uint32_t> times;
                 // Six times in [0, length) are sorted, so the events come in order but may share
                 // a frame.
                 for (int point = 0; point < 6; ++point)
                     times.push_back(static_cast<uint32_t>(random() % length));
                 std::sort(times.begin(), times.end());
                 for (const uint32_t time : times)
                 {
                     // Each event sets a randomly chosen parameter to one of 1001 evenly spaced
                     // values from min to max. For example, 250 out of 1000 on a 0–20 range gives
                     // 5.0.
                     const auto& info = params[random() % params.size()];
                     block.addParam(info.id,
                                    info.min_value + (info.max_value - info.min_value) *
                                                         static_cast<double>(random() % 1001) / 1000.0,
                                    time);
                 }
                 if (plugin.process(block) != CLAP_PROCESS_CONTINUE)
                     return "block " + std::to_string(round) + " was refused";
                 if (auto heard = block.heardRight(); !heard.empty())
                 {
                     // Bypass passes the input through, which is no louder than itself.
                     return "block " + std::to_string(round) + ": " + heard;
                 }
             }
             // Whatever the 300 blocks did, every parameter must read back inside its declared
             // range.
             Finding finding;
             for (const auto& info : params)
             {
                 const double now = plugin.value(info.id);
                 if (!(now >= info.min_value && now <= info.max_value))
                     finding += std::string(info.name) + " reads " + std::to_string(now) + "; ";
             }
             return finding;
         }},
        {"LessRoomForWhatThePlugInTellsThanDeclared",
         [](const ClapModule& module, ClapHostApp& app)
         {
             // An output list that is always full.
             ClapInstance plugin(module, app);
             plugin.start(256);
             // try_push on this list always answers false, and its ctx is null, so nothing the
             // plug-in tries to send out can be delivered.
             const clap_output_events full{nullptr, [](const clap_output_events*, const clap_event_header*)
                                           { return false; }};
             ClapBlock block(256);
             block.addParam(plugin.idOf("Depth"), 0.4, 10);
             block.data.out_events = &full;
             if (plugin.process(block) != CLAP_PROCESS_CONTINUE)
                 return Finding{"the block was refused"};
             // The instance is stopped before flush. flush then gets a one-event list setting
             // Depth to 0.75 and the same full output list. The row requires the input to take
             // effect even though nothing can be told back.
             plugin.stop();
             ClapBlock flushed(1);
             flushed.addParam(plugin.idOf("Depth"), 0.75, 0);
             plugin.params->flush(plugin.plugin, &flushed.inEvents, &full);
             // heardRight judges the processed block from before the flush.
             return block.heardRight() +
                    (plugin.value(plugin.idOf("Depth")) == 0.75 ? Finding{} : Finding{"the flush was lost"});
         }},
    };
}
