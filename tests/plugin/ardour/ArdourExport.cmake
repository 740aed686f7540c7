# Exports the plug-in from headless Ardour 7 sessions and checks each file.
#   FORMATS   LV2, VST3 and/or VST, comma-separated, in this order
#   PROGRAMS  comma-separated: the program each session picks, or "-" for a
#             fresh instance; cycled when shorter than RUNS
#   RUNS      sessions per format (default 1)
#   SAME_LEVEL  when set, every export's loudness must be within 4 LU of the first
#             (instances differ by up to about 2 LU; a stereo track that hears
#             only two channels of 7.1 is 9 dB down)
#   LV2_DIR VST3_DIR VST_DIR  folders that hold the built plug-ins
#   WORK      scratch folder; SCRIPT_DIR this folder; CHECK the export checker
#
# Ardour is pointed at the build's plug-ins only, and HOME and the XDG
# folders are moved into WORK so no user setting, cache or plug-in folder
# takes part. Ardour 7.3's headless sessions now and then abort (exit 134 or
# 139) with a corrupted heap that glibc finds as Ardour frees its own export
# objects, during the export or on the way out, with every plug-in, its own
# synth included; and while adding the track, with "Port already exists" for
# a port of the track it is creating. So a session is judged by its exported
# file, whose header the export completes last, and a session that Ardour
# aborted before the file was complete runs again, four times at most (at
# about one abort in five sessions, five in a row would be one in 3,000, and
# a suite runs fourteen sessions): a complete export is always checked, so a
# fault in what the plug-in plays is never retried away.
if(NOT RUNS)
    set(RUNS 1)
endif()
string(REPLACE "," ";" FORMATS "${FORMATS}")
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/config/ardour7/export ${WORK}/cache ${WORK}/data ${WORK}/ardour-data)
file(COPY ${SCRIPT_DIR}/float-wav.format ${SCRIPT_DIR}/float-wav.preset DESTINATION ${WORK}/config/ardour7/export)
file(STRINGS ${SCRIPT_DIR}/float-wav.preset preset_line REGEX "<ExportPreset id=")
string(REGEX REPLACE ".*id=\"([^\"]+)\".*" "\\1" preset_id "${preset_line}")

set(ENV{HOME} ${WORK}/home)
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
set(ENV{XDG_CACHE_HOME} ${WORK}/cache)
set(ENV{XDG_DATA_HOME} ${WORK}/data)
# LV2 hosts learn from the LV2 core bundle that the plug-in is an
# instrument, which Ardour's strict I/O needs to give it audio outputs on a
# MIDI track: the LV2 folder holds the two bundles and nothing else.
file(MAKE_DIRECTORY ${WORK}/lv2)
file(CREATE_LINK ${LV2_DIR}/Kivander.lv2 ${WORK}/lv2/Kivander.lv2 SYMBOLIC)
file(CREATE_LINK /usr/lib/lv2/core.lv2 ${WORK}/lv2/core.lv2 SYMBOLIC)
set(ENV{LV2_PATH} ${WORK}/lv2)
set(ENV{VST3_PATH} ${VST3_DIR})
set(ENV{LXVST_PATH} ${VST_DIR})
set(ENV{KIVANDER_EXPORT_PRESET} ${preset_id})
set(ENV{KIVANDER_SECONDS} 5)

