# Installing (cmake --install) and Debian packages (cpack -G DEB): the game with its
# resources, a desktop entry and an icon; the server with its systemd unit; the tables both
# read, in a package of their own so the two never own the same files.
include(GNUInstallDirs)

install(TARGETS agekeeper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
# The server's replay checker lies beside it, where the server looks first; it plays with the
# game's resources, so the server's package needs the game's.
install(TARGETS agekeeper-replay-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
# The game finds its resources at <prefix>/share/agekeeper beside bin/; the tables come
# from the tables package, which the game and the server both read.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/Data DESTINATION ${CMAKE_INSTALL_DATADIR}/agekeeper COMPONENT tables)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/agekeeper COMPONENT game
        PATTERN "Data" EXCLUDE)
install(DIRECTORY ${AK_GENERATED_RESOURCE_ROOT}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/agekeeper COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/agekeeper.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/assets/GameUI/Stage/Icon_Age_00.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME agekeeper.svg COMPONENT game)

# The unit names the server where this install puts it.
file(READ ${CMAKE_SOURCE_DIR}/deploy/agekeeper-server.service ak_unit)
string(REPLACE "/usr/local/bin/" "${CMAKE_INSTALL_FULL_BINDIR}/" ak_unit "${ak_unit}")
file(WRITE ${CMAKE_BINARY_DIR}/deploy/agekeeper-server.service "${ak_unit}")
install(FILES ${CMAKE_BINARY_DIR}/deploy/agekeeper-server.service DESTINATION lib/systemd/system
        COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/server.env.example DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME agekeeper)
set(CPACK_PACKAGE_VENDOR "Age Keeper")
set(CPACK_PACKAGE_CONTACT "Age Keeper developers <dev@agekeeper.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Age Keeper: defend the building through three ages")
# The package installs where the unit and the game's resource lookup expect it.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
if(AK_BUILD_SERVER)
  set(CPACK_COMPONENTS_ALL game server tables)
else()
  set(CPACK_COMPONENTS_ALL game tables)
endif()
# A cross build packages for the processor it builds for, not the one it runs on.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    message(FATAL_ERROR "no Debian architecture known for a cross build to ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME agekeeper)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "agekeeper-tables (= ${PROJECT_VERSION}), fonts-dejavu-core")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME agekeeper-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "agekeeper-tables (= ${PROJECT_VERSION}), agekeeper (= ${PROJECT_VERSION}), adduser")
# Makes the unit's system user and a first settings file readable by it alone.
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/deploy/debian-server/postinst
                                              ${CMAKE_SOURCE_DIR}/deploy/debian-server/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_TABLES_PACKAGE_NAME agekeeper-tables)
set(CPACK_DEBIAN_TABLES_PACKAGE_ARCHITECTURE all)
include(CPack)
