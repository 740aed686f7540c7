# Asks lilv's lv2info, a real LV2 host library, to describe the bundle, and
# checks what a host would show: name, maker, audio outputs, MIDI input, presets.
set(ENV{LV2_PATH} ${LV2_DIR})
execute_process(COMMAND lv2info ${URI} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${rc}): ${err}")
endif()
foreach(expected "Name: +Kivander" "Author: +Ostrelle" "Symbol: +audio_out_2" "atom#AtomPort"
                 "liquid" "bubbles" "river" "flame" "bonfire" "fireball" "wind" "breeze" "tornado" "user")
    if(NOT out MATCHES "${expected}")
        message(FATAL_ERROR "lv2info output lacks '${expected}':\n${out}")
    endif()
endforeach()
