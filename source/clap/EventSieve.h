#pragma once

#include <clap/clap.h>

#include <array>
#include <cstdint>

// The bypass switch's parameter ID, beside the framework's (hashes of the
// parameter IDs, checked against it when an instance starts).
constexpr clap_id kBypassParamId = 0x62797073;

// What the guard knows of one of the framework's parameters.
struct ParamRange
{
    clap_id id = CLAP_INVALID_ID;
    double min = 0.0;
    double max = 1.0;
    void* cookie = nullptr;
};

// The host's parameter events as the framework may take them: in time order,
// inside the block, known IDs with finite values in range and the cookies the
// plug-in gave out; everything else (notes, MIDI, modulation the plug-in never
// offered, events of other spaces) dropped. Fixed storage, so sifting on the
// audio thread allocates nothing.
class EventSieve
{
public:
    static constexpr uint32_t kMostParams = 16;
    static constexpr uint32_t kMostEvents = 4096;

    // On the main thread, once the framework's plug-in is initialised.
    bool learn(const clap_plugin* framework, const clap_plugin_params* params);
    const ParamRange* find(clap_id id) const;
    uint32_t paramCount() const { return learnt; }
    const ParamRange& param(uint32_t index) const { return params[index]; }

    // Sifts a host's list for a block of `frames` samples (a flush is a block
    // of one) and answers how many events passed.
    uint32_t sift(const clap_input_events* in, uint32_t frames);
    const clap_event_param_value& sifted(uint32_t index) const { return passed[index]; }

    // The events of one piece of the block, with times from the piece's start.
    void beginPiece() { pieceCount = 0; }
    void addToPiece(const clap_event_param_value& event, uint32_t pieceStart);
    const clap_input_events* piece() const { return &pieceList; }

private:
    std::array<ParamRange, kMostParams> params{};
    uint32_t learnt = 0;
    std::array<clap_event_param_value, kMostEvents> passed{};
    uint32_t passedCount = 0;
    std::array<clap_event_param_value, kMostEvents> pieceEvents{};
    uint32_t pieceCount = 0;
    clap_input_events pieceList{this, &pieceSize, &pieceGet};

    static uint32_t pieceSize(const clap_input_events* list);
    static const clap_event_header* pieceGet(const clap_input_events* list, uint32_t index);
};
