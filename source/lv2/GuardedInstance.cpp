/*
 * Puts a checking layer between an LV2 host and the framework wrapper's own instance. instantiate
 * reads the host's features and options within bounds, then builds the wrapper's option and
 * feature lists with the block length it accepted, and creates the wrapper behind them. Every
 * later callback first recovers the instance through of(), which checks the mark, then asks the
 * stages whether the call may come now and from this thread. run reads the control sequence into
 * sieved points and cuts the block at them. It runs the wrapper piece by piece through runPiece,
 * whose notifications passOnNotifications forwards to the host. The values array is shared by all
 * three: patch:Set messages from host and wrapper update it, and patch:Get answers read it.
 */
#include "GuardedInstance.h"

#include "BlockHandoff.h"
#include "GuardedEditor.h"
#include "Limits.h"
#include "ParameterTable.h"
#include "Shield.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// The framework wrapper's own descriptor, which the guard calls into; this file only ever asks it
// for index 0.
extern "C" const LV2_Descriptor* lumivex_framework_lv2_descriptor(std::uint32_t index);

using guard::Call;
using guard::Stage;
using Port = FrameworkFormats::Port;

namespace
{
// Stamped on each instance by the constructor and cleared by cleanup just before delete, so of()
// refuses any handle whose mark differs.
constexpr std::uint32_t kGuardMark = 0x4c6d7632;
// A host's feature or option list without its end is read no further.
constexpr std::size_t kMostListed = 64;
// A control sequence holds far fewer events than this.
constexpr std::uint32_t kMostEventsRead = 4 * guard::BlockPoints::kCapacity;

// Counts entries up to the first one isEnd accepts, stopping at kMostListed, and a null list
// counts as empty. A list whose terminator sits at index 3 counts 3; one with no terminator in its
// first 64 entries counts 64, so callers never index past that.
template <typename Item, typename IsEnd> std::size_t listedCount(const Item* list, IsEnd&& isEnd)
{
    std::size_t count = 0;
    while (list != nullptr && count < kMostListed && !isEnd(list[count]))
        ++count;
    return count;
}

// What a parameter's values may be, by the steps of its kind.
std::uint32_t stepsOf(const ParameterRow& row)
{
    // A number has no steps, so it gives 0; any other kind counts end minus start, so a row from 0
    // to 3 gives 3, which the sieve learns with the range.
    return row.kind == ParameterKind::number ? 0u : static_cast<std::uint32_t>(row.end - row.start);
}

// Takes both atom:Object and atom:Blank, and only when the atom is big enough for an object body,
// so reading otype afterwards stays inside the event.
bool isObject(const LV2_Atom& atom, const Urids& urids)
{
    return (atom.type == urids.object || atom.type == urids.blank) &&
           atom.size >= sizeof(LV2_Atom_Object_Body);
}

// A message for the plug-in: one that names no subject or names it.
bool addressesThePlugIn(const PatchMessage& message, const Urids& urids)
{
    // A subject counts only as a URID atom of exactly URID size whose value is the plug-in's own
    // URI; any other subject makes the caller ignore the message.
    return message.subject == nullptr ||
           (message.subject->type == urids.urid && message.subject->size == sizeof(LV2_URID) &&
            *reinterpret_cast<const LV2_URID*>(message.subject + 1) == urids.plugin);
}

// Finds the parameter's index in kParameters by a linear search over urids.parameters; a missing,
// ill-typed or unknown property gives nothing.
std::optional<std::uint32_t> parameterOf(const LV2_Atom* property, const Urids& urids)
{
    if (property == nullptr || property->type != urids.urid || property->size != sizeof(LV2_URID))
        return std::nullopt;
    const auto urid = *reinterpret_cast<const LV2_URID*>(property + 1);
    for (std::uint32_t i = 0; i < kParameters.size(); ++i)
        if (urids.parameters[i] == urid)
            return i;
    return std::nullopt;
}

// The block length the host promises not to exceed: an Int or a Long option
// within the limits every format keeps.
std::optional<std::uint32_t> longestBlockOf(const LV2_Options_Option* options, const LV2_URID_Map& map)
{
    const LV2_URID key = map.map(map.handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = map.map(map.handle, LV2_ATOM__Int),
                   longType = map.map(map.handle, LV2_ATOM__Long);
    const auto count =
        listedCount(options, [](const LV2_Options_Option& o) { return o.key == 0 && o.value == nullptr; });
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& option = options[i];
        if (option.key != key || option.value == nullptr)
            continue;
        // The -1 stays when the value is neither an Int nor a Long of the right size, and then
        // fails the range check below.
        std::int64_t length = -1;
        if (option.type == intType && option.size == sizeof(std::int32_t))
            length = *static_cast<const std::int32_t*>(option.value);
        else if (option.type == longType && option.size == sizeof(std::int64_t))
            length = *static_cast<const std::int64_t*>(option.value);
        if (length >= 1 && length <= guard::kMostFramesPerBlock)
            return static_cast<std::uint32_t>(length);
        // Only the first option with this key is looked at: an out-of-range or ill-typed value
        // ends the search instead of falling through to a later entry.
        return std::nullopt;
    }
    return std::nullopt;
}

// Returns the data of the first matching feature among the counted entries; null entries and null
// URIs are skipped, and an absent feature gives null.
const void* findFeature(const LV2_Feature* const* features, std::size_t count, const char* uri)
{
    for (std::size_t i = 0; i < count; ++i)
        if (features[i] != nullptr && features[i]->URI != nullptr && std::strcmp(features[i]->URI, uri) == 0)
            return features[i]->data;
    return nullptr;
}
} // namespace

