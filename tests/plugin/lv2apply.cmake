# Runs the LV2 bundle in lilv's lv2apply over a short input file and checks
# that a finite output of the right length comes back.
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND sox -n -r 48000 -c 2 -b 16 ${WORK}/in.wav synth 0.5 sine 440 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sox could not make the input file")
endif()
set(ENV{LV2_PATH} ${LV2_DIR})
execute_process(COMMAND lv2apply -i ${WORK}/in.wav -o ${WORK}/out.wav ${URI}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lv2apply failed (${rc}): ${out} ${err}")
endif()
execute_process(COMMAND soxi -s ${WORK}/out.wav OUTPUT_VARIABLE samples OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT samples EQUAL 24000)
    message(FATAL_ERROR "expected 24000 samples from lv2apply, got '${samples}'")
endif()
