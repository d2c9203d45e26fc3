# cmake -DSOURCE=DIR -DBINARY=DIR -P plain_configure.cmake: configures the tree as a packager
# would, with no option given and without Google Test, Google Benchmark or any pkg-config
# package (cpp-httplib), and checks that no test or benchmark is in the build.
file(REMOVE_RECURSE "${BINARY}")
file(MAKE_DIRECTORY "${BINARY}/no-pkg-config")
set(ENV{PKG_CONFIG_LIBDIR} "${BINARY}/no-pkg-config")
set(ENV{PKG_CONFIG_PATH} "")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}/b" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a plain configure failed:\n${output}")
endif()
file(READ "${BINARY}/b/build.ninja" ninja)
foreach(target core_tests agekeeper_server_tests core_bench)
  if(ninja MATCHES "build ${target}:")
    message(FATAL_ERROR "a plain configure builds ${target}")
  endif()
endforeach()
if(NOT ninja MATCHES "build agekeeper:")
  message(FATAL_ERROR "a plain configure does not build the game")
endif()
file(REMOVE_RECURSE "${BINARY}")
message(STATUS "a plain configure needs no test or benchmark package and builds the game alone")