// Sets every parameter to its default and teaches the sieve each range and step count; silence and
// scratch are sized to the longest block so any piece fits in them.
GuardedInstance::GuardedInstance(const LV2_Descriptor& frameworkDescriptor, const LV2_URID_Map& map,
                                 std::uint32_t longest)
    : framework(frameworkDescriptor), urids(map, frameworkDescriptor.URI), longestBlock(longest),
      mark(kGuardMark), silence(longest, 0.0f), scratch(longest, 0.0f)
{
    std::array<guard::ParameterRange, kParameters.size()> ranges{};
    for (std::size_t i = 0; i < kParameters.size(); ++i)
    {
        const auto& row = kParameters[i];
        ranges[i] = {static_cast<std::uint32_t>(i), row.start, row.end, stepsOf(row)};
        values[i] = row.defaultValue;
    }
    sieve.learn(ranges.data(), ranges.size());
}

GuardedInstance* GuardedInstance::of(LV2_Handle handle)
{
    auto* self = static_cast<GuardedInstance*>(handle);
    // Checking inner also turns away an instance whose wrapper was never created.
    return self != nullptr && self->mark == kGuardMark && self->inner != nullptr ? self : nullptr;
}

LV2_Handle GuardedInstance::frameworkHandleOf(const void* handle)
{
    auto* self = of(const_cast<void*>(handle));
    return self != nullptr ? self->inner : nullptr;
}

guard::Caller GuardedInstance::caller() const
{
    // Only the thread currently inside run counts as the process call; any other thread is taken
    // as the main thread.
    return processing.isCallingThread() ? guard::Caller::insideProcess : guard::Caller::mainThread;
}

