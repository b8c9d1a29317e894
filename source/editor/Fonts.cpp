#include "Fonts.h"

namespace
{
struct Substitute
{
    const char* requested;
    std::initializer_list<const char*> candidates;
};

// Liberation Sans and Arimo share Arial's metrics; PT Sans and Open Sans are
// humanist sans faces like Trebuchet MS. All are Debian packages.
const Substitute kSubstitutes[]{
    {"Arial", {"Liberation Sans", "Arimo"}},
    {"Trebuchet MS", {"PT Sans", "Open Sans", "DejaVu Sans"}},
};

juce::String installedTypefaceFor(const juce::String& name)
{
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    if (installed.contains(name))
        return name;
    for (const auto& substitute : kSubstitutes)
        if (name == substitute.requested)
            for (const char* candidate : substitute.candidates)
                if (installed.contains(candidate))
                    return candidate;
    return name;
}
} // namespace

juce::Font makeFont(const juce::String& typefaceName, float height, int styleFlags)
{
    const auto typeface = installedTypefaceFor(typefaceName);
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(typeface, height, styleFlags));
#else
    return juce::Font(typeface, height, styleFlags);
#endif
}
