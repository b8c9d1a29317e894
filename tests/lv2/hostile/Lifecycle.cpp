// How a host makes, starts and ends an instance: a module asked nonsense,
// features and options no host should give, blocks before activation, a
// module loaded again and again.

#include "HostileLv2Host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace
{
// An instantiation with the features the row lays out, cleaned up if made.
bool instantiates(const Lv2Module& module, double sampleRate, const LV2_Feature* const* features)
{
    // instantiates returns only whether instantiate gave a handle. A handle it gets is cleaned up
    // at once, so no instance made here outlives the check.
    const auto* descriptor = module.descriptor;
    LV2_Handle handle = descriptor->instantiate(descriptor, sampleRate, module.bundlePath.c_str(), features);
    if (handle != nullptr)
        descriptor->cleanup(handle);
    return handle != nullptr;
}
} // namespace

std::vector<Lv2Row> lifecycleRows()
{
    return {
        {"FactoryCallsWithNonsense",
         [](Lv2Context& c)
         {
             // These index past the first descriptor, up to the largest 32-bit index. Each
             // condition given to claimed is the case in which the module handed back a descriptor
             // for that index.
             Finding finding = claimed(c.module.entry(1) != nullptr, "a second descriptor") +
                               claimed(c.module.entry(UINT32_MAX) != nullptr, "descriptor 2^32-1");
             Lv2UridMap urids;
             // The option list gives a maximum block length of 512 as an Int atom. Its last entry,
             // with a zero key and a null value, ends the list as LV2 options lists are ended.
             std::int32_t block = 512;
             const LV2_Options_Option options[]{{LV2_OPTIONS_INSTANCE, 0,
                                                 urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(block),
                                                 urids.map(LV2_ATOM__Int), &block},
                                                {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
             // A URID map feature whose handle and map function are both null, so a plug-in that
             // calls it without a check would call through null.
             LV2_URID_Map nullMap{nullptr, nullptr};
             // The pieces the lists are built from: the working map, the broken map, the options
             // (const_cast only because LV2_Feature's data is non-const), the bounded-block-length
             // feature with no data, and a feature with no URI.
             const LV2_Feature map{LV2_URID__map, &urids.feature}, badMap{LV2_URID__map, &nullMap},
                 optionList{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)},
                 bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr}, noUri{nullptr, nullptr};
             // Each row of this table is a feature list and whether instantiation should work with
             // it. Only the list where a URI-less feature sits before a complete map, options and
             // bounded block length is expected to work.
             const struct
             {
                 const char* what;
                 std::vector<const LV2_Feature*> features;
                 bool instantiates;
             } lists[]{
                 {"no map", {&optionList, &bounded, nullptr}, false},
                 {"a map without its function", {&badMap, &optionList, &bounded, nullptr}, false},
                 {"no options", {&map, &bounded, nullptr}, false},
                 {"a feature without a URI", {&noUri, &map, &optionList, &bounded, nullptr}, true},
                 {"a list whose end is far off", std::vector<const LV2_Feature*>(200, &noUri), false},
             };
             // A null feature array is tried first; claimed gets the case in which the plug-in
             // instantiated anyway.
             finding += claimed(instantiates(c.module, 48000.0, nullptr), "instantiate with no features");
             // A result differing from the table's either way adds a finding naming the list. An
             // expected instantiation that failed reads "failed"; an expected refusal that worked
             // reads "worked".
             for (const auto& list : lists)
                 if (instantiates(c.module, 48000.0, list.features.data()) != list.instantiates)
                     finding += std::string("instantiate with ") + list.what +
                                (list.instantiates ? " failed; " : " worked; ");
             // After all the bad instantiations, an ordinary RawLv2 must still come up and play,
             // so the nonsense left nothing broken in the loaded module.
             RawLv2 plugin(c.module);
             if (!plugin.ready())
                 return finding + "a good instantiation afterwards failed";
             plugin.start();
             return finding + stillPlays(plugin);
         }},
        {"ModuleLoadedAndUnloadedManyTimes",
         [](Lv2Context&)
         {
             // Fifty rounds each load the bundle afresh and make an instance from it. plugin is
             // declared after again, so each round ends the instance before its module is
             // destroyed.
             for (int round = 0; round < 50; ++round)
             {
                 const Lv2Module again(lv2BundleUnderTest(LUMIVEX_LV2_BUNDLE));
                 RawLv2 plugin(again);
                 if (!plugin.ready())
                     return "load " + std::to_string(round) + " failed";
                 plugin.start();
                 if (auto heard = stillPlays(plugin); !heard.empty())
                     return "after load " + std::to_string(round) + ": " + heard;
             }
             return Finding{};
         }},
        {"BlocksBeforeActivation",
         [](Lv2Context& c)
         {
             RawLv2 plugin(c.module);
             // Only ports 4 and 5 are wired to the instance's control and notify buffers, and
             // start is not called, so the first block reaches run before any activate.
             plugin.descriptor->connect_port(plugin.handle, 4, plugin.controlBuffer.data());
             plugin.descriptor->connect_port(plugin.handle, 5, plugin.notifyBuffer.data());
             Finding finding;
             // Stage 0 runs a block before activation. Between the stages the plug-in is started
             // and then deactivated, so stage 1 runs a block after deactivate. A nonzero sample
             // 100 in either channel counts as processing.
             for (int stage = 0; stage < 2; ++stage)
             {
                 Lv2Block block(256);
                 plugin.run(block.left.data(), block.right.data(), 256);
                 if (block.left[100] != 0.0f || block.right[100] != 0.0f)
                     finding += stage == 0 ? "a block before activate was processed; "
                                           : "a block after deactivate was processed; ";
                 if (stage == 0)
                 {
                     plugin.start();
                     plugin.descriptor->deactivate(plugin.handle);
                 }
             }
             // The instance is activated again directly, and it must still play after both
             // unactivated blocks.
             plugin.descriptor->activate(plugin.handle);
             return finding + stillPlays(plugin);
         }},
        {"ActivationsNoHostCanMean",
         [](Lv2Context& c)
         {
             struct Case
             {
                 const char* what;
                 Lv2Setup setup;
             };
             // blockOf sets the maximum block length and whether it is passed as a Long, and
             // rateOf sets only the sample rate. Each starts from a default Lv2Setup, so every
             // case changes one thing.
             const auto blockOf = [](std::int64_t length, bool asLong)
             {
                 Lv2Setup setup;
                 setup.maxBlock = length;
                 setup.maxBlockAsLong = asLong;
                 return setup;
             };
             const auto rateOf = [](double rate)
             {
                 Lv2Setup setup;
                 setup.sampleRate = rate;
                 return setup;
             };
             Lv2Setup none;
             // The one case that leaves out the maximum block length entirely.
             none.withMaxBlock = false;
             const Case mistakes[]{
                 {"a block length of -512", blockOf(-512, false)},
                 {"a block length of 0", blockOf(0, false)},
                 {"a block length of 2^31-1", blockOf(INT_MAX, false)},
                 {"a block length of INT64_MAX as a Long", blockOf(INT64_MAX, true)},
                 {"a block length of -1 as a Long", blockOf(-1, true)},
                 {"no block length", none},
                 {"a sample rate that is no number", rateOf(std::nan(""))},
                 {"a sample rate of 0", rateOf(0.0)},
                 {"a negative sample rate", rateOf(-48000.0)},
                 {"an infinite sample rate", rateOf(std::numeric_limits<double>::infinity())},
                 {"a sample rate of 5 MHz", rateOf(5e6)},
             };
             Finding finding;
             // Every case gets its own RawLv2, and claimed gets ready(), so an instance that came
             // up with the mistaken setup is what gets reported.
             for (const auto& mistake : mistakes)
             {
                 RawLv2 plugin(c.module, mistake.setup);
                 finding += claimed(plugin.ready(), std::string("instantiate with ") + mistake.what);
             }
             // A large but sane block length given as a Long must be accepted and the instance
             // must play. This separates refusing the mistakes above from refusing Long values at
             // all.
             RawLv2 plugin(c.module, blockOf(65536, true));
             if (!plugin.ready())
                 return finding + "a block length of 65536 as a Long was refused";
             plugin.start();
             return finding + stillPlays(plugin);
         }},
    };
}
