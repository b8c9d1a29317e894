#pragma once

#include "Peers.h"

#include <memory>
#include <string>

// What the bench needs of the framework for the whole run: JUCE's runtime on
// this thread (bundles load on the message thread) and denormals flushed, as
// on a host's audio thread, for every tremolo measured.
class BenchRuntime
{
public:
    BenchRuntime();
    ~BenchRuntime();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The built VST3 bundle loaded through JUCE's own hosting, as a DAW runs it:
// the host's buffers, the wrapper, the parameter push and the play head
// (120 bpm, playing) all count. Default settings but for the shape.
std::unique_ptr<PeerTremolo> loadBuiltBundle(double sampleRate, int maxBlock, double shape,
                                             std::string& whyNot);
