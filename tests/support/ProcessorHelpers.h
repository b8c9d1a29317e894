/*
 * Test helpers that set a processor's parameters in their own units through its apvts and read
 * them back, and a play head whose tempo, play state and presence of a position each test sets.
 */
#pragma once

#include "PluginProcessor.h"

#include <optional>

// Sets a parameter in its own units, as the host would through the framework.
inline void setRaw(LumivexProcessor& p, const char* id, float raw)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(raw));
}

inline float rawValue(LumivexProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

class TestPlayHead final : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;
    bool playing = false;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        // With hasPosition false the play head reports no position at all, rather than one with no
        // tempo.
        if (!hasPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        info.setIsPlaying(playing);
        return info;
    }
};
