# Installs BUILD under ROOT (as DESTDIR) and checks the installed layout, then starts the
# installed game headless: it must find its resources without the source tree.
file(REMOVE_RECURSE ${ROOT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ROOT} ${CMAKE_COMMAND} --install ${BUILD}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(at ${ROOT}${PREFIX})

foreach(path bin/agekeeper bin/agekeeper-server bin/agekeeper-replay-check share/agekeeper/Data/Enemy.json share/agekeeper/GameUI
             share/agekeeper/Audio share/icons/hicolor/scalable/apps/agekeeper.svg)
  if(NOT EXISTS ${at}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(READ ${at}/share/applications/agekeeper.desktop entry)
foreach(line "Exec=agekeeper" "Icon=agekeeper" "Type=Application")
  string(FIND "${entry}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()

file(READ ${at}/lib/systemd/system/agekeeper-server.service unit)
string(FIND "${unit}" "ExecStart=${PREFIX}/bin/agekeeper-server " found)
if(found EQUAL -1)
  message(FATAL_ERROR "the systemd unit does not start the installed server")
endif()

execute_process(COMMAND ${at}/bin/agekeeper --headless --frames 5 --scene Stage RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${err}" "\tE\t" error)
string(FIND "${err}" "Game Init" started)
if(NOT rc EQUAL 0 OR NOT error EQUAL -1 OR started EQUAL -1)
  message(FATAL_ERROR "the installed game did not run cleanly (${rc}):\n${err}")
endif()
file(REMOVE_RECURSE ${ROOT})
