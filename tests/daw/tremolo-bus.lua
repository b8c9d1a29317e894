-- A session on Ardour's dummy backend: its DC test signal (0.5, -6 dBFS)
-- feeds a bus with Lumivex on it, the VST3 or the LV2 (PLUGIN_FORMAT), set
-- as CASE says ("name id=value ..."), and ten seconds of the session are
-- exported offline as EXPORT_DIR/name.wav.
local lv2 = os.getenv("PLUGIN_FORMAT") == "LV2"
ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("DC -6dBFS (+.5)")
assert(create_session(os.getenv("SESSION_DIR"), "tremolo", 48000), "no session")

local bus = Session:new_audio_route(2, 2, nil, 1, "Tremolo", ARDOUR.PresentationInfo.Flag.AudioBus,
                                    ARDOUR.PresentationInfo.max_order):front()
bus:input():disconnect_all(nil)
bus:input():audio(0):connect("system:capture_1")
bus:input():audio(1):connect("system:capture_2")
local plugin = ARDOUR.LuaAPI.new_plugin(Session, "Lumivex", lv2 and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "Ardour does not know Lumivex")
assert(bus:add_processor_by_index(plugin, 0, nil, true) == 0, "Lumivex did not go on the bus")

-- The VST3's parameters as Ardour lists them: each one's index and the range
-- its normalised value spans.
local vst3Parameters = {
  sync = {0, 0, 1}, rateHz = {1, 0.1, 20}, rateSync = {2, 0, 9}, depth = {3, 0, 1},
  shape = {4, 0, 2}, symmetry = {5, -1, 1}, swing = {6, 0, 1}, phase = {7, 0, 1},
}

-- The VST3 by its parameters; the LV2, whose parameters are properties that
-- Ardour's Lua does not reach, by a preset of the case's name made for it.
local function set(name, settings)
  if lv2 then
    local insert = plugin:to_insert():plugin(0)
    assert(insert:load_preset(insert:preset_by_label(name)), "no preset " .. name)
    return
  end
  for id, value in settings:gmatch("(%w+)=([-%d.]+)") do
    local parameter = assert(vst3Parameters[id], "no parameter " .. id)
    local index, low, high = table.unpack(parameter)
    ARDOUR.LuaAPI.set_processor_param(plugin, index, (tonumber(value) - low) / (high - low))
  end
end

-- Ardour's export rolls the transport from the range's start, freewheeling:
-- as fast as the machine goes, every sample processed. Ardour 7.3 corrupts
-- its heap now and then as it takes an export down (the export's object
-- collected, the session closed), with a plug-in or without, and when one
-- session exports twice: one export a session, kept until the script leaves
-- without taking anything down, the file written whole by then.
local export = Session:simple_export()

local name, settings = os.getenv("CASE"):match("^(%S+)%s*(.*)$")
set(name, settings)
export:set_folder(os.getenv("EXPORT_DIR"))
export:set_name(name)
export:set_range(0, 10 * Session:nominal_sample_rate())
assert(export:set_preset(os.getenv("EXPORT_PRESET")), "no export preset")
assert(export:run_export(), "the export of " .. name .. " failed")
print("exported " .. name)
io.stdout:flush()
os.exit(0, false)
