/*
 * Drives the plug-in's LV2 entry points by hand. Lv2Module opens the shared library and takes
 * descriptor 0. RawLv2 instantiates that descriptor with a URID map, an options list and the
 * bounded-block feature, and start connects the control ports and activates it. Between blocks,
 * set, get, setAtom and transport append events to one atom sequence forged into controlBuffer;
 * run closes that sequence, lets spoil alter it and runs the block. told then reads the notify
 * buffer, and save and restore use the state interface with a map as the host's store.
 */
#include "RawLv2Host.h"

#include "ParameterTable.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

Lv2Module::Lv2Module(const std::string& bundle) : bundlePath(bundle + "/")
{
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than mid-run;
    // RTLD_LOCAL keeps the library's symbols out of the global scope. A failed load leaves
    // descriptor null, which RawLv2 treats as not ready.
    handle = dlopen((bundle + "/libLumivex.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    // Both entries are kept as raw function pointers so that tests can call them with other
    // indices; a missing symbol gives null.
    entry = reinterpret_cast<const LV2_Descriptor* (*)(std::uint32_t)>(dlsym(handle, "lv2_descriptor"));
    editorEntry =
        reinterpret_cast<const LV2UI_Descriptor* (*)(std::uint32_t)>(dlsym(handle, "lv2ui_descriptor"));
    // Only index 0 is used as the plug-in itself.
    descriptor = entry != nullptr ? entry(0) : nullptr;
}

Lv2Module::~Lv2Module()
{
    if (handle != nullptr)
        dlclose(handle);
}

std::string lv2BundleUnderTest(const char* builtBundle)
{
    const char* other = std::getenv("LUMIVEX_LV2_BUNDLE");
    // An empty variable counts as unset, so the built bundle is used.
    return other != nullptr && *other != 0 ? other : builtBundle;
}

RawLv2::RawLv2(const Lv2Module& module, const Lv2Setup& setup) : descriptor(module.descriptor)
{
    if (descriptor == nullptr)
        return;
    // Both widths are filled so that whichever option type is chosen points at a value living as
    // long as this object.
    maxBlockInt = static_cast<std::int32_t>(setup.maxBlock);
    maxBlockLong = setup.maxBlock;
    const LV2_URID key = map(LV2_BUF_SIZE__maxBlockLength);
    // With withMaxBlock false no maxBlockLength option is sent at all, so the plug-in sees only
    // the terminating entry.
    if (setup.withMaxBlock)
        options.push_back(setup.maxBlockAsLong
                              ? LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, key, sizeof(std::int64_t),
                                                   map(LV2_ATOM__Long), &maxBlockLong}
                              : LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, key, sizeof(std::int32_t),
                                                   map(LV2_ATOM__Int), &maxBlockInt});
    // The all-zero entry ends the options array; optionsFeature points into this vector's data, so
    // nothing may be added to it afterwards.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    mapFeature = {LV2_URID__map, &urids.feature};
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[]{&mapFeature, &optionsFeature, &boundedFeature, nullptr};
    // A null handle here makes ready() false and lets the destructor skip deactivate and cleanup.
    handle = descriptor->instantiate(descriptor, setup.sampleRate, module.bundlePath.c_str(), features);
    // The forge uses the same map as the plug-in, so the URIDs it writes are the ones the plug-in
    // decodes.
    lv2_atom_forge_init(&forge, &urids.feature);
}

RawLv2::~RawLv2()
{
    if (handle == nullptr)
        return;
    descriptor->deactivate(handle);
    descriptor->cleanup(handle);
}

LV2_URID RawLv2::parameter(const char* id)
{
    // A parameter's URI is the plug-in URI, a colon and the ID; the map hands back the same URID
    // for the same ID on every call.
    return map(std::string(LUMIVEX_LV2_URI) + ":" + id);
}

void RawLv2::start()
{
    // Ports 0 to 3 are audio and are connected per block in run; ports 4 to 8 point at buffers and
    // floats this object owns, so they stay valid for its lifetime.
    descriptor->connect_port(handle, 4, controlBuffer.data());
    descriptor->connect_port(handle, 5, notifyBuffer.data());
    descriptor->connect_port(handle, 6, &latency);
    descriptor->connect_port(handle, 7, &freeWheeling);
    descriptor->connect_port(handle, 8, &enabled);
    descriptor->activate(handle);
}

void RawLv2::beginSequence()
{
    // Every set or get before one run adds to the same sequence; only the first call opens it.
    if (sequenceOpen)
        return;
    // The size is in bytes: 8192 64-bit words give 65536 bytes of room.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(controlBuffer.data()),
                              controlBuffer.size() * 8);
    // Unit 0 means frame times, matching the frame offsets each event is written with.
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    sequenceOpen = true;
}

void RawLv2::setAtom(std::int64_t frame, const std::function<void(LV2_Atom_Forge&)>& write)
{
    beginSequence();
    // The row's callback writes exactly one atom, which becomes this event's body.
    lv2_atom_forge_frame_time(&forge, frame);
    write(forge);
}

void RawLv2::set(const char* id, float value, std::int64_t frame)
{
    set(parameter(id), value, frame);
}

void RawLv2::set(LV2_URID parameterUrid, float value, std::int64_t frame)
{
    beginSequence();
    lv2_atom_forge_frame_time(&forge, frame);
    LV2_Atom_Forge_Frame object;
    // A value is a patch:Set object whose patch:property is the parameter's URID and whose
    // patch:value is a float atom.
    lv2_atom_forge_object(&forge, &object, 0, patchSet);
    lv2_atom_forge_key(&forge, patchProperty);
    lv2_atom_forge_urid(&forge, parameterUrid);
    lv2_atom_forge_key(&forge, patchValue);
    lv2_atom_forge_float(&forge, value);
    lv2_atom_forge_pop(&forge, &object);
}

