#pragma once

#include "Peers.h"

#include <memory>
#include <string>

// The built plug-in in each format through a raw host of the project's own,
// as a host's audio engine drives it, with a point on depth every
// `pointEvery` samples at its sample (0: no automation), the transport at
// 120 bpm, free rate. Null with a reason where the build has no such format.
std::unique_ptr<PeerTremolo> loadRawBundle(const std::string& bundle, double sampleRate, int maxBlock,
                                           int pointEvery, std::string& whyNot);
std::unique_ptr<PeerTremolo> loadRawClap(double sampleRate, int maxBlock, int pointEvery,
                                         std::string& whyNot);
std::unique_ptr<PeerTremolo> loadRawLv2(double sampleRate, int maxBlock, int pointEvery, std::string& whyNot);

// This build's VST3 bundle, and the one named in
// LUMIVEX_BENCH_BASELINE_BUNDLE (empty when none is) to measure beside it in
// the same run.
std::string thisBuildsBundle();
std::string baselineBundle();

// The values a point every few samples alternates between.
inline constexpr float kAutomatedDepths[]{0.9f, 0.3f};
