#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

// What a saved state must pass before the parameters take it, as pure
// functions: a state block in, a document or tree the framework can take
// safely out, or a refusal. A project, a preset or a host may hand over any
// bytes at all.
namespace StateRules
{
// The type of the parameters' tree, and so the root of every saved document.
inline constexpr const char* kStateType = "Parameters";

// UTF-8 as the standard has it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isStrictUtf8(const char* text, int length);

// Whether a text opens no more than mostOpenTags elements at once and holds
// no processing instruction inside an element.
bool shapeIsReadable(const char* text, int length, int mostOpenTags);

// Whether every "<!" of a text opens a comment or a CDATA section: no
// document type, so no entity of its own.
bool declaresNoDocumentType(const char* text, int length);

// Whether every "&" of a text begins a whole character reference ("&#",
// decimal digits or an x and hexadecimal ones, then ";") or one of XML's
// five named ones.
bool referencesAreKnown(const char* text, int length);

// Whether the framework's XML reader can take a text safely: strict UTF-8,
// no document type, only known references, a shape it can walk.
bool readableText(const char* text, int length);

// Whether the framework's XML reader can take the text of a state block
// safely. A block too short to hold text, or whose length field says there
// is none, passes: the framework refuses it on its own.
bool readableDocument(const void* data, int sizeInBytes);

// The document a state block holds, or null when the block holds none that
// can be read safely.
std::unique_ptr<juce::XmlElement> documentOf(const void* data, int sizeInBytes);

// A value text whose exponent has six digits or more, as the number it
// stands for; nullopt for every other text.
std::optional<float> valueOfAnExponentBeyondReach(const juce::String& text);

// A copy of the tree in which each element keeps only the first of any
// properties that share a name.
juce::ValueTree withoutRepeatedProperties(const juce::ValueTree& tree);

// A copy of the restored tree in which each parameter's value reads as what
// the parameter takes from it.
juce::ValueTree withValuesAsParametersTakeThem(const juce::ValueTree& restored,
                                               const juce::AudioProcessorValueTreeState& parameters);

// A copy of the restored tree that also holds the current value of every
// parameter it leaves out.
juce::ValueTree withParametersItLeavesOut(const juce::ValueTree& restored,
                                          const juce::AudioProcessorValueTreeState& parameters);

// The tree the parameters take from a state block, or nullopt when the block
// holds no state of theirs: everything above, in order.
std::optional<juce::ValueTree> restorableState(const void* data, int sizeInBytes,
                                               const juce::AudioProcessorValueTreeState& parameters);
} // namespace StateRules
