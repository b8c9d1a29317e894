#pragma once

#include "Peers.h"

#include <memory>
#include <string>

// The built CLAP through a raw CLAP host, as a CLAP host runs it: its guard,
// the extension's wrapper, the parameter push and the transport (120 bpm,
// playing) all count. Default settings but for the shape. Null with a reason
// in a build without the CLAP.
std::unique_ptr<PeerTremolo> loadBuiltClap(double sampleRate, int maxBlock, double shape,
                                           std::string& whyNot);
