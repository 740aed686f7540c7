# The Windows programs' icon: the application icon make_pictures paints for
# the Linux desktop, made into an .ico by JUCE's own tool (as juce_add_plugin
# does from ICON_BIG) and compiled into each program as its first icon
# resource, which Explorer and the taskbar show.
#   kivander_windows_icon(<target>...)
function(kivander_windows_icon)
    set(dir ${CMAKE_BINARY_DIR}/generated/windows-icon)
    add_custom_command(OUTPUT ${dir}/kivander.ico
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND make_pictures ${KIVANDER_ROBOTO_TTF} --icon ${dir}/kivander.png
        COMMAND juce::juceaide winicon ${dir}/kivander.ico ${dir}/kivander.png
        DEPENDS make_pictures
        COMMENT "Painting the programs' icon"
        VERBATIM)
    add_custom_target(windows-icon DEPENDS ${dir}/kivander.ico)
    # Written only when it changes, so a new configure relinks nothing.
    file(CONFIGURE OUTPUT ${dir}/kivander.rc CONTENT "1 ICON \"${dir}/kivander.ico\"\n")
    foreach(target IN LISTS ARGN)
        target_sources(${target} PRIVATE ${dir}/kivander.rc)
        set_source_files_properties(${dir}/kivander.rc TARGET_DIRECTORY ${target}
            PROPERTIES OBJECT_DEPENDS ${dir}/kivander.ico)
        add_dependencies(${target} windows-icon)
    endforeach()
endfunction()
