/*
 * Forwards each IUnitInfo call to units, wrapping it in shielded or shieldedOr. Calls returning a
 * tresult go through shielded. Calls returning a count or a unit ID go through shieldedOr, with 0
 * given for counts and kRootUnitId for the selected unit. getProgramName alone refuses a null
 * buffer before the call is forwarded. No other argument is inspected, so ranges and IDs are left
 * for units to judge.
 */
#include "ShieldedUnitInfo.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

int32 PLUGIN_API ShieldedUnitInfo::getUnitCount()
{
    // 0 is the value passed to shieldedOr for this count, and the same holds for
    // getProgramListCount.
    return shieldedOr(0, [&] { return units->getUnitCount(); });
}
tresult PLUGIN_API ShieldedUnitInfo::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    return shielded([&] { return units->getUnitInfo(unitIndex, info); });
}
int32 PLUGIN_API ShieldedUnitInfo::getProgramListCount()
{
    return shieldedOr(0, [&] { return units->getProgramListCount(); });
}
tresult PLUGIN_API ShieldedUnitInfo::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    return shielded([&] { return units->getProgramListInfo(listIndex, info); });
}
tresult PLUGIN_API ShieldedUnitInfo::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    // The one null check in this forwarding layer; a null name gives kInvalidArgument without
    // units being called.
    return name == nullptr ? kInvalidArgument
                           : shielded([&] { return units->getProgramName(listId, programIndex, name); });
}
tresult PLUGIN_API ShieldedUnitInfo::getProgramInfo(ProgramListID listId, int32 programIndex,
                                                    Vst::CString attributeId, String128 attributeValue)
{
    return shielded([&] { return units->getProgramInfo(listId, programIndex, attributeId, attributeValue); });
}
tresult PLUGIN_API ShieldedUnitInfo::hasProgramPitchNames(ProgramListID listId, int32 programIndex)
{
    return shielded([&] { return units->hasProgramPitchNames(listId, programIndex); });
}
tresult PLUGIN_API ShieldedUnitInfo::getProgramPitchName(ProgramListID listId, int32 programIndex,
                                                         int16 midiPitch, String128 name)
{
    return shielded([&] { return units->getProgramPitchName(listId, programIndex, midiPitch, name); });
}
UnitID PLUGIN_API ShieldedUnitInfo::getSelectedUnit()
{
    // kRootUnitId is the value passed to shieldedOr, the root unit every plug-in has.
    return shieldedOr<UnitID>(kRootUnitId, [&] { return units->getSelectedUnit(); });
}
tresult PLUGIN_API ShieldedUnitInfo::selectUnit(UnitID unitId)
{
    return shielded([&] { return units->selectUnit(unitId); });
}
tresult PLUGIN_API ShieldedUnitInfo::getUnitByBus(MediaType type, BusDirection dir, int32 busIndex,
                                                  int32 channel, UnitID& unitId)
{
    return shielded([&] { return units->getUnitByBus(type, dir, busIndex, channel, unitId); });
}
tresult PLUGIN_API ShieldedUnitInfo::setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                                        IBStream* data)
{
    return shielded([&] { return units->setUnitProgramData(listOrUnitId, programIndex, data); });
}
