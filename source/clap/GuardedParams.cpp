#include "GuardedPlugin.h"
#include "Shield.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// The framework's parameters in their ranges, then the bypass switch. Every
// call names a parameter the plug-in has and values it can show; texts come
// back terminated within the host's buffer.
namespace
{
constexpr char kBypassName[] = "Bypass";
// Longer than any value's text; the host's buffer is filled from it.
constexpr uint32_t kTextSpace = 128;

const clap_plugin_params* frameworkParams(const GuardedPlugin& plugin)
{
    return plugin.framework<clap_plugin_params>(CLAP_EXT_PARAMS);
}

uint32_t count(const clap_plugin* plugin)
{
    const auto* self = mainThreadPlugin(plugin);
    return self != nullptr ? static_cast<uint32_t>(self->live->sieve.size()) : 0;
}

bool getInfo(const clap_plugin* plugin, uint32_t index, clap_param_info* info)
{
    auto* self = mainThreadPlugin(plugin);
    if (self == nullptr || info == nullptr || index >= self->live->sieve.size())
        return false;
    if (index < self->live->bypassRow)
    {
        if (!frameworkParams(*self)->get_info(self->inner, index, info))
            return false;
        info->name[CLAP_NAME_SIZE - 1] = 0;
        info->module[CLAP_PATH_SIZE - 1] = 0;
        return true;
    }
    *info = clap_param_info{};
    info->id = kBypassParamId;
    info->flags = CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE;
    std::strcpy(info->name, kBypassName);
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = 0.0;
    return true;
}

bool getValue(const clap_plugin* plugin, clap_id id, double* value)
{
    auto* self = mainThreadPlugin(plugin);
    if (self == nullptr || value == nullptr)
        return false;
    if (id == kBypassParamId)
    {
        *value = self->live->bypassed.load(std::memory_order_relaxed) ? 1.0 : 0.0;
        return true;
    }
    const auto row = self->live->sieve.indexOf(id);
    if (!row)
        return false;
    // A value the automation left and the framework has not been handed yet.
    if (const auto held = self->live->held.held(*row))
    {
        *value = *held;
        return true;
    }
    double now = 0.0;
    if (!frameworkParams(*self)->get_value(self->inner, id, &now))
        return false;
    const auto sieved = self->live->sieve.sieve(id, now);
    if (!sieved)
        return false;
    *value = sieved->value;
    return true;
}

bool valueToText(const clap_plugin* plugin, clap_id id, double value, char* display, uint32_t size)
{
    auto* self = mainThreadPlugin(plugin);
    const auto sieved = self != nullptr ? self->live->sieve.sieve(id, value) : std::nullopt;
    if (!sieved || display == nullptr || size == 0 || !std::isfinite(value))
        return false;
    char text[kTextSpace]{};
    if (id == kBypassParamId)
        std::strcpy(text, sieved->value >= 0.5 ? "On" : "Off");
    else if (!frameworkParams(*self)->value_to_text(self->inner, id, sieved->value, text, kTextSpace - 1))
        return false;
    text[kTextSpace - 1] = 0;
    const size_t length = std::min<size_t>(std::strlen(text), size - 1);
    std::memcpy(display, text, length);
    display[length] = 0;
    return true;
}

// A text names a value when it reads as a number, or when it is the text the
// plug-in shows for the value it was read as ("On", "1/4T").
bool textToValue(const clap_plugin* plugin, clap_id id, const char* display, double* value)
{
    auto* self = mainThreadPlugin(plugin);
    if (self == nullptr || display == nullptr || value == nullptr ||
        strnlen(display, kTextSpace) == kTextSpace || !self->live->sieve.indexOf(id))
        return false;
    const auto shows = [&](double candidate)
    {
        char text[kTextSpace]{};
        return valueToText(plugin, id, candidate, text, kTextSpace) && strcasecmp(text, display) == 0;
    };
    char* end = nullptr;
    const double number = std::strtod(display, &end);
    const bool readsAsNumber = end != display && std::isfinite(number);
    if (id == kBypassParamId)
    {
        if (shows(0.0) || shows(1.0))
            *value = shows(1.0) ? 1.0 : 0.0;
        else if (readsAsNumber)
            *value = number >= 0.5 ? 1.0 : 0.0;
        else
            return false;
        return true;
    }
    double parsed = 0.0;
    if (!frameworkParams(*self)->text_to_value(self->inner, id, display, &parsed) || !std::isfinite(parsed))
        return false;
    const auto sieved = self->live->sieve.sieve(id, parsed);
    if (!sieved || (!readsAsNumber && !shows(sieved->value)))
        return false;
    *value = sieved->value;
    return true;
}

// Outside a block: the host's events reach the framework as one piece, the
// bypass switch taken by the guard.
void flush(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out)
{
    auto* self = GuardedPlugin::of(plugin);
    if (self == nullptr || !self->allows(guard::Call::flush))
        return;
    // While processing, only the audio thread flushes.
    if (self->stages.now() == guard::Stage::processing && !self->onAudioThread())
        return;
    self->readEvents(in, 1);
    self->live->piece.clear();
    for (std::size_t k = 0; k < self->live->points.size(); ++k)
    {
        // The framework takes these now: what automation held for them is older.
        self->live->held.letGo(self->live->points[k].index);
        self->takePoint(self->live->points[k], 0, nullptr);
    }
    frameworkParams(*self)->flush(self->inner, self->live->piece.list(), orNoOutput(out));
}
} // namespace

using guard::shieldedCallback;
const clap_plugin_params kGuardedParams{shieldedCallback<&count>,       shieldedCallback<&getInfo>,
                                        shieldedCallback<&getValue>,    shieldedCallback<&valueToText>,
                                        shieldedCallback<&textToValue>, shieldedCallback<&flush>};
