# Copies the built plug-ins into the user's plug-in folders under the HOME of
# the build that runs it (not of the configure run, so HOME=<dir> cmake --build
# ... installs into <dir>).
#   cmake -DVST3=<Kivander.vst3> -DLV2=<Kivander.lv2> -DVST=<Kivander.so> -DCLAP=<Kivander.clap>
#         -P InstallPlugins.cmake
if(NOT "$ENV{HOME}" MATCHES "^/")
    message(FATAL_ERROR "HOME is not an absolute path: '$ENV{HOME}'")
endif()
set(home "$ENV{HOME}")
file(MAKE_DIRECTORY "${home}/.vst3" "${home}/.lv2" "${home}/.vst" "${home}/.clap")
file(COPY "${VST3}" DESTINATION "${home}/.vst3")
file(COPY "${LV2}/" DESTINATION "${home}/.lv2/Kivander.lv2")
file(COPY "${VST}" DESTINATION "${home}/.vst")
file(COPY "${CLAP}" DESTINATION "${home}/.clap")
message(STATUS "Installed the plug-ins into ${home}/.vst3, ${home}/.lv2, ${home}/.vst and ${home}/.clap")
