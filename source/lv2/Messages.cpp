/*
 * Builds and reads the atoms the guard exchanges with host and wrapper. Urids maps each URI once
 * through the host's map. SetMessage lays out a fixed patch:Set object for one float value, and
 * SequenceWriter appends events to a sequence without passing a byte capacity. numberOf and
 * patchMessageOf read numbers and patch properties from incoming atoms without reading past their
 * declared sizes. A Urids must exist before the others are used, since every one of them compares
 * or writes its URIDs.
 */
#include "Messages.h"

#include "FrameworkFormats.h"
#include "ParameterTable.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <cstring>
#include <string>

static_assert(sizeof(SetMessage) == 64, "a patch:Set as a sequence carries it, without padding of its own");
static_assert(kParameters.size() <= sizeof(Urids::parameters) / sizeof(LV2_URID),
              "room for every parameter's URID");

Urids::Urids(const LV2_URID_Map& map, const char* pluginUri)
{
    // Parameter URIDs join the plug-in URI, the separator and the parameter's id; the state and
    // program keys are also built from the plug-in URI.
    const auto of = [&map](const std::string& uri) { return map.map(map.handle, uri.c_str()); };
    plugin = of(pluginUri);
    sequence = of(LV2_ATOM__Sequence);
    chunk = of(LV2_ATOM__Chunk);
    object = of(LV2_ATOM__Object);
    blank = of(LV2_ATOM__Blank);
    urid = of(LV2_ATOM__URID);
    floatType = of(LV2_ATOM__Float);
    doubleType = of(LV2_ATOM__Double);
    intType = of(LV2_ATOM__Int);
    longType = of(LV2_ATOM__Long);
    boolType = of(LV2_ATOM__Bool);
    stringType = of(LV2_ATOM__String);
    frameTime = of(LV2_ATOM__frameTime);
    beatTime = of(LV2_ATOM__beatTime);
    patchSet = of(LV2_PATCH__Set);
    patchGet = of(LV2_PATCH__Get);
    patchProperty = of(LV2_PATCH__property);
    patchValue = of(LV2_PATCH__value);
    patchSubject = of(LV2_PATCH__subject);
    timePosition = of(LV2_TIME__Position);
    stateChanged = of(LV2_STATE__StateChanged);
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        parameters[i] =
            of(std::string(pluginUri) + FrameworkFormats::kParameterSeparator + kParameters[i].id);
    stateKey = of(std::string(pluginUri) + FrameworkFormats::kStateKey);
    programKey = of(std::string(pluginUri) + FrameworkFormats::kProgramKey);
}

// The atom's size is everything after its 8-byte header, 64 - 8 = 56 bytes. The object id is 0,
// and each property carries a 4-byte value plus a pad to keep 8-byte alignment.
SetMessage::SetMessage(const Urids& urids, LV2_URID propertyUrid, float newValue)
    : atom{sizeof(SetMessage) - sizeof(LV2_Atom), urids.object}, object{0, urids.patchSet},
      propertyKey{urids.patchProperty, 0, {sizeof(std::uint32_t), urids.urid}}, property(propertyUrid),
      propertyPad(0), valueKey{urids.patchValue, 0, {sizeof(float), urids.floatType}}, value(newValue),
      valuePad(0)
{
}

bool SequenceWriter::begin(LV2_Atom_Sequence* sequence, std::uint32_t capacityBytes, const Urids& urids)
{
    // target is cleared first, so a failed begin makes every later append do nothing.
    target = nullptr;
    if (sequence == nullptr || capacityBytes < sizeof(LV2_Atom_Sequence))
        return false;
    target = sequence;
    capacity = capacityBytes;
    target->atom.type = urids.sequence;
    // An empty sequence holds only its body's unit and pad; unit 0 is the value readControl also
    // takes as frames.
    target->atom.size = sizeof(LV2_Atom_Sequence_Body);
    target->body.unit = 0;
    target->body.pad = 0;
    return true;
}

void SequenceWriter::append(std::int64_t frame, const LV2_Atom& atom)
{
    if (target == nullptr)
        return;
    const std::uint64_t used = sizeof(LV2_Atom) + target->atom.size;
    // An event is its time, its atom header and its body, padded to 8: a SetMessage needs 16 + 56
    // = 72 bytes.
    const std::uint64_t event = lv2_atom_pad_size(sizeof(LV2_Atom_Event) + atom.size);
    // An event that would pass capacity is dropped whole, never cut short.
    if (used + event > capacity)
        return;
    auto* written = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(target) + used);
    written->time.frames = frame;
    std::memcpy(&written->body, &atom, sizeof(LV2_Atom) + atom.size);
    target->atom.size += static_cast<std::uint32_t>(event);
}

bool numberOf(const LV2_Atom& atom, const Urids& urids, double& value)
{
    // Float, Int and Bool must be exactly 4 bytes, with Bool read as an int32, and Double and Long
    // exactly 8; anything else returns false and leaves value untouched.
    const void* body = &atom + 1;
    if ((atom.type == urids.floatType || atom.type == urids.intType || atom.type == urids.boolType) &&
        atom.size == 4)
    {
        if (atom.type == urids.floatType)
            value = *static_cast<const float*>(body);
        else
            value = *static_cast<const std::int32_t*>(body);
        return true;
    }
    if ((atom.type == urids.doubleType || atom.type == urids.longType) && atom.size == 8)
    {
        if (atom.type == urids.doubleType)
            value = *static_cast<const double*>(body);
        else
            value = static_cast<double>(*static_cast<const std::int64_t*>(body));
        return true;
    }
    return false;
}

PatchMessage patchMessageOf(const LV2_Atom_Object& object, const Urids& urids)
{
    PatchMessage message;
    const auto* body = reinterpret_cast<const std::uint8_t*>(&object.body);
    const std::uint32_t size = object.atom.size;
    // Walks the properties while a whole property header fits. A value running past the object
    // stops the walk, and a repeated key replaces the earlier one.
    for (std::uint64_t at = sizeof(LV2_Atom_Object_Body);
         at <= size && size - at >= sizeof(LV2_Atom_Property_Body);)
    {
        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(body + at);
        if (property->value.size > size - at - sizeof(LV2_Atom_Property_Body))
            break;
        if (property->key == urids.patchSubject)
            message.subject = &property->value;
        else if (property->key == urids.patchProperty)
            message.property = &property->value;
        else if (property->key == urids.patchValue)
            message.value = &property->value;
        // Each property is padded to 8 bytes, the layout atom objects use.
        at += lv2_atom_pad_size(sizeof(LV2_Atom_Property_Body) + property->value.size);
    }
    return message;
}