LV2_Handle GuardedInstance::instantiate(const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                                        const LV2_Feature* const* hostFeatures)
{
    const auto* framework = lumivex_framework_lv2_descriptor(0);
    const auto featureCount = listedCount(hostFeatures, [](const LV2_Feature* f) { return f == nullptr; });
    const auto* map =
        static_cast<const LV2_URID_Map*>(findFeature(hostFeatures, featureCount, LV2_URID__map));
    const auto* hostOptions =
        static_cast<const LV2_Options_Option*>(findFeature(hostFeatures, featureCount, LV2_OPTIONS__options));
    // Without the wrapper's descriptor, a URID map with a map function, the options feature, or a
    // finite sample rate within the guard's limits, instantiation returns null before anything is
    // allocated.
    if (framework == nullptr || map == nullptr || map->map == nullptr || hostOptions == nullptr ||
        !std::isfinite(sampleRate) || sampleRate < guard::kLowestSampleRate ||
        sampleRate > guard::kHighestSampleRate)
        return nullptr;
    const auto longest = longestBlockOf(hostOptions, *map);
    if (!longest)
        return nullptr;

    // Held by unique_ptr so that every early return below deletes the half-made instance.
    std::unique_ptr<GuardedInstance> self(new GuardedInstance(*framework, *map, *longest));
    // The wrapper gets the host's options with the block length as the guard
    // read it, and the host's features with the options replaced and every
    // empty entry left out.
    const LV2_URID blockLengthKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto optionCount = listedCount(hostOptions, [](const LV2_Options_Option& o)
                                         { return o.key == 0 && o.value == nullptr; });
    // The host's own max-block-length entry is dropped so that the wrapper sees only the one
    // appended below, which points at optionBlockLength inside this instance.
    for (std::size_t i = 0; i < optionCount; ++i)
        if (hostOptions[i].key != blockLengthKey)
            self->options.push_back(hostOptions[i]);
    self->optionBlockLength = static_cast<std::int32_t>(*longest);
    self->options.push_back({LV2_OPTIONS_INSTANCE, 0, blockLengthKey, sizeof(std::int32_t),
                             self->urids.intType, &self->optionBlockLength});
    // The all-zero entry ends the options list.
    self->options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    // Every entry before featureCount is non-null, since the count stops at the first null.
    for (std::size_t i = 0; i < featureCount; ++i)
        if (hostFeatures[i]->URI != nullptr && std::strcmp(hostFeatures[i]->URI, LV2_OPTIONS__options) != 0)
            self->features.push_back(*hostFeatures[i]);
    self->features.push_back({LV2_OPTIONS__options, self->options.data()});
    // featureList points into features, so features must not grow after this loop; the trailing
    // null ends the list.
    for (const auto& feature : self->features)
        self->featureList.push_back(&feature);
    self->featureList.push_back(nullptr);

    // If the wrapper refuses, the unique_ptr deletes self and the host gets null.
    self->inner = framework->instantiate(framework, sampleRate, bundlePath, self->featureList.data());
    if (self->inner == nullptr)
        return nullptr;
    self->held.setSampleRate(sampleRate);
    self->stages.enter(Stage::initialised);
    // Ownership passes to the host, which hands the instance back through cleanup.
    return self.release();
}

void GuardedInstance::connectPort(LV2_Handle handle, std::uint32_t port, void* data)
{
    // Ports at or past portCount are ignored; a null pointer is stored too and later treated as
    // unconnected.
    if (auto* self = of(handle); self != nullptr && port < Port::portCount)
        self->hostPorts[port] = data;
}

void GuardedInstance::activate(LV2_Handle handle)
{
    auto* self = of(handle);
    // A call the stages refuse for this moment or thread does nothing.
    if (self == nullptr || !self->stages.allows(Call::activate, self->caller()))
        return;
    self->framework.activate(self->inner);
    // The engine starts afresh, as LV2 asks of an activation.
    self->startAfresh = true;
    self->stages.enter(Stage::processing);
}

void GuardedInstance::deactivate(LV2_Handle handle)
{
    auto* self = of(handle);
    if (self == nullptr || !self->stages.allows(Call::deactivate, self->caller()))
        return;
    self->framework.deactivate(self->inner);
    self->stages.enter(Stage::initialised);
}

void GuardedInstance::cleanup(LV2_Handle handle)
{
    auto* self = of(handle);
    if (self == nullptr || !self->stages.allows(Call::destroy, self->caller()))
        return;
    // A host that destroys an active instance gets the deactivate done for it first, and the
    // editors close before the wrapper's instance goes away.
    if (self->stages.now() == Stage::processing)
        self->framework.deactivate(self->inner);
    closeEditorsOf(self->inner);
    self->framework.cleanup(self->inner);
    self->mark = 0;
    delete self;
}

