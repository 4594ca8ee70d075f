# cmake -DPKG_CONFIG=... -DSTAGE=... -DSOURCE=... -DBINARY_DIR=... -DCXX=... -DCXX_FLAGS=... -DLINKER_FLAGS=...
#       -DHOST_LIBRARY=... -P PkgConfigBuild.cmake
# Builds and runs the consumer with nothing but the flags pkg-config gives for the
# package staged in a sysroot, as a set maker's Makefile or Buildroot package does.
include("${CMAKE_CURRENT_LIST_DIR}/PkgConfigDir.cmake")
use_pc_file_under("${STAGE}")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${STAGE}")

execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs tavo_common_customer
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know tavo_common_customer")
endif()
execute_process(COMMAND "${PKG_CONFIG}" --libs-only-L tavo_common_customer
  OUTPUT_VARIABLE library_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^-L" "" library_dir "${library_dir}")

separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
file(MAKE_DIRECTORY "${BINARY_DIR}")
set(program "${BINARY_DIR}/consumer")
execute_process(COMMAND "${CXX}" -std=c++20 ${cxx_flags} "${SOURCE}" -o "${program}" ${flags} "${HOST_LIBRARY}"
  ${linker_flags} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the consumer does not build with the pkg-config flags: ${flags}")
endif()

get_filename_component(host_dir "${HOST_LIBRARY}" DIRECTORY)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${library_dir}:${host_dir}" "${program}"
  OUTPUT_VARIABLE output RESULT_VARIABLE result)
message(STATUS "${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the consumer built with pkg-config failed")
endif()
