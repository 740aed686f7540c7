# KIVANDER_SANITIZE=thread compiles and links the whole tree, JUCE included,
# with ThreadSanitizer; KIVANDER_SANITIZE=address with AddressSanitizer and
# UndefinedBehaviorSanitizer. Such a tree is kept apart from the ordinary
# build: the tests that need one configure their own (tests/plugin/CMakeLists.txt).
set(KIVANDER_SANITIZE "" CACHE STRING "Sanitizer for the whole tree: thread, address, or empty for none")
set_property(CACHE KIVANDER_SANITIZE PROPERTY STRINGS "" thread address)

if(KIVANDER_SANITIZE STREQUAL "thread")
    if(KIVANDER_FUZZ)
        message(FATAL_ERROR "KIVANDER_SANITIZE=thread and KIVANDER_FUZZ (AddressSanitizer) cannot share a tree")
    endif()
    add_compile_options(-fsanitize=thread -g1)
    add_link_options(-fsanitize=thread)
elseif(KIVANDER_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT KIVANDER_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KIVANDER_SANITIZE: unknown sanitizer '${KIVANDER_SANITIZE}' (known: thread, address)")
endif()