void GuardedInstance::silenceOutputs(std::uint32_t frames)
{
    // Zeros both connected audio outputs for the given frame count; unconnected ones are skipped.
    for (const auto port : {Port::audioOutLeft, Port::audioOutRight})
        if (auto* out = static_cast<float*>(hostPorts[port]))
            std::fill(out, out + frames, 0.0f);
}

void GuardedInstance::run(LV2_Handle handle, std::uint32_t frames)
{
    auto* self = of(handle);
    if (self == nullptr)
        return;
    // A block longer than the guard's limit is dropped without touching any buffer.
    if (frames > guard::kMostFramesPerBlock)
        return;
    // Marks this thread as inside process for this scope; a refused stage or a failed mayGoOn
    // leaves the block silent.
    const guard::InsideProcess inside(self->processing);
    if (!self->stages.allows(Call::process, guard::Caller::audioThread) || !inside.mayGoOn())
    {
        self->silenceOutputs(frames);
        return;
    }
    // The host's own port values, as the wrapper may take them.
    const auto portValue = [self](Port port, float otherwise)
    {
        // A missing port or a NaN or infinite value takes the fallback, so enabled defaults to 1
        // and free-wheeling to 0.
        const auto* value = static_cast<const float*>(self->hostPorts[port]);
        return value != nullptr && std::isfinite(*value) ? *value : otherwise;
    };
    self->enabled = portValue(Port::enabled, 1.0f);
    self->freeWheeling = portValue(Port::freeWheeling, 0.0f);

    // A host gives its notify buffer's capacity in the atom's size; read as
    // the whole buffer's, nothing is written past it whichever way it meant.
    auto* notify = static_cast<LV2_Atom_Sequence*>(self->hostPorts[Port::notify]);
    self->hostNotify.begin(notify, notify != nullptr ? notify->atom.size : 0, self->urids);
    self->readControl(frames);
    // The points go to the processor, each heard from its frame; where
    // nothing can be handed over, every point cuts the block, and the
    // wrapper takes each piece's values.
    BlockHandoff handoff{self->startAfresh};
    // handing is set only when the handover was delivered. Otherwise it is null, the cut test
    // returns true for every point, and each piece's values reach the wrapper as patch:Set
    // messages instead.
    const HandedOver handedOver(handoff);
    auto* handing = handedOver.delivered() ? &handoff : nullptr;
    self->points.forEachPiece(
        self->longestBlock, [handing](const guard::Point&) { return handing == nullptr; },
        [self, handing](std::uint32_t start, std::uint32_t length, std::size_t first, std::size_t end)
        { self->runPiece(start, length, first, end, handing); });
    // The handoff's remaining reset flag carries over as the instance's flag for the next block.
    if (handing != nullptr)
        self->startAfresh = handoff.startAfresh;

    // What a patch:Get asked for, answered after all the block's changes.
    const std::int64_t last = frames > 0 ? frames - 1 : 0;
    // asked holds one bit per parameter index, and each set bit appends a patch:Set with the value
    // held now.
    for (std::uint32_t i = 0; i < kParameters.size(); ++i)
        if (self->asked & (1u << i))
            self->hostNotify.append(last,
                                    SetMessage(self->urids, self->urids.parameters[i], self->values[i]).atom);
    // The latency the wrapper reported in its last piece is copied out when the host connected
    // that port.
    if (auto* latency = static_cast<float*>(self->hostPorts[Port::latency]))
        *latency = self->latency;
}

