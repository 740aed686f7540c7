# Asks lilv's lv2info, a real LV2 host library, to describe the bundle, and
# checks what a host would show: name, maker and how to reach them, audio
# outputs, MIDI input, presets; and the version in the bundle's data.
set(ENV{LV2_PATH} ${LV2_DIR})
execute_process(COMMAND lv2info ${URI} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${rc}): ${err}")
endif()
foreach(expected "Name: +Kivander" "Author: +Ostrelle" "Author Email: +mailto:[^ \n]+@kivander.org\n"
                 "Author Homepage: +https://kivander.org\n" "Symbol: +audio_out_2" "atom#AtomPort"
                 "liquid" "bubbles" "river" "flame" "bonfire" "fireball" "wind" "breeze" "tornado" "user")
    if(NOT out MATCHES "${expected}")
        message(FATAL_ERROR "lv2info output lacks '${expected}':\n${out}")
    endif()
endforeach()

# LV2 versions are minor.micro; the release statement carries the whole one.
string(REPLACE "." ";" parts ${VERSION})
list(GET parts 1 minor)
list(GET parts 2 micro)
file(READ ${LV2_DIR}/Kivander.lv2/dsp.ttl data)
foreach(expected "lv2:minorVersion ${minor} ;" "lv2:microVersion ${micro} ;" "doap:revision \"${VERSION}\"")
    string(FIND "${data}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "dsp.ttl lacks '${expected}'")
    endif()
endforeach()

# Hosts that list presets by address, as text, list them in program order.
execute_process(COMMAND sordi ${LV2_DIR}/Kivander.lv2/manifest.ttl RESULT_VARIABLE rc OUTPUT_VARIABLE triples)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sordi cannot read manifest.ttl")
endif()
string(REGEX MATCHALL "<${URI}:preset[0-9]+> <http://www.w3.org/2000/01/rdf-schema#label> \"[a-z]+\"" labels "${triples}")
list(SORT labels)
set(order "")
foreach(line IN LISTS labels)
    string(REGEX REPLACE ".*\"([a-z]+)\"$" "\\1" name "${line}")
    list(APPEND order ${name})
endforeach()
if(NOT order STREQUAL "liquid;bubbles;river;flame;bonfire;fireball;wind;breeze;tornado;user")
    message(FATAL_ERROR "presets in the order of their addresses: ${order}")
endif()
