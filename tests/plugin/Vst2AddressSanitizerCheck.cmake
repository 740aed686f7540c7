# Builds the VST 2.4 plug-in and our VST 2.4 host in an AddressSanitizer and
# UndefinedBehaviorSanitizer tree of its own and runs the host, the editor on
# a virtual display included; any report fails the run. Called by ctest as
#   cmake -DSOURCE=<source> -DTREE=<asan tree> -DGENERATOR=<generator>
#         -DC_COMPILER=<cc> -DCXX_COMPILER=<c++> -DJOBS=<n> -DXVFB_RUN=<xvfb-run>
#         -P Vst2AddressSanitizerCheck.cmake
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "failed (${result}): ${command}")
    endif()
endfunction()

# RelWithDebInfo: optimised, with line numbers in reports, and without the
# link-time optimisation JUCE adds to Release.
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${TREE} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVANDER_SANITIZE=address -DKIVANDER_BUILD_BENCH=OFF
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run(${CMAKE_COMMAND} --build ${TREE} --target vst2_host_tests --parallel ${JOBS})
# The plug-in is a library loaded at run time: the host's sanitizer runtime
# serves it. Leak checking is off: JUCE keeps singletons until exit. The
# display numbers start far above those of the other tests' xvfb-run -a.
run(${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:halt_on_error=1
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    ${XVFB_RUN} -a -n 177 -s "-screen 0 1280x1024x24" ${TREE}/tests/plugin/vst2_host_tests)
