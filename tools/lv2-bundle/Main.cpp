// Completes the LV2 bundle the framework writes, after it has written it:
// mends what its Turtle gets wrong for LV2 hosts and validators, and adds the
// factory presets. Runs on the framework's output of JUCE 7 and JUCE 8 alike,
// and on its own output again without changing it.
//
//     mend-lv2-bundle BUNDLE URI LABEL=PRESET.vstpreset...

#include "OutputFile.h"
#include "PresetFile.h"

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
// The framework's Turtle, a line at a time, with the predicate each line
// falls under: its edits look at nothing else.
class Turtle
{
public:
    explicit Turtle(const juce::String& text) { lines.addLines(text); }

    juce::String text() const { return lines.joinIntoString("\n") + "\n"; }

    // Removes each line equal to one of these (tabs and spaces around aside)
    // under the predicate given, or anywhere when it is empty. The framework
    // indents a predicate by one tab and the objects of a list by two.
    void removeLines(const juce::StringArray& unwanted, const juce::String& under = {})
    {
        juce::String predicate;
        for (int i = 0; i < lines.size();)
        {
            const auto line = lines[i].trim();
            if (lines[i].startsWith("\t") && !lines[i].startsWith("\t\t") && line.isNotEmpty())
                predicate = line.upToFirstOccurrenceOf(" ", false, false);
            if (unwanted.contains(line) && (under.isEmpty() || predicate == under))
                lines.remove(i);
            else
                ++i;
        }
    }

    // The choices' values are the parameter's raw values: its indices, 0 up.
    // (JUCE 7 writes them normalised to 0..1, which hosts then send as raw.)
    void numberScalePoints()
    {
        int next = 0;
        for (auto& line : lines)
        {
            const auto trimmed = line.trim();
            if (trimmed.startsWith("lv2:scalePoint"))
                next = 0;
            else if (trimmed.startsWith("rdf:value "))
                line =
                    line.upToFirstOccurrenceOf("rdf:value", true, false) + " " + juce::String(next++) + " ;";
        }
    }

    // The plug-in's classes, on the line that declares it a plug-in.
    void classifyPlugin(const juce::String& classes)
    {
        for (auto& line : lines)
            if (line.trim() == "a lv2:Plugin ;")
                line = line.upToFirstOccurrenceOf("a ", false, false) + "a " + classes + " ;";
    }

    // Adds lines after the first line that starts with the given text.
    void insertAfter(const juce::String& start, const juce::StringArray& added)
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].trim().startsWith(start))
            {
                if (!lines.contains(added[0]))
                    for (int k = 0; k < added.size(); ++k)
                        lines.insert(i + 1 + k, added[k]);
                return;
            }
    }

    // Removes every statement whose subject line starts with the given text,
    // up to its final full stop.
    void removeStatements(const juce::String& subjectStart)
    {
        for (int i = 0; i < lines.size();)
        {
            if (!lines[i].startsWith(subjectStart))
            {
                ++i;
                continue;
            }
            while (i < lines.size() && !lines[i].trimEnd().endsWith("."))
                lines.remove(i);
            lines.remove(i);
            while (i < lines.size() && lines[i].trim().isEmpty())
                lines.remove(i);
        }
    }

    juce::StringArray lines;
};

juce::String slug(const juce::String& label)
{
    juce::String out;
    for (auto c : label.toLowerCase())
        out << (juce::CharacterFunctions::isLetterOrDigit(c) ? juce::String::charToString(c) : "-");
    return out;
}

// The processor's own block within a VST3 component state: magic, length,
// text, a zero; the framework's VST3 trailer after it is not the LV2's.
std::optional<juce::MemoryBlock> processorBlockOf(const Vst3Preset& preset)
{
    const auto& state = preset.componentState;
    if (state.getSize() < 9)
        return std::nullopt;
    const auto length = juce::ByteOrder::littleEndianInt(static_cast<const char*>(state.getData()) + 4);
    if (static_cast<juce::uint64>(length) + 9 > state.getSize())
        return std::nullopt;
    return juce::MemoryBlock(state.getData(), length + 9);
}