void GuardedInstance::readControl(std::uint32_t frames)
{
    // Both the points and the patch:Get requests start over with each block.
    points.begin(frames);
    asked = 0;
    const auto* control = static_cast<const LV2_Atom_Sequence*>(hostPorts[Port::control]);
    // With no sequence, a non-sequence atom, or one too small for its body, the block has no
    // points, but the point list is still finished.
    if (control == nullptr || control->atom.type != urids.sequence ||
        control->atom.size < sizeof(LV2_Atom_Sequence_Body))
    {
        points.finish();
        return;
    }
    // Frames are the only unit a time can be taken in; others count as the block's start.
    const bool inFrames = control->body.unit == 0 || control->body.unit == urids.frameTime;
    // At most kMostEventsRead events are visited.
    forEachEvent(*control, kMostEventsRead,
                 [&](const LV2_Atom_Event& event)
                 {
                     if (!isObject(event.body, urids))
                         return;
                     const auto& object = reinterpret_cast<const LV2_Atom_Object&>(event.body);
                     if (object.body.otype == urids.timePosition)
                     {
                         // A time:Position is copied whole only if it fits the position buffer; a
                         // larger one is dropped and the previous one kept.
                         if (sizeof(LV2_Atom) + object.atom.size <= position.size())
                         {
                             std::memcpy(position.data(), &object, sizeof(LV2_Atom) + object.atom.size);
                             hasPosition = true;
                         }
                         return;
                     }
                     if (object.body.otype != urids.patchSet && object.body.otype != urids.patchGet)
                         return;
                     const auto message = patchMessageOf(object, urids);
                     if (!addressesThePlugIn(message, urids))
                         return;
                     const auto parameter = parameterOf(message.property, urids);
                     if (object.body.otype == urids.patchGet)
                     {
                         // A Get without a property asks for every parameter: with 5 parameters
                         // the mask is (1 << 5) - 1 = 0b11111. A known property sets its one bit
                         // and an unknown one sets none.
                         asked |= message.property == nullptr ? (1u << kParameters.size()) - 1
                                  : parameter                 ? 1u << *parameter
                                                              : 0u;
                         return;
                     }
                     double value = 0.0;
                     // A Set needs a known parameter and a numeric value; anything else is
                     // skipped.
                     if (!parameter || message.value == nullptr || !numberOf(*message.value, urids, value))
                         return;
                     // The sieve may refuse a value; an accepted one becomes a point at the
                     // event's frame, or at frame 0 when the sequence is timed in another unit.
                     if (const auto sieved = sieve.sieve(*parameter, value))
                         points.add(inFrames ? event.time.frames : 0, sieved->index, sieved->value);
                 });
    points.finish();
}

