// How a host hands states over and takes them.

#include "DocumentVariants.h"
#include "HostileClapHost.h"
#include "StateBlock.h"
#include "StateTrailer.h"

// Builds the rows that load states through streams that fail, lie or never end, load documents
// that hold no state, and check that saving and loading keep bytes, sound and bypass. RuledInput
// puts a rule between the plug-in and the bytes it holds, with at as the position, and
// ClapMemoryStream hands over a string whole. savedState gives the bytes an instance saves;
// comparing it before and after shows whether a refused load changed anything.
std::vector<ClapRow> stateStreamsRows()
{
    return {
        {"StateStreamsThatFail",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             const std::string good = savedState(plugin);
             const clap_id depth = plugin.idOf("Depth");
             // Each row pairs a read rule with whether the load should succeed. "An error half
             // way" reads 10 bytes at a time until the position passes 20, then fails. "More than
             // asked for" claims n + 100 after an honest read.
             const struct
             {
                 const char* what;
                 bool loads;
                 std::function<int64_t(RuledInput&, void*, uint64_t)> rule;
             } rows[]{
                 {"an error at once", false, [](RuledInput&, void*, uint64_t) { return int64_t{-1}; }},
                 {"an error half way", false,
                  [](RuledInput& s, void* b, uint64_t) { return s.at > 20 ? int64_t{-1} : s.honest(b, 10); }},
                 {"a byte at a time", true, [](RuledInput& s, void* b, uint64_t) { return s.honest(b, 1); }},
                 {"more than asked for", false,
                  [](RuledInput& s, void* b, uint64_t n)
                  { return s.honest(b, n) > 0 ? int64_t(n + 100) : 0; }},
                 {"nothing at all", false, [](RuledInput&, void*, uint64_t) { return int64_t{0}; }},
                 {"no end", false,
                  [](RuledInput&, void* b, uint64_t n)
                  {
                      std::memset(b, 'x', n);
                      return static_cast<int64_t>(n);
                  }},
                 {"garbage", false,
                  [](RuledInput&, void* b, uint64_t n)
                  {
                      // once is static and flips on each call, so reads alternate between n bytes
                      // of 'x' and 0. The flip carries over from one load, and one run, to the
                      // next.
                      static bool once = false;
                      std::memset(b, 'x', n);
                      once = !once;
                      return once ? static_cast<int64_t>(n) : 0;
                  }},
             };
             Finding finding;
             for (const auto& row : rows)
             {
                 // Each row gets a fresh instance, so a load that half took cannot reach the next
                 // row; depth is read before the load.
                 ClapInstance fresh(module, app);
                 double before = 0.0;
                 fresh.params->get_value(fresh.plugin, depth, &before);
                 // The good state with depth at 0.25: a load that took it changes depth.
                 std::string edited = good;
                 // The searched text is 18 characters long, so the three characters after it
                 // become 0.2; a value written 0.75 would become 0.25.
                 if (const auto at = edited.find("id=\"depth\" value=\""); at != std::string::npos)
                     edited.replace(at + 18, 3, "0.2");
                 RuledInput input{edited, 0, row.rule};
                 const bool loaded = fresh.state->load(fresh.plugin, &input.stream);
                 const bool changed = fresh.value(depth) != before;
                 // A row passes only when the load's answer and whether depth changed both equal
                 // loads: a refused load must leave depth, and an accepted one must change it.
                 if (loaded != row.loads || changed != row.loads)
                     finding += std::string("a stream with ") + row.what + " answered " +
                                (loaded ? "true" : "false") +
                                (changed ? " and changed depth; " : " and left depth; ");
             }
             // Saving into streams that fail, take nothing, or take a byte at a time.
             const struct
             {
                 const char* what;
                 bool saves;
                 int64_t (*write)(const clap_ostream*, const void*, uint64_t);
             } sinks[]{
                 {"an error", false, [](const clap_ostream*, const void*, uint64_t) { return int64_t{-1}; }},
                 {"nothing taken", false,
                  [](const clap_ostream*, const void*, uint64_t) { return int64_t{0}; }},
                 {"more taken than given", false,
                  [](const clap_ostream*, const void*, uint64_t n) { return static_cast<int64_t>(n + 1); }},
                 {"a byte at a time", true,
                  [](const clap_ostream*, const void*, uint64_t) { return int64_t{1}; }}};
             for (const auto& sink : sinks)
             {
                 // Each sink's write stands alone with a null ctx. Only the sink that takes one
                 // byte per call should let save answer true, which requires save to keep writing
                 // through partial writes.
                 const clap_ostream stream{nullptr, sink.write};
                 if (plugin.state->save(plugin.plugin, &stream) != sink.saves)
                     finding += std::string("saving into a stream with ") + sink.what + " answered " +
                                (sink.saves ? "false; " : "true; ");
             }
             return finding + claimed(plugin.state->load(plugin.plugin, nullptr), "load(null)") +
                    claimed(plugin.state->save(plugin.plugin, nullptr), "save(null)");
         }},

        {"StatesThatHoldNoState",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             // before and good are two saves of the same untouched instance.
             const auto before = savedState(plugin);
             const std::string good = savedState(plugin);
             std::string garbage(64, '\0');
             std::mt19937 random(3);
             for (auto& c : garbage)
                 c = static_cast<char>(random());
             // Five inputs: 64 random bytes from seed 3, a single byte, the first half of a good
             // state, a state block whose root element is Settings, and no bytes at all. Each load
             // must be refused.
             const std::pair<const char*, std::string> cases[]{
                 {"garbage", garbage},
                 {"one byte", "V"},
                 {"a truncated block", good.substr(0, good.size() / 2)},
                 {"another root", stateBlock("<Settings><PARAM id=\"depth\" value=\"0.25\"/></Settings>")},
                 {"nothing", ""}};
             Finding finding;
             for (const auto& [what, bytes] : cases)
             {
                 ClapMemoryStream stream;
                 stream.data = bytes;
                 finding +=
                     claimed(plugin.state->load(plugin.plugin, &stream.in), std::string("load of ") + what);
             }
             // Every refused load must leave the saved state identical, byte for byte.
             return finding +
                    (savedState(plugin) == before ? Finding{} : Finding{"a refused state changed it"});
         }},
        {"AStateThatNeverEnds",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             // Counted, not timed: past far more than any state holds, the
             // stream fails, so that a reader without a bound still returns.
             constexpr long long kMostAnyStateHolds = 16ll << 20;
             RuledInput input{"", 0,
                              [](RuledInput& s, void* buffer, uint64_t size) -> int64_t
                              {
                                  if (static_cast<long long>(s.at) > kMostAnyStateHolds)
                                      return -1;
                                  std::memset(buffer, 'x', size);
                                  s.at += size;
                                  return static_cast<int64_t>(size);
                              }};
             const bool loaded = plugin.state->load(plugin.plugin, &input.stream);
             if (static_cast<long long>(input.at) > kMostAnyStateHolds)
                 return "load read " + std::to_string(input.at) + " bytes of an endless stream";
             return claimed(loaded, "load from an endless stream");
         }},
        {"StatesThatReadShortButWhole",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             // The whole state arrives one byte per read and must still load, with depth reading
             // exactly 0.25.
             RuledInput input{stateBlock("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM "
                                         "id=\"depth\" value=\"0.25\"/></Parameters>"),
                              0, [](RuledInput& s, void* b, uint64_t) { return s.honest(b, 1); }};
             if (!plugin.state->load(plugin.plugin, &input.stream))
                 return Finding{"a whole state read a byte at a time was refused"};
             return plugin.value(plugin.idOf("Depth")) == 0.25 ? Finding{} : Finding{"it did not restore"};
         }},
        {"StatesThatDeclareADocumentType",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             plugin.start(256);
             const auto before = savedState(plugin);
             Finding finding;
             // Each document that declares a document type must be refused. Afterwards the saved
             // state must be unchanged and the instance must still play.
             for (const auto& [what, document] : documentTypeAttacks())
             {
                 ClapMemoryStream stream;
                 stream.data = stateBlock(document);
                 finding +=
                     claimed(plugin.state->load(plugin.plugin, &stream.in), std::string("load of ") + what);
             }
             if (savedState(plugin) != before)
                 finding += "a refused state changed it; ";
             return finding + stillPlays(plugin);
         }},
        {"AStateSavedAndLoadedGivesTheSameBytesAndSound",
         [](const ClapModule& module, ClapHostApp& app)
         {
             // Four settings go in at frame 0 of one 64-frame block before the save. restored and
             // fresh then load the same saved bytes and start alike.
             ClapInstance original(module, app);
             original.start(512);
             ClapBlock settings(64);
             settings.addParam(original.idOf("Depth"), 0.37, 0);
             settings.addParam(original.idOf("Tempo Sync"), 0.0, 0);
             settings.addParam(original.idOf("Rate (Hz)"), 9.5, 0);
             settings.addParam(original.idOf("Stereo Phase"), 0.25, 0);
             original.process(settings);
             const auto saved = savedState(original);
             ClapInstance restored(module, app), fresh(module, app);
             for (auto* instance : {&restored, &fresh})
             {
                 ClapMemoryStream stream;
                 stream.data = saved;
                 if (!instance->state->load(instance->plugin, &stream.in))
                     return Finding{"the saved state was refused"};
                 instance->start(512);
             }
             // Saving the restored instance again must reproduce the loaded bytes exactly.
             if (savedState(restored) != saved)
                 return Finding{"saved again, the state differs from the one loaded"};
             for (int round = 0; round < 20; ++round)
             {
                 ClapBlock a(512), b(512);
                 restored.process(a);
                 fresh.process(b);
                 // Twenty blocks from each instance must match exactly, with no tolerance, since
                 // the vectors are compared whole.
                 if (a.out != b.out)
                     return Finding{"two instances loaded from one state sound different"};
             }
             return Finding{};
         }},
        {"TheBypassTravelsWithTheState",
         [](const ClapModule& module, ClapHostApp& app)
         {
             // Loads a state into a new instance, processes a block made with 0.5f, and counts the
             // instance as bypassed when sample 500 of both output channels is exactly 0.5.
             const auto reopensBypassed = [&](const std::string& state)
             {
                 ClapInstance plugin(module, app);
                 ClapMemoryStream stream;
                 stream.data = state;
                 plugin.state->load(plugin.plugin, &stream.in);
                 plugin.start(512);
                 ClapBlock block(512, 0.5f);
                 plugin.process(block);
                 // Sample 500 lies near the end of the 512-frame block.
                 return block.out[0][500] == 0.5f && block.out[1][500] == 0.5f;
             };
             ClapInstance original(module, app);
             original.start(512);
             // Bypass goes to 1.0 at frame 0 before original is saved.
             ClapBlock block(64);
             block.addParam(original.idOf("Bypass"), 1.0, 0);
             original.process(block);
             Finding finding;
             if (!reopensBypassed(savedState(original)))
                 finding += "a state saved bypassed reopened active; ";
             // The VST3 wrapper's own trailer, as a VST3 host saved it.
             if (!reopensBypassed(stateBlock("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters/>") +
                                  trailerHolding(true)))
                 finding += "a state with the VST3's trailer did not reopen bypassed; ";
             // The second state is an empty Parameters document followed by trailerHolding(true);
             // it too must reopen bypassed.
             return finding;
         }},
    };
}
