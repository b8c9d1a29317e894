/*
 * Converts between the wrapper's state text and its block. The text is a decimal length, a dot,
 * then six bits per character, least significant first, each character standing for its position
 * in one alphabet. stateBlockOf checks every part and refuses the text rather than reading past
 * its block. stateTextOf writes the same form.
 */
#include "FrameworkFormats.h"

#include "Limits.h"

#include <cstring>

namespace FrameworkFormats
{
namespace
{
constexpr char kAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// strchr would match the alphabet's terminating zero, so a zero byte is ruled out first. -1 marks
// any character outside the alphabet.
int sixBitsOf(char c)
{
    const char* at = c != 0 ? std::strchr(kAlphabet, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - kAlphabet) : -1;
}
} // namespace

std::optional<std::string> stateBlockOf(const char* text, std::size_t size)
{
    if (text == nullptr)
        return std::nullopt;
    // The wrapper stores the text with its terminating zero.
    while (size > 0 && text[size - 1] == 0)
        --size;
    std::size_t at = 0, length = 0;
    for (; at < size && text[at] >= '0' && text[at] <= '9'; ++at)
    {
        length = length * 10 + static_cast<std::size_t>(text[at] - '0');
        // Checked at each digit, so a long run of digits is refused before length can overflow.
        if (length > guard::kMostStateBytes)
            return std::nullopt;
    }
    if (at == 0 || at == size || text[at] != '.')
        return std::nullopt;
    const std::size_t characters = size - at - 1;
    // The characters must be exactly the block's bits rounded up to whole sixes. A 3-byte block is
    // 24 bits, and (24 + 5) / 6 = 4 characters. A 1-byte block needs 2.
    if (characters != (length * 8 + 5) / 6)
        return std::nullopt;
    std::string block(length, '\0');
    std::size_t bit = 0;
    for (std::size_t i = at + 1; i < size; ++i, bit += 6)
    {
        const int bits = sixBitsOf(text[i]);
        if (bits < 0)
            return std::nullopt;
        for (int b = 0; b < 6; ++b)
            if ((bits >> b) & 1)
            {
                const std::size_t target = bit + static_cast<std::size_t>(b);
                // Padding bits in the last character must be zero. With a one-byte block, any of
                // bits 8 to 11 set refuses the text.
                if (target >= length * 8)
                    return std::nullopt;
                block[target / 8] = static_cast<char>(block[target / 8] | (1 << (target % 8)));
            }
    }
    return block;
}

std::string stateTextOf(const std::string& block)
{
    std::string text = std::to_string(block.size()) + ".";
    const std::size_t bits = block.size() * 8;
    for (std::size_t bit = 0; bit < bits; bit += 6)
    {
        int six = 0;
        // The last group stops at the block's end, and its missing high bits stay zero, as
        // stateBlockOf requires.
        for (int b = 0; b < 6 && bit + static_cast<std::size_t>(b) < bits; ++b)
        {
            const std::size_t source = bit + static_cast<std::size_t>(b);
            if ((static_cast<unsigned char>(block[source / 8]) >> (source % 8)) & 1)
                six |= 1 << b;
        }
        text += kAlphabet[six];
    }
    return text;
}
} // namespace FrameworkFormats
