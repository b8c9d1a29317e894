#pragma once

#include <memory>
#include <string>

// Another tremolo, loaded from its installed Debian package, processing a
// stereo block in place.
class PeerTremolo
{
public:
    virtual ~PeerTremolo() = default;
    virtual void process(float* left, float* right, int numSamples) = 0;
};

// Null with a reason when the package or its host library is missing.
std::unique_ptr<PeerTremolo> loadTapTremolo(double sampleRate, int maxBlock, std::string& whyNot);
std::unique_ptr<PeerTremolo> loadCalfPulsator(double sampleRate, int maxBlock, std::string& whyNot);
