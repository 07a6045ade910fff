# cmake --install: the program, its desktop entry and the hicolor icons (Linux).
# The desktop entry's StartupWMClass is the program class "halvi-pellor" that the framework
# sets with g_set_prgname, so the desktop groups the window with its entry.
include(GNUInstallDirs)

install(TARGETS halvi-pellor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
  set(_icons "${CMAKE_SOURCE_DIR}/config/desktop-icons")
  set(_desktop "${CMAKE_BINARY_DIR}/halvi-pellor.desktop")
  file(WRITE "${_desktop}"
"[Desktop Entry]
Type=Application
Name=Pellor
Name[fa]=پلور
GenericName=Halvi desktop standalone
Comment=Halvi desktop standalone — pellor
Exec=halvi-pellor %u
Icon=halvi-pellor
Terminal=false
Categories=Network;
StartupWMClass=halvi-pellor
")
  install(FILES "${_desktop}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  set(_hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES "${_icons}/32x32.png" DESTINATION ${_hicolor}/32x32/apps RENAME halvi-pellor.png)
  install(FILES "${_icons}/128x128.png" DESTINATION ${_hicolor}/128x128/apps RENAME halvi-pellor.png)
  install(FILES "${_icons}/128x128@2x.png" DESTINATION ${_hicolor}/256x256/apps RENAME halvi-pellor.png)
  install(FILES "${_icons}/icon.png" DESTINATION ${_hicolor}/512x512/apps RENAME halvi-pellor.png)
endif()
