#include "AutomatedPlugins.h"
#include "HostedClap.h"

// A build without the CLAP extension's sources has no CLAP to measure.
std::unique_ptr<PeerTremolo> loadBuiltClap(double, int, double, std::string& whyNot)
{
    whyNot = "this build has no CLAP";
    return nullptr;
}

std::unique_ptr<PeerTremolo> loadRawClap(double, int, int, std::string& whyNot)
{
    whyNot = "this build has no CLAP";
    return nullptr;
}
