# The default sound pack beside the program, and the install layout. The
# program looks for its installed resources in share/quorvel beside the folder
# that holds it, else in its own folder; so the build tree gets app/sounds and
# an install gets bin/quorvel with share/quorvel/sounds.
set(quorvel_sound_pack ${PROJECT_SOURCE_DIR}/sounds)
file(GLOB_RECURSE quorvel_sound_files CONFIGURE_DEPENDS RELATIVE ${quorvel_sound_pack} ${quorvel_sound_pack}/*)
set(quorvel_built_sounds)
foreach(file IN LISTS quorvel_sound_files)
  set(built ${CMAKE_BINARY_DIR}/app/sounds/${file})
  add_custom_command(
    OUTPUT ${built}
    COMMAND ${CMAKE_COMMAND} -E copy ${quorvel_sound_pack}/${file} ${built}
    DEPENDS ${quorvel_sound_pack}/${file}
    VERBATIM)
  list(APPEND quorvel_built_sounds ${built})
endforeach()
add_custom_target(quorvel_sounds ALL DEPENDS ${quorvel_built_sounds} COMMENT "Copying the sound pack")
add_dependencies(quorvel quorvel_sounds)

# Fixed folder names rather than GNUInstallDirs: the program's resource rule
# relies on bin/ and share/ being siblings.
install(TARGETS quorvel RUNTIME DESTINATION bin)
install(DIRECTORY ${quorvel_sound_pack}/ DESTINATION share/quorvel/sounds)
# The theme's sizes, so a tray host that looks the icon up by name finds a sharp one.
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/icons/hicolor/ DESTINATION share/icons/hicolor)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/icon.png DESTINATION share/icons/hicolor/512x512/apps RENAME quorvel.png)
# The entry's file name is the application's id, so the desktop pairs the
# running window with it.
install(CODE "set(quorvel_desktop_template \"${CMAKE_CURRENT_LIST_DIR}/dev.quorvel.app.desktop.in\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_desktop_entry.cmake)
