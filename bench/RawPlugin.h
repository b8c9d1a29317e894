#pragma once

#include "Peers.h"

#include <memory>
#include <string>

// The built VST3 bundle through the plain VST3 interfaces, as a host's audio
// engine drives it, with a point on depth every `pointEvery` samples at its
// sample (0: no automation). Default settings, free rate.
std::unique_ptr<PeerTremolo> loadRawBundle(const std::string& bundle, double sampleRate, int maxBlock,
                                           int pointEvery, std::string& whyNot);

// This build's bundle, and the one named in LUMIVEX_BENCH_BASELINE_BUNDLE
// (empty when none is) to measure beside it in the same run.
std::string thisBuildsBundle();
std::string baselineBundle();
