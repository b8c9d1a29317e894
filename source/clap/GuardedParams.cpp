#include "GuardedPlugin.h"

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

GuardedPlugin* mainThreadPlugin(const clap_plugin* plugin)
{
    auto* self = GuardedPlugin::of(plugin);
    return self != nullptr && self->mainThreadCall(GuardedPlugin::Stage::initialised) ? self : nullptr;
}

uint32_t count(const clap_plugin* plugin)
{
    const auto* self = mainThreadPlugin(plugin);
    return self != nullptr ? self->sieve.paramCount() + 1 : 0;
}

bool getInfo(const clap_plugin* plugin, uint32_t index, clap_param_info* info)
{
    auto* self = mainThreadPlugin(plugin);
    if (self == nullptr || info == nullptr || index > self->sieve.paramCount())
        return false;
    if (index < self->sieve.paramCount())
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
        *value = self->bypassed.load(std::memory_order_relaxed) ? 1.0 : 0.0;
        return true;
    }
    const ParamRange* range = self->sieve.find(id);
    double now = 0.0;
    if (range == nullptr || !frameworkParams(*self)->get_value(self->inner, id, &now) || !std::isfinite(now))
        return false;
    *value = std::clamp(now, range->min, range->max);
    return true;
}

bool valueToText(const clap_plugin* plugin, clap_id id, double value, char* display, uint32_t size)
{
    auto* self = mainThreadPlugin(plugin);
    if (self == nullptr || display == nullptr || size == 0 || !std::isfinite(value))
        return false;
    char text[kTextSpace]{};
    if (id == kBypassParamId)
        std::strcpy(text, value >= 0.5 ? "On" : "Off");
    else if (const ParamRange* range = self->sieve.find(id))
    {
        if (!frameworkParams(*self)->value_to_text(self->inner, id, std::clamp(value, range->min, range->max),
                                                   text, kTextSpace - 1))
            return false;
        text[kTextSpace - 1] = 0;
    }
    else
        return false;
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
        strnlen(display, kTextSpace) == kTextSpace)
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
    const ParamRange* range = self->sieve.find(id);
    double parsed = 0.0;
    if (range == nullptr || !frameworkParams(*self)->text_to_value(self->inner, id, display, &parsed) ||
        !std::isfinite(parsed))
        return false;
    parsed = std::clamp(parsed, range->min, range->max);
    if (!readsAsNumber && !shows(parsed))
        return false;
    *value = parsed;
    return true;
}

void flush(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out)
{
    auto* self = GuardedPlugin::of(plugin);
    if (self == nullptr || !self->hasStage(GuardedPlugin::Stage::initialised))
        return;
    // While processing, the audio thread flushes within process only.
    if (self->stage == GuardedPlugin::Stage::processing && !self->onAudioThread())
        return;
    const uint32_t events = self->sieve.sift(in, 1);
    self->sieve.beginPiece();
    for (uint32_t k = 0; k < events; ++k)
    {
        const auto& event = self->sieve.sifted(k);
        if (event.param_id == kBypassParamId)
            self->bypassed.store(event.value >= 0.5, std::memory_order_relaxed);
        else
            self->sieve.addToPiece(event, 0);
    }
    frameworkParams(*self)->flush(self->inner, self->sieve.piece(), orNoOutput(out));
}
} // namespace

const clap_plugin_params kGuardedParams{&count, &getInfo, &getValue, &valueToText, &textToValue, &flush};
