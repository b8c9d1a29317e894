#include "StateRules.h"

#include "StateCheck.h"

#include "ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace StateRules
{
// Whether an XML text stays clear of two things the framework's reader
// cannot take: elements nested deeper than it has stack for (it descends by
// recursion), and a processing instruction inside an element (followed by
// text, it sends the reader round in circles for ever). The count is an upper
// bound that no spelling can fool, quotes included: every tag that opens
// counts until its closing tag, self-closing tags too.
bool shapeIsReadable(const char* text, int length, int mostOpenTags)
{
    int open = 0;
    for (int i = 0; i + 1 < length; ++i)
    {
        if (text[i] != '<' || text[i + 1] == '!')
            continue;
        if (text[i + 1] == '?')
        {
            if (open > 0)
                return false;
        }
        else if (text[i + 1] == '/')
        {
            open = juce::jmax(0, open - 1);
        }
        else if (++open > mostOpenTags)
        {
            return false;
        }
    }
    return true;
}

// UTF-8 as the standard has it: no overlong forms, no surrogates, nothing past
// U+10FFFF. The framework's own check lets an overlong form through, its reader
// then keeps it in a name as a broken byte, and the next save would write a
// document that no restore accepts.
bool isStrictUtf8(const char* text, int length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length;)
    {
        const unsigned lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned secondLow = 0x80, secondHigh = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;
        if (lead == 0xe0)
            secondLow = 0xa0;
        else if (lead == 0xed)
            secondHigh = 0x9f;
        else if (lead == 0xf0)
            secondLow = 0x90;
        else if (lead == 0xf4)
            secondHigh = 0x8f;

        if (i + extra >= length || bytes[i + 1] < secondLow || bytes[i + 1] > secondHigh)
            return false;
        for (int k = 2; k <= extra; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// Whether every "<!" of a text opens a comment or a CDATA section. A
// document type is refused whole: the framework's reader expands the
// entities it declares without bound (a few hundred bytes that name each
// other grow to gigabytes), and may even read a file the declaration names.
bool declaresNoDocumentType(const char* text, int length)
{
    const auto opensAt = [&](int i, std::string_view what) {
        return static_cast<int>(what.size()) <= length - i && std::string_view(text + i, what.size()) == what;
    };
    for (int i = 0; i + 1 < length; ++i)
        if (text[i] == '<' && text[i + 1] == '!' && !opensAt(i, "<!--") && !opensAt(i, "<![CDATA["))
            return false;
    return true;
}

// The length of the reference at an ampersand that the framework's reader
// expands by itself, or 0: a whole character reference, or one of the five
// names XML knows.
int knownReferenceAt(const char* text, int length, int at)
{
    for (const std::string_view name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (static_cast<int>(name.size()) <= length - at && std::string_view(text + at, name.size()) == name)
            return static_cast<int>(name.size());
    const auto isDigit = [](char c, bool hex)
    { return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))); };
    int end = at + 1;
    if (end >= length || text[end] != '#')
        return 0;
    const bool hex = ++end < length && (text[end] == 'x' || text[end] == 'X');
    end += hex ? 1 : 0;
    const int digits = end;
    while (end < length && isDigit(text[end], hex))
        ++end;
    return end == digits || end == length || text[end] != ';' ? 0 : end + 1 - at;
}

// The framework's reader takes everything from an ampersand to the next
// semicolon as a name, and a name it does not know as text, which it then
// reads as markup when it starts with "<", past the end of that text where a
// reference inside breaks off; it also steps one character past a character
// reference that breaks off. No document type declares names of its own, so
// every ampersand must begin a known reference, except inside a comment or a
// CDATA section, which the reader takes as they are; those are found where
// the reader finds them, between tags, never inside a tag's quotes.
bool referencesAreKnown(const char* text, int length)
{
    const auto opensAt = [&](int i, std::string_view what) {
        return static_cast<int>(what.size()) <= length - i && std::string_view(text + i, what.size()) == what;
    };
    const auto endOf = [&](int from, std::string_view closing)
    {
        const auto found =
            std::string_view(text, static_cast<size_t>(length)).find(closing, static_cast<size_t>(from));
        return found == std::string_view::npos ? -1 : static_cast<int>(found + closing.size());
    };
    bool inTag = false;
    char quote = 0;
    for (int i = 0; i < length;)
    {
        const char c = text[i];
        if (c == '&')
        {
            const int reference = knownReferenceAt(text, length, i);
            if (reference == 0)
                return false;
            i += reference;
            continue;
        }
        if (inTag)
        {
            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                inTag = false;
        }
        else if (c == '<')
        {
            const std::string_view closing = opensAt(i, "<!--")        ? "-->"
                                             : opensAt(i, "<![CDATA[") ? "]]>"
                                                                       : "";
            if (!closing.empty())
            {
                if (i = endOf(i + 4, closing); i < 0)
                    return false;
                continue;
            }
            inTag = true;
        }
        ++i;
    }
    return true;
}

// What the framework's XML reader can take safely. It steps over a character
// by the length its first byte announces, so text that is not UTF-8 would walk
// it past the end of the block; a document nested far deeper than any of ours
// would overflow the stack of whatever thread the host restores on; and see
// shapeIsReadable, declaresNoDocumentType and referencesAreKnown. Such a
// block is broken like one that does not parse.
// Framing as the framework reads it: magic, length, text up to a zero.
bool readableText(const char* text, int length)
{
    // Ours open nine; room for many more, far from any thread's stack limit.
    constexpr int kMostOpenTags = 256;
    return isStrictUtf8(text, length) && declaresNoDocumentType(text, length) &&
           referencesAreKnown(text, length) && shapeIsReadable(text, length, kMostOpenTags);
}

bool readableDocument(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (length <= 0)
        return true;
    const auto* text = static_cast<const char*>(data) + 8;
    const int available = juce::jmin(sizeInBytes - 8, length);
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(available)));
    const int textLength = zero != nullptr ? static_cast<int>(zero - text) : available;
    return readableText(text, textLength);
}