# Ardour's programs run as Debian's ardour7-lua starts them, but with a data
# folder without the MIDI name documents: Ardour 7.3 parses those (23 MB of
# XML) in a thread of its own while the session runs, and that thread now and
# then aborts in libxml2 with "free(): invalid pointer", export half done.
set(ardour /usr/lib/ardour7)
file(GLOB data_entries /usr/share/ardour7/*)
foreach(entry IN LISTS data_entries)
    get_filename_component(name ${entry} NAME)
    if(NOT name STREQUAL "patchfiles")
        file(CREATE_LINK ${entry} ${WORK}/ardour-data/${name} SYMBOLIC)
    endif()
endforeach()
set(ENV{LD_LIBRARY_PATH} ${ardour})
set(ENV{ARDOUR_DATA_PATH} ${WORK}/ardour-data)
set(ENV{ARDOUR_CONFIG_PATH} /etc/ardour7)
set(ENV{ARDOUR_DLL_PATH} ${ardour})
set(ENV{VAMP_PATH} ${ardour}/vamp)

# Ardour lists VST plug-ins from its scanners' cache only.
foreach(scan "vst-scanner;${VST_DIR}/libKivander.so" "vst3-scanner;${VST3_DIR}/Kivander.vst3")
    list(GET scan 0 scanner)
    list(GET scan 1 plugin)
    execute_process(COMMAND ${ardour}/ardour-${scanner} -f ${plugin}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "ardour-${scanner} failed (${rc}):\n${out}")
    endif()
endforeach()

list(LENGTH PROGRAMS num_programs)
set(faults "")
set(first_loudness "")
set(session_index 0)
foreach(format IN LISTS FORMATS)
    foreach(run RANGE 1 ${RUNS})
        math(EXPR program_index "(${run} - 1) % ${num_programs}")
        list(GET PROGRAMS ${program_index} program)
        if(program STREQUAL "-")
            set(program "")
        endif()
        math(EXPR session_index "${session_index} + 1")
        set(name "${format}-${session_index}")
        set(ENV{KIVANDER_FORMAT} ${format})
        set(ENV{KIVANDER_PROGRAM} "${program}")
        set(ENV{KIVANDER_EXPORT_FOLDER} ${WORK}/${name})
        set(file ${WORK}/${name}/export.wav)
        foreach(attempt RANGE 1 5)
            set(ENV{KIVANDER_SESSION} ${WORK}/${name}-session-${attempt})
            file(REMOVE_RECURSE ${WORK}/${name})
            execute_process(COMMAND ${ardour}/luasession ${SCRIPT_DIR}/session.lua
                            RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log TIMEOUT 300)
            file(WRITE ${WORK}/${name}-${attempt}.log "${log}")
            set(figures "no export")
            set(check_rc 1)
            if(EXISTS ${file})
                execute_process(COMMAND ${CHECK} ${file} 5 RESULT_VARIABLE check_rc OUTPUT_VARIABLE figures ERROR_VARIABLE figures)
                string(STRIP "${figures}" figures)
            endif()
            # A signal, not an exit status, means Ardour aborted; only an
            # export it did not finish (none, a header only, or short) is
            # run again.
            if(rc MATCHES "^[0-9]+$" OR NOT figures MATCHES "no export|too short|holds no audio" OR attempt EQUAL 5)
                break()
            endif()
            string(REGEX MATCH "[^\n]*(free|corrupt|malloc|Port already exists)[^\n]*" reason "${log}")
            message(STATUS "${name}: Ardour aborted before finishing the export (${rc}: ${reason}); running the session again")
        endforeach()
        message(STATUS "${name} (program '${program}', Ardour exit ${rc}): ${figures}")
        if(NOT check_rc EQUAL 0)
            string(APPEND faults "${name} (program '${program}', Ardour exit ${rc}): ${figures}\n${log}\n")
            continue()
        endif()
        string(REGEX REPLACE ".*loudness ([-0-9.]+).*" "\\1" loudness "${figures}")
        if(SAME_LEVEL)
            if(first_loudness STREQUAL "")
                set(first_loudness ${loudness})
            else()
                # CMake's math is integer only: compare in hundredths of a LU.
                string(REPLACE "." "" a "${first_loudness}")
                string(REPLACE "." "" b "${loudness}")
                math(EXPR diff "${a} - ${b}")
                if(diff GREATER 400 OR diff LESS -400)
                    string(APPEND faults "${name}: loudness ${loudness} LUFS, the first export has ${first_loudness}\n")
                endif()
            endif()
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Ardour exports:\n${faults}")
endif()
