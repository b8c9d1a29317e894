#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/urid/urid.h>

#include <cstdint>

// The URIDs the guard speaks in, mapped once through the host's map when an
// instance is made.
struct Urids
{
    explicit Urids(const LV2_URID_Map& map, const char* pluginUri);

    LV2_URID plugin, sequence, chunk, object, blank, urid, floatType, doubleType, intType, longType, boolType,
        stringType;
    LV2_URID frameTime, beatTime;
    LV2_URID patchSet, patchGet, patchProperty, patchValue, patchSubject;
    LV2_URID timePosition, stateChanged;
    // The parameters', in the order of the plug-in's table.
    LV2_URID parameters[16];
    LV2_URID stateKey, programKey;
};

// A patch:Set of one property to a float, laid out as a sequence carries it.
struct SetMessage
{
    LV2_Atom atom;
    LV2_Atom_Object_Body object;
    LV2_Atom_Property_Body propertyKey;
    std::uint32_t property, propertyPad;
    LV2_Atom_Property_Body valueKey;
    float value;
    std::uint32_t valuePad;

    SetMessage(const Urids& urids, LV2_URID property, float value);
};

// A sequence written into a buffer of a given capacity: each event goes in
// whole or not at all, never past the capacity, and the buffer always holds
// a sequence a host can read.
class SequenceWriter
{
public:
    // False, writing nothing, for a buffer too small to hold a sequence.
    bool begin(LV2_Atom_Sequence* sequence, std::uint32_t capacityBytes, const Urids& urids);
    void append(std::int64_t frame, const LV2_Atom& atom);

private:
    LV2_Atom_Sequence* target = nullptr;
    std::uint32_t capacity = 0;
};

// The events of a sequence whose atom says it holds `size` bytes of body, read
// no further than that, nor past a count: each event whose body fits is handed
// to take(event); one that runs past the end stops the reading.
template <typename Take>
void forEachEvent(const LV2_Atom_Sequence& sequence, std::uint32_t mostEvents, Take&& take)
{
    const auto* body = reinterpret_cast<const std::uint8_t*>(&sequence.body);
    const std::uint32_t size = sequence.atom.size;
    std::uint32_t at = sizeof(LV2_Atom_Sequence_Body);
    for (std::uint32_t count = 0; count < mostEvents && at <= size && size - at >= sizeof(LV2_Atom_Event);
         ++count)
    {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + at);
        const std::uint32_t room = size - at - static_cast<std::uint32_t>(sizeof(LV2_Atom_Event));
        if (event->body.size > room)
            return;
        take(*event);
        const std::uint64_t next = at + lv2_atom_pad_size(sizeof(LV2_Atom_Event) + event->body.size);
        if (next > size)
            return;
        at = static_cast<std::uint32_t>(next);
    }
}

// The value of a number atom whose body is whole, or false.
bool numberOf(const LV2_Atom& atom, const Urids& urids, double& value);

// The properties of a patch message read within its body: the subject, the
// property and the value, each null when the message names none.
struct PatchMessage
{
    const LV2_Atom* subject = nullptr;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
};
PatchMessage patchMessageOf(const LV2_Atom_Object& object, const Urids& urids);
