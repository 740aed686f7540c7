# Runs lv2_validate (lv2-dev, over sord_validate) on every data file of the
# built bundle and fails on any error outside the list below.
#
# Errors the project cannot mend, each matched on its message and subject:
# JUCE's generated ui.ttl swaps two statements of the editor: it lists
# ui:noUserResize as extension data (it is a feature) and opts:interface as
# an optional feature (it is extension data). The file is rewritten by
# JUCE's helper after every link and RDF data can only add statements, so
# only a change to JUCE mends these.
set(known_errors
    "Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>.*kivander:UI.*ui#noUserResize"
    "Object not in range <http://lv2plug.in/ns/lv2core#Feature>.*kivander:UI.*options#interface")

file(GLOB data_files ${BUNDLE}/*.ttl)
execute_process(COMMAND lv2_validate ${data_files} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(APPEND out "${err}")
if(NOT out MATCHES "Found [0-9]+ errors? among|Found 0 errors")
    message(FATAL_ERROR "lv2_validate did not run (${rc}):\n${out}")
endif()

# One entry per report: its "error:" line and the indented lines after it.
string(REPLACE ";" "\\;" out "${out}")
string(REGEX REPLACE "\n(error|warning): " "\n;\\1: " out "\n${out}")
set(unexpected "")
foreach(report IN LISTS out)
    if(NOT report MATCHES "^error: ")
        continue()
    endif()
    string(REGEX REPLACE "Found [0-9]+ errors.*" "" report "${report}")
    string(REGEX REPLACE "[ \n]+" " " flat "${report}")
    set(known FALSE)
    foreach(pattern IN LISTS known_errors)
        if(flat MATCHES "${pattern}")
            set(known TRUE)
        endif()
    endforeach()
    if(NOT known)
        string(APPEND unexpected "${report}\n")
    endif()
endforeach()
if(unexpected)
    message(FATAL_ERROR "lv2_validate reports errors in the bundle:\n${unexpected}")
endif()
