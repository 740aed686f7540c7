# Builds thread_tests in a ThreadSanitizer tree of its own and runs it; any
# report fails the run. Called by ctest with the variables SanitizedTree.cmake
# lists, as cmake -D... -P ThreadSanitizerCheck.cmake
include(${CMAKE_CURRENT_LIST_DIR}/SanitizedTree.cmake)

build_sanitized(thread thread_tests)
# halt_on_error: the first race ends the run with its report.
run(${CMAKE_COMMAND} -E env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    ${TREE}/tests/plugin/thread_tests)
