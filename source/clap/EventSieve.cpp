/*
 * learn records the framework's parameter IDs, ranges and cookies, and sift copies the accepted
 * host parameter-value events into a time-sorted fixed array. The piece calls then build a
 * sub-list with times counted from a piece's start, which the framework reads through pieceSize
 * and pieceGet via the list's ctx. learn has to come first, because sift passes only learnt IDs
 * and bypass.
 */
#include "EventSieve.h"

#include <algorithm>
#include <cmath>

bool EventSieve::learn(const clap_plugin* framework, const clap_plugin_params* ext)
{
    learnt = 0;
    if (ext == nullptr)
        return false;
    const uint32_t count = ext->count(framework);
    if (count > kMostParams)
        return false;
    for (uint32_t index = 0; index < count; ++index)
    {
        clap_param_info info{};
        // A parameter whose info can't be read, that reuses the bypass ID, or whose range is
        // inverted or NaN makes the whole learn fail.
        if (!ext->get_info(framework, index, &info) || info.id == kBypassParamId ||
            !(info.min_value <= info.max_value))
            return false;
        params[learnt++] = ParamRange{info.id, info.min_value, info.max_value, info.cookie};
    }
    return true;
}

const ParamRange* EventSieve::find(clap_id id) const
{
    for (uint32_t index = 0; index < learnt; ++index)
        if (params[index].id == id)
            return &params[index];
    return nullptr;
}

uint32_t EventSieve::sift(const clap_input_events* in, uint32_t frames)
{
    passedCount = 0;
    if (in == nullptr || in->size == nullptr || in->get == nullptr || frames == 0)
        return 0;
    // A list that claims more than it could hold is read no further than this.
    const uint32_t claimed = std::min(in->size(in), kMostEvents * 4);
    for (uint32_t index = 0; index < claimed && passedCount < kMostEvents; ++index)
    {
        const clap_event_header* header = in->get(in, index);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof(clap_event_param_value))
            continue;
        auto event = *reinterpret_cast<const clap_event_param_value*>(header);
        if (!std::isfinite(event.value))
            continue;
        if (event.param_id == kBypassParamId)
        {
            event.cookie = nullptr;
            // Bypass carries no cookie and is snapped to 0 or 1 at the 0.5 threshold, so 0.7
            // becomes 1.0.
            event.value = event.value >= 0.5 ? 1.0 : 0.0;
        }
        else if (const ParamRange* range = find(event.param_id))
        {
            event.cookie = range->cookie;
            // Values are clamped to the learnt limits, and the cookie the framework gave out
            // replaces whatever the host sent.
            event.value = std::clamp(event.value, range->min, range->max);
        }
        else
            continue;
        // The whole plug-in, not one note's voice.
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.header.size = sizeof(clap_event_param_value);
        // Times past the block are pulled back to its last frame, so with 64 frames a time of 100
        // becomes 63.
        event.header.time = std::min(event.header.time, frames - 1);
        // In time order, keeping the host's order within a sample.
        uint32_t at = passedCount;
        while (at > 0 && passed[at - 1].header.time > event.header.time)
        {
            passed[at] = passed[at - 1];
            --at;
        }
        passed[at] = event;
        ++passedCount;
    }
    return passedCount;
}

void EventSieve::addToPiece(const clap_event_param_value& event, uint32_t pieceStart)
{
    auto& copy = pieceEvents[pieceCount++];
    copy = event;
    // Times become piece-relative: an event at 40 in a piece starting at 32 gets time 8, so
    // pieceStart must not exceed the event's time.
    copy.header.time = event.header.time - pieceStart;
}

uint32_t EventSieve::pieceSize(const clap_input_events* list)
{
    return static_cast<const EventSieve*>(list->ctx)->pieceCount;
}

const clap_event_header* EventSieve::pieceGet(const clap_input_events* list, uint32_t index)
{
    const auto* sieve = static_cast<const EventSieve*>(list->ctx);
    // Indices past the piece's count return null instead of stale entries.
    return index < sieve->pieceCount ? &sieve->pieceEvents[index].header : nullptr;
}
