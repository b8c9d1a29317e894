#pragma once

#include "Limits.h"

#include <clap/clap.h>

#include <array>
#include <cstdint>

// The parameter events the framework's plug-in is handed with one piece of a
// block: a value per parameter at the piece's start, the last one the host
// put there, as a CLAP input list over fixed storage.
class PieceEvents
{
public:
    void clear() { count = 0; }
    void set(clap_id id, void* cookie, double value);
    std::uint32_t size() const { return count; }
    const clap_input_events* list() const { return &events; }

private:
    std::array<clap_event_param_value, guard::kMostParameters> values{};
    std::uint32_t count = 0;
    clap_input_events events{this, &listSize, &listGet};

    static std::uint32_t listSize(const clap_input_events* list);
    static const clap_event_header* listGet(const clap_input_events* list, std::uint32_t index);
};
