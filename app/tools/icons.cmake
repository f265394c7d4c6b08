# The pixels the program draws (the window's icon and the tray's) are written
# as C++ source from the theme's PNG files at build time, so they can never
# differ from the icons that are installed.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QUORVEL_HICOLOR_DIR ${PROJECT_SOURCE_DIR}/app/icons/hicolor)
set(quorvel_icon_pngs)
foreach(size 16 24 32 48 64)
  list(APPEND quorvel_icon_pngs ${QUORVEL_HICOLOR_DIR}/${size}x${size}/apps/quorvel.png)
endforeach()

set(quorvel_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/context)
set(quorvel_icon_sources ${quorvel_icon_dir}/default_window_icon.cpp ${quorvel_icon_dir}/tray_icon_images.cpp)
add_custom_command(
  OUTPUT ${quorvel_icon_sources}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/icon_sources.py ${QUORVEL_HICOLOR_DIR} ${quorvel_icon_dir}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/icon_sources.py ${quorvel_icon_pngs}
  COMMENT "Writing the icon's pixels"
  VERBATIM)
target_sources(quorvel_core PRIVATE ${quorvel_icon_sources})
