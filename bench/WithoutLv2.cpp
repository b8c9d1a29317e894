#include "AutomatedPlugins.h"

// A build without Debian's LV2 host library has no raw LV2 host to measure with.
std::unique_ptr<PeerTremolo> loadRawLv2(double, int, int, std::string& whyNot)
{
    whyNot = "this build has no LV2 host library (lilv)";
    return nullptr;
}
