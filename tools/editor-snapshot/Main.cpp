// Renders the plug-in window to PNG files, with tempo sync on and off, for
// the README and for looking at the editor without a host.
//
//     editor-snapshot OUTPUT_FOLDER

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <iostream>

namespace
{
// Builds a fresh processor for each image, so sync is the only setting changed from its defaults.
// It then draws the editor into an image and writes it as PNG, returning false if the file cannot
// be opened or the image cannot be encoded.
bool snapshot(bool syncOn, const juce::File& file)
{
    LumivexProcessor processor;
    auto* sync = processor.apvts.getParameter(ParameterIDs::sync);
    sync->setValueNotifyingHost(syncOn ? 1.0f : 0.0f);

    LumivexEditor editor(processor, processor.apvts);
    // No message loop runs in this program, so the editor's timer step is run once by hand before
    // drawing.
    editor.timerCallback();
    const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);

    // JUCE's FileOutputStream writes after any existing content, so the old file is deleted first;
    // otherwise a rerun would append a second image to it.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream(image, stream);
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: editor-snapshot OUTPUT_FOLDER\n";
        return 1;
    }
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    // createDirectory also succeeds when the folder already exists, so a rerun into the same
    // folder replaces the two images.
    if (!folder.createDirectory())
    {
        std::cerr << "editor-snapshot: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }
    for (const auto& [on, name] :
         {std::pair{true, "editor-sync-on.png"}, std::pair{false, "editor-sync-off.png"}})
    {
        const auto file = folder.getChildFile(name);
        if (!snapshot(on, file))
        {
            std::cerr << "editor-snapshot: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "wrote " << file.getFullPathName() << "\n";
    }
    return 0;
}