// A document may name an attribute twice. The framework's tree keeps both: a
// parameter follows the first, a save writes the last, and the project would
// come back different. Only the first is kept, as the parameters read it.
juce::ValueTree withoutRepeatedProperties(const juce::ValueTree& tree)
{
    juce::ValueTree kept(tree.getType());
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        if (!kept.hasProperty(name))
            kept.setProperty(name, tree.getProperty(name), nullptr);
    }
    for (const auto& child : tree)
        kept.appendChild(withoutRepeatedProperties(child), nullptr);
    return kept;
}

// The framework reads a number's exponent digit by digit into an int, which
// overflows (undefined behaviour, and a wrong number) on ten digits or so.
// Such texts never reach it: an exponent of six digits or more reads as a
// number beyond every range, or as zero when it is negative, which is what it
// means for any mantissa of fewer than a hundred thousand digits.
std::optional<float> valueOfAnExponentBeyondReach(const juce::String& text)
{
    auto t = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *t == '-';
    if (*t == '-' || *t == '+')
        ++t;
    bool mantissaHasADigit = false;
    for (bool point = false; t.isDigit() || (*t == '.' && !point); ++t)
    {
        point = point || *t == '.';
        mantissaHasADigit = mantissaHasADigit || t.isDigit();
    }
    if (!mantissaHasADigit || (*t != 'e' && *t != 'E'))
        return std::nullopt;
    ++t;
    const bool negativeExponent = *t == '-';
    if (*t == '-' || *t == '+')
        ++t;
    while (*t == '0')
        ++t;
    int digits = 0;
    for (; t.isDigit(); ++t)
        ++digits;
    if (digits < 6)
        return std::nullopt;
    if (negativeExponent)
        return 0.0f;
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

// Each parameter's child gets the value the parameter will take from it:
// clamped, snapped to its step, the default where there is none, and a NaN
// read like any text that is not a number, as 0 (the framework would hand the
// NaN on). The framework writes a value back only when the parameter changes,
// so without this a text such as "50" for a rate already at 20 Hz would stay
// in the next save, and two saves of the same settings could differ. A text
// that already reads as that value stays as it is, so projects re-save to
// the bytes they were loaded from.
juce::ValueTree withValuesAsParametersTakeThem(const juce::ValueTree& original,
                                               const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idKey("id"), valueKey("value");
    auto restored = original.createCopy();
    for (auto child : restored)
    {
        auto* parameter = parameters.getParameter(child.getProperty(idKey).toString());
        if (parameter == nullptr)
            continue;
        const auto text = child.getProperty(valueKey);
        const auto beyondReach =
            text.isString() ? valueOfAnExponentBeyondReach(text.toString()) : std::optional<float>();
        float written = parameter->convertFrom0to1(parameter->getDefaultValue());
        if (beyondReach)
            written = *beyondReach;
        else if (child.hasProperty(valueKey))
            written = static_cast<float>(text);
        const float taken =
            parameter->convertFrom0to1(parameter->convertTo0to1(std::isnan(written) ? 0.0f : written));
        const bool readsAsTaken = !beyondReach && written >= taken && written <= taken;
        if (!child.hasProperty(valueKey) || !readsAsTaken)
            child.setProperty(valueKey, taken, nullptr);
    }
    return restored;
}

// JUCE 7 resets a parameter that a restored document leaves out to its default;
// a project or preset that predates a parameter must keep its current value
// instead. The children go in sorted by ID, where the framework would put them.
juce::ValueTree withParametersItLeavesOut(const juce::ValueTree& original,
                                          const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idKey("id"), valueKey("value"), paramType("PARAM");
    auto restored = original.createCopy();

    auto ids = ParameterIDs::all;
    std::sort(ids.begin(), ids.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });

    for (const char* id : ids)
    {
        if (restored.getChildWithProperty(idKey, juce::String(id)).isValid())
            continue;

        juce::ValueTree child(paramType);
        child.setProperty(idKey, juce::String(id), nullptr);
        child.setProperty(valueKey, parameters.getRawParameterValue(id)->load(), nullptr);
        restored.appendChild(child, nullptr);
    }
    return restored;
}

std::unique_ptr<juce::XmlElement> documentOf(const void* data, int sizeInBytes)
{
    if (data == nullptr || !readableDocument(data, sizeInBytes))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
}

namespace
{
std::unique_ptr<juce::XmlElement> parametersDocumentOf(const void* data, int sizeInBytes,
                                                       const juce::String& stateType)
{
    auto xml = StateRules::documentOf(data, sizeInBytes);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase(stateType) ? std::move(xml) : nullptr;
}
} // namespace

std::optional<juce::ValueTree> restorableState(const void* data, int sizeInBytes,
                                               const juce::AudioProcessorValueTreeState& parameters)
{
    const auto xml = parametersDocumentOf(data, sizeInBytes, parameters.state.getType().toString());
    if (xml == nullptr)
        return std::nullopt;
    const auto restored = withoutRepeatedProperties(juce::ValueTree::fromXml(*xml));
    return withParametersItLeavesOut(withValuesAsParametersTakeThem(restored, parameters), parameters);
}
} // namespace StateRules

bool holdsRestorableState(const void* data, int sizeInBytes)
{
    return StateRules::parametersDocumentOf(data, sizeInBytes, StateRules::kStateType) != nullptr;
}
