-- A session on Ardour's dummy backend: its DC test signal (0.5, -6 dBFS)
-- feeds a bus with Lumivex on it, the VST3 or the LV2 (PLUGIN_FORMAT). For
-- each setting the script prints the lowest and the highest peak the bus's
-- meter shows over two slow cycles.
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

-- The VST3 by its parameters' indices, normalised (sync, rateHz, rateSync,
-- depth, shape); the LV2, whose parameters are properties that Ardour's Lua
-- does not reach, by a preset of the same name made for the session.
local function set(name, sync, rateHz, depth, shape)
  if lv2 then
    local insert = plugin:to_insert():plugin(0)
    assert(insert:load_preset(insert:preset_by_label(name)), "no preset " .. name)
    return
  end
  ARDOUR.LuaAPI.set_processor_param(plugin, 0, sync)
  ARDOUR.LuaAPI.set_processor_param(plugin, 1, (rateHz - 0.1) / 19.9)
  ARDOUR.LuaAPI.set_processor_param(plugin, 3, depth)
  ARDOUR.LuaAPI.set_processor_param(plugin, 4, shape / 2)
end

-- The meter falls about 13 dB a second: at 0.25 Hz each half cycle holds
-- its level for two seconds, long enough to read both in a steady stretch.
local function measure(name)
  ARDOUR.LuaAPI.usleep(1000000)
  local low, high = 0, -200
  for _ = 1, 80 do
    ARDOUR.LuaAPI.usleep(100000)
    local level = bus:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
    low, high = math.min(low, level), math.max(high, level)
  end
  print(string.format("%s %.2f %.2f", name, low, high))
end

set("square-half-depth", 0, 0.25, 0.5, 0)
measure("square-half-depth")
set("square-depth-0.9", 0, 0.25, 0.9, 0)
measure("square-depth-0.9")
close_session()
