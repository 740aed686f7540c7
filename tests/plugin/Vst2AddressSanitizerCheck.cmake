# Builds the VST 2.4 plug-in and our VST 2.4 host in an AddressSanitizer and
# UndefinedBehaviorSanitizer tree of its own and runs the host, the editor on
# a virtual display included; any report fails the run. Called by ctest with
# the variables SanitizedTree.cmake lists and -DXVFB_RUN=<xvfb-run>, as
# cmake -D... -P Vst2AddressSanitizerCheck.cmake
include(${CMAKE_CURRENT_LIST_DIR}/SanitizedTree.cmake)

build_sanitized(address vst2_host_tests)
# The plug-in is a library loaded at run time: the host's sanitizer runtime
# serves it. Leak checking is off: JUCE keeps singletons until exit. The
# display numbers start far above those of the other tests' xvfb-run -a.
run(${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:halt_on_error=1
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    ${XVFB_RUN} -a -n 177 -s "-screen 0 1280x1024x24" ${TREE}/tests/plugin/vst2_host_tests)
