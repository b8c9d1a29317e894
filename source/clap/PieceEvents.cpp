/*
 * Keeps at most one parameter-value event per parameter ID in fixed storage, a later value
 * overwriting an earlier one in its slot, and hands them out as a CLAP input list whose context is
 * the PieceEvents object itself, so the list stays valid while that object lives.
 */
#include "PieceEvents.h"

void PieceEvents::set(clap_id id, void* cookie, double value)
{
    std::uint32_t at = 0;
    while (at < count && values[at].param_id != id)
        ++at;
    // Only a new ID can reach here, and only when every slot is taken: it is dropped, while IDs
    // already held are still overwritten.
    if (at == values.size())
        return;
    if (at == count)
        ++count;
    auto& event = values[at];
    event = clap_event_param_value{};
    event.header = {sizeof(clap_event_param_value), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.cookie = cookie;
    // The whole plug-in, not one note's voice.
    event.note_id = -1;
    event.port_index = event.channel = event.key = -1;
    event.value = value;
}

std::uint32_t PieceEvents::listSize(const clap_input_events* list)
{
    return static_cast<const PieceEvents*>(list->ctx)->count;
}

const clap_event_header* PieceEvents::listGet(const clap_input_events* list, std::uint32_t index)
{
    const auto* self = static_cast<const PieceEvents*>(list->ctx);
    return index < self->count ? &self->values[index].header : nullptr;
}
