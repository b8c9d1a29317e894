#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What a host sees when it opens a VST3 module's class factory directly,
// without any framework in between.
struct Vst3ClassInfo
{
    std::array<std::uint8_t, 16> cid{};
    std::int32_t cardinality = 0;
    std::string category, name, subCategories, vendor, version, sdkVersion;
    std::uint32_t classFlags = 0;
};

struct Vst3FactoryScan
{
    std::string error; // empty when the module loaded
    std::string vendor, url, email;
    std::int32_t flags = 0;
    std::vector<Vst3ClassInfo> classes;
    bool compatibilityAnswered = false;
    std::string compatibilityJson;
};

Vst3FactoryScan scanVst3Bundle(const std::string& bundlePath);
