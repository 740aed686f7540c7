# Shared by the sanitizer checks: `run` fails the check on any failing step,
# and `build_sanitized` configures a tree of its own with KIVANDER_SANITIZE
# and builds one target there. The callers are given
#   -DSOURCE=<source> -DTREE=<tree> -DGENERATOR=<generator>
#   -DC_COMPILER=<cc> -DCXX_COMPILER=<c++> -DJOBS=<n>
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "failed (${result}): ${command}")
    endif()
endfunction()

# -O1 -g1 (line tables only): reports keep their file and line numbers, and
# the tree compiles in less than half the time of -O2 -g.
function(build_sanitized sanitizer target)
    run(${CMAKE_COMMAND} -S ${SOURCE} -B ${TREE} -G ${GENERATOR}
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVANDER_SANITIZE=${sanitizer} -DKIVANDER_BUILD_BENCH=OFF
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
    run(${CMAKE_COMMAND} --build ${TREE} --target ${target} --parallel ${JOBS})
endfunction()