void GuardedInstance::runPiece(std::uint32_t start, std::uint32_t length, std::size_t first, std::size_t end,
                               BlockHandoff* handoff)
{
    // The wrapper's control sequence: the transport, then the piece's last
    // value of each parameter; with a handoff, the points go to the
    // processor and the wrapper takes what is due of the held values, which
    // the engine has heard by the piece's end.
    SequenceWriter control;
    // Both piece sequences are rewritten from their start for every piece.
    auto* controlSequence = reinterpret_cast<LV2_Atom_Sequence*>(pieceControl.data());
    control.begin(controlSequence, static_cast<std::uint32_t>(pieceControl.size()), urids);
    // The stored position goes at frame 0 of every piece, ahead of the parameter messages.
    if (hasPosition)
        control.append(0, *reinterpret_cast<const LV2_Atom*>(position.data()));
    if (handoff != nullptr)
        *handoff = BlockHandoff{handoff->startAfresh, handed.data()};
    std::uint32_t toWrapper = 0;
    std::array<float, guard::kMostParameters> wrapperValues{};
    const auto forWrapper = [&](std::uint32_t index, double value)
    {
        // Several points for one parameter leave only the last value here, so the wrapper gets at
        // most one patch:Set per parameter per piece.
        toWrapper |= 1u << index;
        wrapperValues[index] = static_cast<float>(value);
    };
    for (std::size_t k = first; k < end; ++k)
    {
        const auto& point = points[k];
        // values follows every point, handed over or not, so a later patch:Get reports it.
        values[point.index] = static_cast<float>(point.value);
        if (handoff == nullptr)
        {
            forWrapper(point.index, point.value);
            continue;
        }
        const auto& row = kParameters[point.index];
        // The frame is made relative to the piece and the value normalised over the range: with
        // start 20, end 20000 and value 10010, it stores (10010 - 20) / 19980 = 0.5.
        handed[handoff->count++] = {point.frame - start, static_cast<std::uint16_t>(point.index),
                                    static_cast<float>((point.value - row.start) / (row.end - row.start))};
        handoff->touched |= 1u << point.index;
        // held keeps the raw value, which reaches the wrapper through handOverIfDue.
        held.hold(point.index, point.value);
    }
    // Passes the held values that are due after this piece's length to forWrapper, which marks
    // them for a patch:Set below.
    if (handoff != nullptr)
        held.handOverIfDue(length, forWrapper);
    for (std::uint32_t i = 0; i < kParameters.size(); ++i)
        if ((toWrapper >> i) & 1u)
            control.append(0, SetMessage(urids, urids.parameters[i], wrapperValues[i]).atom);
    auto* notifySequence = reinterpret_cast<LV2_Atom_Sequence*>(pieceNotify.data());
    // The notify buffer is offered as a Chunk sized to its capacity, the form in which LV2 gives a
    // plug-in an output sequence to fill.
    notifySequence->atom = {static_cast<std::uint32_t>(pieceNotify.size() - sizeof(LV2_Atom)), urids.chunk};

    const auto hostAudio = [&](Port port, std::vector<float>& instead)
    {
        auto* buffer = static_cast<float*>(hostPorts[port]);
        // A connected buffer is offset to the piece's start; an unconnected one is replaced by
        // silence for inputs or scratch for outputs, both sized to longestBlock.
        return buffer != nullptr ? buffer + start : instead.data();
    };
    // The entries follow Port order, because the loop below connects them by index.
    void* ports[Port::portCount]{hostAudio(Port::audioInLeft, silence),
                                 hostAudio(Port::audioInRight, silence),
                                 hostAudio(Port::audioOutLeft, scratch),
                                 hostAudio(Port::audioOutRight, scratch),
                                 controlSequence,
                                 notifySequence,
                                 &latency,
                                 &freeWheeling,
                                 &enabled};
    // Every port is reconnected before each piece because the audio pointers move with start.
    for (std::uint32_t port = 0; port < Port::portCount; ++port)
        framework.connect_port(inner, port, ports[port]);
    framework.run(inner, length);
    // The wrapper's notifications are forwarded at the piece's start frame.
    passOnNotifications(start);
}

// The wrapper tells of parameters it changed; the host hears of them at the
// piece's frame, and the values answer the next patch:Get. Anything else it
// writes (the MIDI it echoes) stays with the guard.
void GuardedInstance::passOnNotifications(std::uint32_t start)
{
    const auto* written = reinterpret_cast<const LV2_Atom_Sequence*>(pieceNotify.data());
    // If the wrapper wrote nothing, the buffer is still typed Chunk and nothing is forwarded.
    if (written->atom.type != urids.sequence)
        return;
    forEachEvent(*written, kMostEventsRead,
                 [&](const LV2_Atom_Event& event)
                 {
                     if (!isObject(event.body, urids))
                         return;
                     const auto& object = reinterpret_cast<const LV2_Atom_Object&>(event.body);
                     if (object.body.otype == urids.patchSet)
                     {
                         const auto message = patchMessageOf(object, urids);
                         const auto parameter = parameterOf(message.property, urids);
                         double value = 0.0;
                         if (!parameter || message.value == nullptr ||
                             !numberOf(*message.value, urids, value))
                             return;
                         // A wrapper Set updates values so the next patch:Get reports it; only
                         // Sets naming a known parameter with a numeric value get this far.
                         values[*parameter] = static_cast<float>(value);
                     }
                     else if (object.body.otype != urids.stateChanged)
                         return;
                     // Sets and StateChanged events reach the host at the piece's start frame;
                     // hostNotify drops an event that does not fit the host's buffer.
                     hostNotify.append(start, event.body);
                 });
}
