// The blocks a host hands over: ports that do not match, and blocks longer than activated.

#include "HostileClapHost.h"

std::vector<ClapRow> blockShapesRows()
{
    return {
        {"BlocksThatDoNotMatchThePorts",
         [](const ClapModule& module, ClapHostApp& app)
         {
             ClapInstance plugin(module, app);
             plugin.start(256);
             // The array outlives each block because the "two output ports" mistake captures it by
             // reference and leaves the block's audio_outputs pointing into it while process runs.
             clap_audio_buffer twoPorts[2]{};
             // Each entry pairs a label, used in the finding's text, with a change that spoils one
             // field of an otherwise fresh block.
             const std::pair<const char*, std::function<void(ClapBlock&)>> mistakes[]{
                 {"one channel", [](ClapBlock& b) { b.outputPorts.channel_count = 1; }},
                 {"no channel array", [](ClapBlock& b) { b.inputPorts.data32 = nullptr; }},
                 {"a null channel", [](ClapBlock& b) { b.outPointers[1] = nullptr; }},
                 {"no input port", [](ClapBlock& b) { b.data.audio_inputs_count = 0; }},
                 {"a null port array", [](ClapBlock& b) { b.data.audio_outputs = nullptr; }},
                 {"two output ports",
                  [&](ClapBlock& b)
                  {
                      twoPorts[0] = twoPorts[1] = b.outputPorts;
                      b.data.audio_outputs = twoPorts;
                      b.data.audio_outputs_count = 2;
                  }},
             };
             Finding finding;
             for (const auto& [what, spoil] : mistakes)
             {
                 // A fresh block for each mistake keeps the spoils apart; reusing one block would
                 // let the earlier mistakes compound with the later ones.
                 ClapBlock block(256);
                 spoil(block);
                 // A spoiled block passes only when process answers CLAP_PROCESS_ERROR; any other
                 // status is a finding.
                 if (plugin.process(block) != CLAP_PROCESS_ERROR)
                     finding += std::string("a block with ") + what + " was not refused; ";
                 // Whatever heardRight reports is kept too, so a refused block still counts
                 // against the plug-in if it left something in the output.
                 if (auto heard = block.heardRight(); !heard.empty())
                     finding += std::string("with ") + what + ": " + heard + "; ";
             }
             // Once all six mistakes have been tried, the same instance must still play.
             return finding + stillPlays(plugin);
         }},
        {"ABlockLongerThanAnnouncedSoundsAsAnnouncedOnes",
         [](const ClapModule& module, ClapHostApp& app)
         {
             // Each call makes a fresh instance and plays 2048 samples at 0.75 in blocks of the
             // given length, with Depth set to 1 at the first sample of the first block.
             const auto heard = [&](uint32_t length)
             {
                 ClapInstance plugin(module, app);
                 plugin.start(128);
                 std::vector<float> out;
                 // A length of 2048 plays one block and a length of 128 plays sixteen; both runs
                 // come to 2048 samples.
                 for (uint32_t start = 0; start < 2048; start += length)
                 {
                     ClapBlock block(length, 0.75f);
                     if (start == 0)
                         block.addParam(plugin.idOf("Depth"), 1.0, 0);
                     plugin.process(block);
                     out.insert(out.end(), block.out[0].begin(), block.out[0].end());
                 }
                 return out;
             };
             // The whole run hands over one block of 2048 to an instance started for 128; the
             // pieces run stays within that size.
             const auto whole = heard(2048), pieces = heard(128);
             for (size_t i = 0; i < whole.size(); ++i)
                 if (std::abs(whole[i] - pieces[i]) > 1e-6f)
                     return "sample " + std::to_string(i) + " differs: " + std::to_string(whole[i]) +
                            " against " + std::to_string(pieces[i]);
             return Finding{};
         }},
    };
}
