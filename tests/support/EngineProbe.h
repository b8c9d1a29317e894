#pragma once

#include "LumivexDSP.h"

// The one seam into the engine's running state: tests read it, and poison it
// to see the engine heal. Nothing but tests uses it.
struct LumivexDSPProbe
{
    explicit LumivexDSPProbe(LumivexDSP& engine)
        : sampleRate(engine.sampleRate), settings(engine.settings), phase(engine.phase),
          smoothCoeff(engine.smoothCoeff), smoothStep(engine.smoothStep), currentRate(engine.currentRate),
          targetRate(engine.targetRate), gain(engine.gain)
    {
    }

    double& sampleRate;
    LumivexDSP::Settings& settings;
    double (&phase)[2];
    double& smoothCoeff;
    double& smoothStep;
    double& currentRate;
    double& targetRate;
    double (&gain)[2];
};

inline LumivexDSPProbe probe(LumivexDSP& engine)
{
    return LumivexDSPProbe(engine);
}
