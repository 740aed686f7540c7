# Builds thread_tests in a ThreadSanitizer tree of its own and runs it; any
# report fails the run. Called by ctest as
#   cmake -DSOURCE=<source> -DTREE=<tsan tree> -DGENERATOR=<generator>
#         -DC_COMPILER=<cc> -DCXX_COMPILER=<c++> -DJOBS=<n> -P ThreadSanitizerCheck.cmake
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "failed (${result}): ${command}")
    endif()
endfunction()

# RelWithDebInfo: optimised, with line numbers in reports, and without the
# link-time optimisation JUCE adds to Release (slow to link, no use here).
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${TREE} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVANDER_SANITIZE=thread -DKIVANDER_BUILD_BENCH=OFF
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run(${CMAKE_COMMAND} --build ${TREE} --target thread_tests --parallel ${JOBS})
# halt_on_error: the first race ends the run with its report.
run(${CMAKE_COMMAND} -E env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    ${TREE}/tests/plugin/thread_tests)
