// The buffers a host connects: null ones, ones never connected, blocks longer
// than it promised, and less room for what the plug-in tells than declared.

#include "HostileLv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Builds the rows that hand the plug-in buffers unlike the ones its ports describe; each row pairs
// a name with a lambda over the Lv2Context that returns a Finding.
std::vector<Lv2Row> blockShapesRows()
{
    return {
        {"BlocksThatDoNotMatchThePorts",
         [](Lv2Context& c)
         {
             Finding finding;
             // Each mistake is a label and a lambda that reconnects ports of an instance that has
             // already started; the labels pair ports 0 and 1 with the inputs, 2 and 3 with the
             // outputs, and 4 and 5 with the sequences.
             const std::pair<const char*, std::function<void(RawLv2&, Lv2Block&)>> mistakes[]{
                 {"null inputs",
                  [](RawLv2& p, Lv2Block& b)
                  {
                      p.descriptor->connect_port(p.handle, 0, nullptr);
                      p.descriptor->connect_port(p.handle, 1, nullptr);
                      p.descriptor->connect_port(p.handle, 2, b.left.data());
                      p.descriptor->connect_port(p.handle, 3, b.right.data());
                  }},
                 {"null outputs",
                  [](RawLv2& p, Lv2Block& b)
                  {
                      p.descriptor->connect_port(p.handle, 0, b.left.data());
                      p.descriptor->connect_port(p.handle, 1, b.right.data());
                      p.descriptor->connect_port(p.handle, 2, nullptr);
                      p.descriptor->connect_port(p.handle, 3, nullptr);
                  }},
                 {"no sequences",
                  [](RawLv2& p, Lv2Block&)
                  {
                      p.descriptor->connect_port(p.handle, 4, nullptr);
                      p.descriptor->connect_port(p.handle, 5, nullptr);
                  }},
                 {"ports past the last",
                  [](RawLv2& p, Lv2Block& b) { p.descriptor->connect_port(p.handle, 9999, b.left.data()); }},
             };
             for (const auto& [what, spoil] : mistakes)
             {
                 // Each mistake gets a fresh instance and block, so what one mistake leaves behind
                 // cannot cause or hide another's finding.
                 RawLv2 plugin(c.module);
                 plugin.start();
                 Lv2Block block(256);
                 spoil(plugin, block);
                 // The descriptor's run is called directly rather than plugin.run, so the plug-in
                 // sees the spoiled connections as they were left.
                 plugin.descriptor->run(plugin.handle, 256);
                 // Findings from all four mistakes are gathered rather than stopping at the first.
                 finding += block.heardRight();
             }
             // Never connected at all.
             RawLv2 bare(c.module);
             bare.descriptor->activate(bare.handle);
             bare.descriptor->run(bare.handle, 256);
             bare.start();
             return finding + stillPlays(bare);
         }},
        {"ABlockLongerThanAnnouncedSoundsAsAnnouncedOnes",
         [](Lv2Context& c)
         {
             // Renders 2048 left-channel samples in blocks of the given length, setting depth to
             // 1.0 before the first block; with maxBlock 128, heard(2048) runs one block sixteen
             // times the announced maximum, while heard(128) stays within it.
             const auto heard = [&](std::uint32_t length)
             {
                 Lv2Setup setup;
                 setup.maxBlock = 128;
                 RawLv2 plugin(c.module, setup);
                 plugin.start();
                 std::vector<float> out;
                 for (std::uint32_t start = 0; start < 2048; start += length)
                 {
                     Lv2Block block(length);
                     if (start == 0)
                         plugin.set("depth", 1.0f);
                     plugin.run(block.left.data(), block.right.data(), length);
                     out.insert(out.end(), block.left.begin(), block.left.end());
                 }
                 return out;
             };
             // Both renders are 2048 samples long, so the index loop stays inside both; the first
             // sample differing by more than 1e-6 is reported with both values.
             const auto whole = heard(2048), pieces = heard(128);
             for (std::size_t i = 0; i < whole.size(); ++i)
                 if (std::abs(whole[i] - pieces[i]) > 1e-6f)
                     return "sample " + std::to_string(i) + " differs: " + std::to_string(whole[i]) +
                            " against " + std::to_string(pieces[i]);
             return Finding{};
         }},
        {"LessRoomForWhatThePlugInTellsThanDeclared",
         [](Lv2Context& c)
         {
             Finding finding;
             // The rooms straddle the header sizes: an LV2_Atom is 8 bytes and an
             // LV2_Atom_Sequence header is 16, so 4 is less than an atom, 8 is exactly one, 15 is
             // one short of a sequence and 16 is exactly one.
             for (const std::uint32_t room : {0u, 4u, 8u, 15u, 16u, 40u, 100u})
             {
                 RawLv2 plugin(c.module);
                 plugin.start();
                 // What lies past the room the host gave must stay as it was.
                 auto* bytes = reinterpret_cast<std::uint8_t*>(plugin.notifyBuffer.data());
                 // Every byte of the notify buffer, with each element counted as eight bytes, gets
                 // the 0xA5 marker, so any byte the plug-in writes shows up.
                 std::memset(bytes, 0xA5, plugin.notifyBuffer.size() * 8);
                 plugin.notifyCapacity = room;
                 // A queued set and get give the plug-in things to tell of on the notify port
                 // during the run.
                 plugin.set("depth", 0.3f, 5);
                 plugin.get(nullptr);
                 // MIDI on the control port: the plug-in takes none, and tells of none.
                 plugin.setAtom(7,
                                [&](LV2_Atom_Forge& f)
                                {
                                    const std::uint8_t noteOn[]{0x90, 60, 100};
                                    lv2_atom_forge_atom(&f, sizeof noteOn, plugin.map(LV2_MIDI__MidiEvent));
                                    lv2_atom_forge_write(&f, noteOn, sizeof noteOn);
                                });
                 Lv2Block block(64);
                 // The host sets the room after the plug-in last wrote: run does it.
                 plugin.run(block.left.data(), block.right.data(), 64);
                 // The first bytes are read as a sequence header; used counts only when their type
                 // is Sequence, otherwise it is 0.
                 const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(bytes);
                 const std::uint32_t used =
                     sequence->atom.type == plugin.map(LV2_ATOM__Sequence) ? plugin.notifiedBytes() : 0;
                 // A write up to the larger of the room and an 8-byte atom header is allowed, so
                 // with room 0 or 4 the limit is 8 and a bare header is not a finding.
                 if (used > std::max<std::uint32_t>(room, sizeof(LV2_Atom)))
                     finding += "with " + std::to_string(room) + " bytes of room it wrote " +
                                std::to_string(used) + "; ";
                 // Scans from that same limit up to byte 512 for a byte that lost its marker; only
                 // the first changed byte per room is reported.
                 for (std::size_t i = std::max<std::uint32_t>(room, sizeof(LV2_Atom)); i < 512; ++i)
                     if (bytes[i] != 0xA5)
                     {
                         finding += "with " + std::to_string(room) + " bytes of room it wrote byte " +
                                    std::to_string(i) + "; ";
                         break;
                     }
                 // A sequence is required only where the room holds a whole 16-byte sequence
                 // header.
                 if (room >= sizeof(LV2_Atom_Sequence) &&
                     sequence->atom.type != plugin.map(LV2_ATOM__Sequence))
                     finding += "with " + std::to_string(room) + " bytes of room it left no sequence; ";
                 // Events are walked only at 16 bytes or more, where the header read above lies
                 // within the room.
                 if (room >= 16)
                     LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
                     {
                         if (event->body.type == plugin.map(LV2_MIDI__MidiEvent))
                             finding += "it echoed MIDI it does not take; ";
                         // A frame outside 0 to 63 lies outside the 64-frame block just run.
                         if (event->time.frames < 0 || event->time.frames >= 64)
                             finding +=
                                 "it told of an event at frame " + std::to_string(event->time.frames) + "; ";
                     }
                 finding += block.heardRight();
             }
             return finding;
         }},
    };
}
