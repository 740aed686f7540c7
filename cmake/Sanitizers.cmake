# KIVANDER_SANITIZE=thread compiles and links the whole tree, JUCE included,
# with ThreadSanitizer. Such a tree is kept apart from the ordinary build: the
# thread-safety test configures one of its own (tests/plugin/CMakeLists.txt).
set(KIVANDER_SANITIZE "" CACHE STRING "Sanitizer for the whole tree: thread, or empty for none")
set_property(CACHE KIVANDER_SANITIZE PROPERTY STRINGS "" thread)

if(KIVANDER_SANITIZE STREQUAL "thread")
    if(KIVANDER_FUZZ)
        message(FATAL_ERROR "KIVANDER_SANITIZE=thread and KIVANDER_FUZZ (AddressSanitizer) cannot share a tree")
    endif()
    add_compile_options(-fsanitize=thread -g)
    add_link_options(-fsanitize=thread)
elseif(NOT KIVANDER_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KIVANDER_SANITIZE: unknown sanitizer '${KIVANDER_SANITIZE}' (known: thread)")
endif()
