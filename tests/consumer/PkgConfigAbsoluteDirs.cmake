# cmake -DPKG_CONFIG=... -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -DCXX=... -P PkgConfigAbsoluteDirs.cmake
# Configures the library alone with an absolute library and include folder (as
# distributions pass them, e.g. GNUInstallDirs' /usr/lib/<multiarch>) and checks that
# the pkg-config file names those folders themselves, not the prefix joined with them.
set(libdir "/opt/tavo-set/lib/arm-linux-gnueabihf")
set(includedir "/opt/tavo-set/include")
file(REMOVE_RECURSE "${BINARY_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}" -DCMAKE_INSTALL_PREFIX=/usr "-DCMAKE_INSTALL_LIBDIR=${libdir}"
    "-DCMAKE_INSTALL_INCLUDEDIR=${includedir}" -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_TOOLS=OFF -DTAVO_INSTALL=ON
  OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring with CMAKE_INSTALL_LIBDIR=${libdir} failed")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/PkgConfigDir.cmake")
use_pc_file_under("${BINARY_DIR}")

foreach(check IN ITEMS "--variable=libdir|${libdir}" "--variable=includedir|${includedir}/tavo"
    "--libs-only-L|-L${libdir}")
  string(REPLACE "|" ";" check "${check}")
  list(GET check 0 option)
  list(GET check 1 expected)
  execute_process(COMMAND "${PKG_CONFIG}" ${option} tavo_common_customer
    OUTPUT_VARIABLE actual OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT actual STREQUAL expected)
    message(FATAL_ERROR "pkg-config ${option}: '${actual}', expected '${expected}'")
  endif()
endforeach()
