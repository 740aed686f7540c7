-- One headless Ardour session (ardour7-lua, Dummy backend): a new session,
-- a MIDI track with the plug-in as its instrument, an optional program, an
-- export of the master bus. No notes: the plug-in sounds without them.
-- Settings come from the environment (see ArdourExport.cmake).
local function env(name)
	local v = os.getenv(name)
	assert(v ~= nil, "missing " .. name)
	return v
end

local types = { LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3, VST = ARDOUR.PluginType.LXVST }
local ptype = types[env("KIVANDER_FORMAT")]
local program = os.getenv("KIVANDER_PROGRAM") or ""
local rate = 48000

AudioEngine:set_backend("None (Dummy)", "", "")
local session = create_session(env("KIVANDER_SESSION"), "kivander", rate)
assert(session, "no session")

-- Everything that holds the session's objects lives in this block and is
-- collected before the session closes: a track freed after it crashes Ardour.
do
	local info = ARDOUR.LuaAPI.new_plugin_info("Kivander", ptype)
	assert(not info:isnil(), "Ardour does not list the plug-in")
	local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
		ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Kivander",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	assert(tracks:size() == 1, "no track")
	print("track ready")

	local plugin = tracks:front():nth_plugin(0):to_insert():plugin(0)
	if program ~= "" then
		local preset = plugin:preset_by_label(program)
		assert(preset, "no program " .. program)
		assert(plugin:load_preset(preset), "program " .. program .. " not loaded")
		print("program " .. program)
	end

	local export = Session:simple_export()
	assert(export:set_preset(env("KIVANDER_EXPORT_PRESET")), "export preset missing")
	export:set_folder(env("KIVANDER_EXPORT_FOLDER"))
	export:set_name("export")
	export:set_range(0, math.floor(tonumber(env("KIVANDER_SECONDS")) * rate))
	assert(export:run_export(), "export failed")
	print("exported")
end
collectgarbage()

close_session()
quit()
