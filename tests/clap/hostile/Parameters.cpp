// The parameters extension asked what no host should ask.

#include "HostileClapHost.h"

// Builds the rows that call the parameters extension with ids, indexes, pointers, sizes and texts
// it should refuse, and check that values set through blocks read back as set. Depth and Rate (Hz)
// are found by name through idOf. Answers that should be false are gathered by claimed, while the
// buffer cases check what the plug-in wrote.
std::vector<ClapRow> parametersRows()
{
    return {
        {"ParameterCallsWithNonsense",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             const auto* p = plugin.params;
             const clap_id depth = plugin.idOf("Depth"), rate = plugin.idOf("Rate (Hz)");
             clap_param_info info{};
             double value = 0.0;
             char text[64]{};
             // huge is a megabyte of 'x' ending in one zero, a C string of 1048575 characters.
             // hugeOut is a megabyte of zeros to write into.
             std::vector<char> huge(1 << 20, 'x');
             huge.back() = 0;
             std::vector<char> hugeOut(1 << 20);
             Finding finding =
                 claimed(p->get_info(plugin.plugin, 9, &info), "get_info(9)") +
                 claimed(p->get_info(plugin.plugin, UINT32_MAX, &info), "get_info(UINT32_MAX)") +
                 claimed(p->get_info(plugin.plugin, 0, nullptr), "get_info(0, null)") +
                 claimed(p->get_value(plugin.plugin, 12345, &value), "get_value(unknown)") +
                 claimed(p->get_value(plugin.plugin, depth, nullptr), "get_value(null)") +
                 claimed(p->value_to_text(plugin.plugin, 12345, 0.5, text, 64), "value_to_text(unknown)") +
                 claimed(p->value_to_text(plugin.plugin, depth, kNaN, text, 64), "value_to_text(NaN)") +
                 claimed(p->value_to_text(plugin.plugin, depth, kInfinity, text, 64),
                         "value_to_text(infinity)") +
                 claimed(p->value_to_text(plugin.plugin, depth, 0.5, nullptr, 64),
                         "value_to_text(null buffer)") +
                 claimed(p->value_to_text(plugin.plugin, depth, 0.5, text, 0), "value_to_text(size 0)") +
                 claimed(p->text_to_value(plugin.plugin, depth, "nan", &value), "text_to_value(\"nan\")") +
                 claimed(p->text_to_value(plugin.plugin, depth, "garbage", &value),
                         "text_to_value(\"garbage\")") +
                 claimed(p->text_to_value(plugin.plugin, depth, huge.data(), &value),
                         "text_to_value(a megabyte)") +
                 claimed(p->text_to_value(plugin.plugin, depth, nullptr, &value), "text_to_value(null)") +
                 claimed(p->text_to_value(plugin.plugin, 12345, "0.5", &value), "text_to_value(unknown)");
             // A one-byte buffer has room only for the terminator. If the call for rate 1e9
             // answers true, that byte must have become 0.
             char one[1]{'z'};
             if (p->value_to_text(plugin.plugin, rate, 1e9, one, 1) && one[0] != 0)
                 finding += "a one-byte buffer was left unterminated; ";
             // Given a megabyte of room, the text for rate 5.0 must still come out, and be 64
             // characters or fewer.
             if (!p->value_to_text(plugin.plugin, rate, 5.0, hugeOut.data(),
                                   static_cast<uint32_t>(hugeOut.size())) ||
                 std::strlen(hugeOut.data()) > 64)
                 finding += "value_to_text into a megabyte failed; ";
             // "1e9" may be accepted for rate only if the value it gives is at most 20.
             if (p->text_to_value(plugin.plugin, rate, "1e9", &value) && value > 20.0)
                 finding += "text_to_value(\"1e9\") gave " + std::to_string(value) + "; ";
             return finding;
         }},

        {"ValuesReadBackAsTheHostSetThem",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             plugin.start(512);
             const clap_id depth = plugin.idOf("Depth");
             // Depth is set to 0.25 and then to NaN, each at frame 100 of its own block. It must
             // still read exactly 0.25, so the NaN has to leave it untouched.
             for (const double value : {0.25, kNaN})
             {
                 ClapBlock block(512);
                 block.addParam(depth, value, 100);
                 plugin.process(block);
             }
             return plugin.value(depth) == 0.25 ? Finding{}
                                                : "depth reads " + std::to_string(plugin.value(depth)) +
                                                      " after 0.25 and a value that is no number";
         }},
    };
}
