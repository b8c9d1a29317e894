#pragma once

// The CLAP's hostile host's kit: a raw CLAP host that makes the mistakes CLAP
// hosts make, against the built CLAP, and what its rows share. The CLAP's
// column of the hostile table lives by topic in tests/clap/hostile.

#include "ClapHost.h"
#include "EditorParentWindow.h"
#include "HeapInUse.h"
#include "HostileTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// What a CLAP row runs against: the module and a host of its own.
struct ClapContext
{
    ClapModule module{clapUnderTest()};
    ClapHostApp app;
};

// A row of the hostile table, as the CLAP answers it.
struct ClapRow
{
    const char* mistake;
    std::function<Finding(const ClapModule&, ClapHostApp&)> run;
    const char* noSuchCall = nullptr;
    std::string (*needs)() = nullptr;
};

inline Finding claimed(bool answer, const std::string& what)
{
    return answer ? what + " answered true; " : Finding{};
}

// Plays one block after the mistakes: the instance still sounds right.
inline Finding stillPlays(ClapInstance& plugin)
{
    ClapBlock block(256);
    if (plugin.process(block) != CLAP_PROCESS_CONTINUE)
        return "a good block afterwards was refused";
    return block.heardRight();
}

// An input stream that reads a memory block through a rule of the row's own.
struct RuledInput
{
    std::string data;
    size_t at = 0;
    std::function<int64_t(RuledInput&, void*, uint64_t)> rule;
    clap_istream stream{this,
                        [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t
                        {
                            auto* self = static_cast<RuledInput*>(s->ctx);
                            return self->rule(*self, buffer, size);
                        }};
    int64_t honest(void* buffer, uint64_t size)
    {
        const size_t count = std::min<uint64_t>(size, data.size() - at);
        std::memcpy(buffer, data.data() + at, count);
        at += count;
        return static_cast<int64_t>(count);
    }
};

inline std::string savedState(ClapInstance& plugin)
{
    ClapMemoryStream saved;
    plugin.state->save(plugin.plugin, &saved.out);
    return saved.data;
}

// Each topic's rows.
std::vector<ClapRow> lifecycleRows();
std::vector<ClapRow> blockShapesRows();
std::vector<ClapRow> eventsRows();
std::vector<ClapRow> parametersRows();
std::vector<ClapRow> stateStreamsRows();
std::vector<ClapRow> editorRows();
std::vector<ClapRow> threadsRows();
std::vector<ClapRow> manyInstancesRows();