void RawLv2::get(const char* id, std::int64_t frame)
{
    setAtom(frame,
            [&](LV2_Atom_Forge& f)
            {
                LV2_Atom_Forge_Frame object;
                // With a null id the patch:Get carries no property, which asks for every
                // parameter.
                lv2_atom_forge_object(&f, &object, 0, map(LV2_PATCH__Get));
                if (id != nullptr)
                {
                    lv2_atom_forge_key(&f, map(LV2_PATCH__property));
                    lv2_atom_forge_urid(&f, parameter(id));
                }
                lv2_atom_forge_pop(&f, &object);
            });
}

void RawLv2::transport(float bpm, bool playing)
{
    // Only kept here: run writes it as one time:Position event at frame 0, then clears it, so it
    // goes with the next block alone.
    position = std::make_pair(bpm, playing);
}

void RawLv2::run(float* left, float* right, std::uint32_t frames)
{
    beginSequence();
    if (position)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, map(LV2_TIME__speed));
        // The speed is 1 while rolling and 0 when stopped.
        lv2_atom_forge_float(&forge, position->second ? 1.0f : 0.0f);
        lv2_atom_forge_key(&forge, map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, position->first);
        lv2_atom_forge_pop(&forge, &object);
        position.reset();
    }
    // Popping the sequence frame writes its final size into the sequence header.
    lv2_atom_forge_pop(&forge, &sequence);
    sequenceOpen = false;
    if (spoil)
        std::exchange(spoil, nullptr)(*reinterpret_cast<LV2_Atom_Sequence*>(controlBuffer.data()));
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notifyBuffer.data());
    // Before each run the notify header declares the room the plug-in may fill, typed atom:Chunk;
    // the plug-in replaces it with its own sequence.
    notify->atom = {notifyCapacity, map(LV2_ATOM__Chunk)};
    // Outputs 2 and 3 share the input buffers, so the block's result replaces the samples it was
    // given.
    descriptor->connect_port(handle, 0, left);
    descriptor->connect_port(handle, 1, right);
    descriptor->connect_port(handle, 2, left);
    descriptor->connect_port(handle, 3, right);
    descriptor->run(handle, frames);
    // The next block's sequence starts empty.
    beginSequence();
    // The sequence is closed at once, leaving a valid empty sequence in controlBuffer until the
    // next set or run.
    lv2_atom_forge_pop(&forge, &sequence);
    sequenceOpen = false;
}

std::uint32_t RawLv2::notifiedBytes() const
{
    // The atom size counts only the body, so the header's 8 bytes are added: a body of 64 bytes
    // gives 72.
    return reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer.data())->atom.size + sizeof(LV2_Atom);
}

std::map<std::string, float> RawLv2::told()
{
    std::map<std::string, float> values;
    const auto* notify = reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer.data());
    // If the plug-in wrote nothing, the Chunk type run set is still there and the result is empty.
    if (notify->atom.type != map(LV2_ATOM__Sequence))
        return values;
    LV2_ATOM_SEQUENCE_FOREACH(notify, event)
    {
        if (event->body.type != map(LV2_ATOM__Object))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        const LV2_Atom *property = nullptr, *value = nullptr;
        // The query takes key and pointer pairs ending in 0; a key not in the object leaves its
        // pointer null.
        lv2_atom_object_get(object, map(LV2_PATCH__property), &property, map(LV2_PATCH__value), &value, 0);
        if (object->body.otype != map(LV2_PATCH__Set) || property == nullptr || value == nullptr ||
            value->type != map(LV2_ATOM__Float))
            continue;
        // Each known parameter's ID is mapped and compared with the property; unknown properties
        // are dropped, and a later event for the same ID replaces an earlier value.
        for (const auto& row : kParameters)
            if (reinterpret_cast<const LV2_Atom_URID*>(property)->body == parameter(row.id))
                values[row.id] = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
    }
    return values;
}

const LV2_State_Interface* RawLv2::stateInterface() const
{
    return static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
}

LV2_State_Status RawLv2::save(std::map<std::uint32_t, Lv2Stored>& stored)
{
    // The bytes are copied into a string under their key, so they outlive the plug-in's buffer; a
    // key stored twice keeps the last value, and the flags are not kept.
    const auto store = [](LV2_State_Handle state, std::uint32_t key, const void* value, std::size_t size,
                          std::uint32_t type, std::uint32_t) -> LV2_State_Status
    {
        (*static_cast<std::map<std::uint32_t, Lv2Stored>*>(state))[key] = {
            std::string(static_cast<const char*>(value), size), type};
        return LV2_STATE_SUCCESS;
    };
    // The map itself is the state handle the callback casts back.
    return stateInterface()->save(handle, store, &stored, 0, nullptr);
}

LV2_State_Status RawLv2::restore(const std::map<std::uint32_t, Lv2Stored>& stored)
{
    const auto retrieve = [](LV2_State_Handle state, std::uint32_t key, std::size_t* size,
                             std::uint32_t* type, std::uint32_t* flags) -> const void*
    {
        const auto& values = *static_cast<const std::map<std::uint32_t, Lv2Stored>*>(state);
        const auto found = values.find(key);
        // A key never stored answers null with size, type and flags untouched.
        if (found == values.end())
            return nullptr;
        *size = found->second.value.size();
        *type = found->second.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        // The pointer is into the map's string and stays valid while the map is unchanged.
        return found->second.value.data();
    };
    return stateInterface()->restore(handle, retrieve,
                                     const_cast<std::map<std::uint32_t, Lv2Stored>*>(&stored), 0, nullptr);
}