juce::Result writeTurtle(const juce::File& file, const juce::String& text)
{
    juce::String error;
    const auto target = outputTarget(file.getFullPathName().toStdString(), error);
    if (!target)
        return juce::Result::fail(error);
    const auto utf8 = text.toStdString();
    return writeWholeFile(*target, utf8.data(), utf8.size());
}

int fail(const juce::String& message)
{
    std::cerr << "mend-lv2-bundle: " << message << "\n";
    return 1;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return fail("usage: mend-lv2-bundle BUNDLE URI LABEL=PRESET.vstpreset...");
    const juce::File bundle(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const juce::String uri(argv[2]);

    // The presets first: nothing is written unless every one of them reads.
    juce::String presets = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                           "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                           "<" +
                           uri +
                           ":StateString>\n"
                           "\ta rdf:Property ;\n"
                           "\trdfs:label \"Lumivex settings\" ;\n"
                           "\trdfs:comment \"The plug-in's settings, as it saves them.\" ;\n"
                           "\trdfs:range atom:String .\n";
    juce::StringArray manifestEntries;
    for (int i = 3; i < argc; ++i)
    {
        const juce::String argument(argv[i]);
        const auto label = argument.upToFirstOccurrenceOf("=", false, false);
        juce::String error;
        const auto preset = readVst3Preset(juce::File::getCurrentWorkingDirectory().getChildFile(
                                               argument.fromFirstOccurrenceOf("=", false, false)),
                                           error);
        const auto block = preset ? processorBlockOf(*preset) : std::nullopt;
        if (!block)
            return fail(error.isNotEmpty() ? error
                                           : label + ": the preset holds no settings of the processor");
        const auto subject = "<" + uri + ":preset-" + slug(label) + ">";
        presets << "\n"
                << subject << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> ;\n\trdfs:label \""
                << label << "\" ;\n\tstate:state [\n\t\t<" << uri << ":StateString> \""
                << block->toBase64Encoding() << "\"\n\t] .\n";
        manifestEntries.add(subject + "\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri +
                            "> ;\n\trdfs:seeAlso <presets.ttl> .\n");
    }

    const auto dspFile = bundle.getChildFile("dsp.ttl"), uiFile = bundle.getChildFile("ui.ttl"),
               manifestFile = bundle.getChildFile("manifest.ttl");
    for (const auto& file : {dspFile, uiFile, manifestFile})
        if (!file.existsAsFile())
            return fail("the bundle has no " + file.getFileName() + ": " + bundle.getFullPathName());

    // A tremolo is a modulator; the release and its maintainer belong to a project.
    const auto classes = "lv2:Plugin , lv2:ModulatorPlugin , doap:Project";

    Turtle dsp(dspFile.loadFileAsString());
    dsp.removeLines({"lv2:portProperty lv2:enumeration , lv2:toggled ;", "lv2:portProperty lv2:enumeration ;",
                     "foaf:homepage <> ;", "foaf:mbox <> ;"});
    dsp.numberScalePoints();
    dsp.classifyPlugin(classes);
    dsp.insertAfter("doap:description", {"\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;"});

    Turtle ui(uiFile.loadFileAsString());
    ui.removeLines({"ui:noUserResize ,"}, "lv2:extensionData");
    ui.removeLines({"opts:interface ,"}, "lv2:optionalFeature");

    Turtle manifest(manifestFile.loadFileAsString());
    manifest.removeStatements("<" + uri + ":preset");
    manifest.classifyPlugin(classes);
    manifest.insertAfter("@prefix", {"@prefix doap:  <http://usefulinc.com/ns/doap#> ."});
    for (const auto& entry : manifestEntries)
        manifest.lines.addLines("\n" + entry);

    for (const auto& [file, text] :
         {std::pair{dspFile, dsp.text()}, std::pair{uiFile, ui.text()},
          std::pair{manifestFile, manifest.text()}, std::pair{bundle.getChildFile("presets.ttl"), presets}})
        if (const auto written = writeTurtle(file, text); written.failed())
            return fail(written.getErrorMessage());
    return 0;
}
