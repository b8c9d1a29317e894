#pragma once

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>

// The VST3 plug-in compatibility interface, declared from its published
// description for SDKs that predate it.
namespace lumivex
{
class IPluginCompatibility : public Steinberg::FUnknown
{
public:
    // Writes a UTF-8 JSON array describing the plug-ins this one can replace.
    virtual Steinberg::tresult PLUGIN_API getCompatibilityJSON(Steinberg::IBStream* stream) = 0;
};

inline constexpr Steinberg::TUID kPluginCompatibilityIid =
    INLINE_UID(0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
} // namespace lumivex
