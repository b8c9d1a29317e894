#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A processor state block as the framework frames its document: the magic
// "VC2!", the text's length as four little-endian bytes (or whatever length a
// test has it claim), the text and a closing zero.
inline std::string stateBlock(const std::string& text,
                              std::optional<std::uint32_t> lengthField = std::nullopt)
{
    const auto length = lengthField.value_or(static_cast<std::uint32_t>(text.size()));
    std::string block = "VC2!";
    for (int shift = 0; shift < 32; shift += 8)
        block += static_cast<char>((length >> shift) & 0xffu);
    return block + text + '\0';
}
