# Run by `cmake --install`: writes the menu entry with the absolute path of
# the program just installed, as the prefix is known only now. A PATH that
# lacks the prefix's bin/ (~/.local/bin before the next login) still starts it.
# Given quorvel_desktop_template.
set(quorvel_exec "${CMAKE_INSTALL_PREFIX}/bin/quorvel")
# The entry's own quoting: % doubled; a path with any other character than
# these quoted, with ", ` and $ escaped by a backslash, itself escaped once
# more for the entry's strings. (CMake installs to no prefix with a backslash.)
string(REPLACE "%" "%%" quorvel_exec "${quorvel_exec}")
if(quorvel_exec MATCHES "[^A-Za-z0-9/._+%-]")
  string(REPLACE "\"" "\\\\\"" quorvel_exec "${quorvel_exec}")
  string(REPLACE "`" "\\\\`" quorvel_exec "${quorvel_exec}")
  string(REPLACE "$" "\\\\$" quorvel_exec "${quorvel_exec}")
  set(quorvel_exec "\"${quorvel_exec}\"")
endif()
# Written in place, so that installs to several prefixes at once cannot mix,
# and listed in install_manifest.txt like every installed file.
set(quorvel_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/dev.quorvel.app.desktop")
message(STATUS "Installing: ${quorvel_entry}")
configure_file("${quorvel_desktop_template}" "${quorvel_entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${quorvel_entry}")
