# The programs the build runs to make its assets (tables, grain packs,
# pictures, textures). A cross build cannot run programs of its own, so it
# runs those of a native build tree, named by KIVANDER_HOST_TOOLS: the assets
# then come out byte for byte as in that tree. A native tree lists its tools
# in host-tools.cmake and builds them all with the target host-tools.
set(KIVANDER_HOST_TOOLS "" CACHE PATH "Native build tree whose asset makers a cross build runs")
if(CMAKE_CROSSCOMPILING)
    if(NOT EXISTS "${KIVANDER_HOST_TOOLS}/host-tools.cmake")
        message(FATAL_ERROR "A cross build needs KIVANDER_HOST_TOOLS: a native build tree with its host-tools built")
    endif()
    include("${KIVANDER_HOST_TOOLS}/host-tools.cmake")
endif()

# kivander_host_tool(<name> <sources>... [LIBS <libraries>...])
function(kivander_host_tool name)
    cmake_parse_arguments(PARSE_ARGV 1 TOOL "" "" "LIBS")
    if(CMAKE_CROSSCOMPILING)
        add_executable(${name} IMPORTED GLOBAL)
        set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${KIVANDER_HOST_TOOL_${name}}")
    else()
        add_executable(${name} ${TOOL_UNPARSED_ARGUMENTS})
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PRIVATE ${TOOL_LIBS})
        set_property(GLOBAL APPEND PROPERTY KIVANDER_HOST_TOOL_NAMES ${name})
    endif()
endfunction()

# Called once every tool is declared.
function(kivander_list_host_tools)
    if(CMAKE_CROSSCOMPILING)
        return()
    endif()
    get_property(tools GLOBAL PROPERTY KIVANDER_HOST_TOOL_NAMES)
    set(content "")
    foreach(tool IN LISTS tools)
        string(APPEND content "set(KIVANDER_HOST_TOOL_${tool} \"$<TARGET_FILE:${tool}>\")\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/host-tools.cmake CONTENT "${content}")
    add_custom_target(host-tools DEPENDS ${tools})
endfunction()
