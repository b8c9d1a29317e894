// The plug-in's properties asked about and set as no host should, and read
// back as the host set them.

#include "HostileLv2Host.h"

#include "ParameterTable.h"

#include <lv2/patch/patch.h>

std::vector<Lv2Row> parametersRows()
{
    return {
        {"ParameterCallsWithNonsense",
         [](Lv2Context& c)
         {
             RawLv2 plugin(c.module);
             plugin.start();
             Finding finding;
             // Questions for what the plug-in has not, or of another subject.
             plugin.setAtom(0,
                            [&](LV2_Atom_Forge& f)
                            {
                                LV2_Atom_Forge_Frame object;
                                lv2_atom_forge_object(&f, &object, 0, plugin.map(LV2_PATCH__Get));
                                lv2_atom_forge_key(&f, plugin.map(LV2_PATCH__property));
                                lv2_atom_forge_urid(&f, plugin.map("https://elsewhere.invalid/volume"));
                                lv2_atom_forge_pop(&f, &object);
                            });
             plugin.setAtom(0,
                            [&](LV2_Atom_Forge& f)
                            {
                                LV2_Atom_Forge_Frame object;
                                lv2_atom_forge_object(&f, &object, 0, plugin.map(LV2_PATCH__Get));
                                lv2_atom_forge_key(&f, plugin.map(LV2_PATCH__subject));
                                lv2_atom_forge_urid(&f,
                                                    plugin.map("https://elsewhere.invalid/another-plugin"));
                                lv2_atom_forge_pop(&f, &object);
                            });
             plugin.setAtom(0,
                            [&](LV2_Atom_Forge& f)
                            {
                                LV2_Atom_Forge_Frame object;
                                lv2_atom_forge_object(&f, &object, 0, plugin.map(LV2_PATCH__Get));
                                lv2_atom_forge_key(&f, plugin.map(LV2_PATCH__property));
                                lv2_atom_forge_int(&f, 7);
                                lv2_atom_forge_pop(&f, &object);
                            });
             // All three go through the one 64-sample block; any reply in told() afterwards means
             // one of them was answered.
             Lv2Block block(64);
             plugin.run(block.left.data(), block.right.data(), 64);
             if (!plugin.told().empty())
                 finding += "a question about nothing the plug-in has was answered; ";
             // Many questions in one block are answered once each.
             for (int i = 0; i < 500; ++i)
                 plugin.get(nullptr, i % 64);
             // The replies to all 500 must collapse to one per entry of kParameters, so told()
             // must be exactly that size after the block.
             plugin.run(block.left.data(), block.right.data(), 64);
             if (plugin.told().size() != kParameters.size())
                 finding += "500 questions for all were not answered with each value; ";
             // The row's result also carries whatever block.heardRight() reports for the last
             // block.
             return finding + block.heardRight();
         }},
        {"ValuesReadBackAsTheHostSetThem",
         [](Lv2Context& c)
         {
             RawLv2 plugin(c.module);
             plugin.start();
             // depth, rateSync and shape are set to plain values, and rateSync is then set to NaN.
             plugin.set(ParameterIDs::depth, 0.25f, 10);
             plugin.set(ParameterIDs::rateSync, 5.0f, 11);
             // The expected values below keep rateSync at 5, so the NaN must leave the earlier
             // value in place.
             plugin.set(ParameterIDs::rateSync, kNaNf, 12);
             // shape is expected back bit for bit as 1.234567, with no rounding or snapping
             // between set and read.
             plugin.set(ParameterIDs::shape, 1.234567f, 13);
             const auto values = valuesOf(plugin);
             Finding finding;
             const std::pair<const char*, float> expected[]{{ParameterIDs::depth, 0.25f},
                                                            {ParameterIDs::rateSync, 5.0f},
                                                            {ParameterIDs::shape, 1.234567f}};
             // Values are compared exactly as floats. An id missing from valuesOf is reported as
             // "nothing"; one with another value is reported with its value.
             for (const auto& [id, value] : expected)
                 if (values.count(id) == 0 || values.at(id) != value)
                     finding += std::string(id) + " reads " +
                                (values.count(id) > 0 ? std::to_string(values.at(id)) : "nothing") +
                                ", not " + std::to_string(value) + "; ";
             return finding;
         }},
    };
}
