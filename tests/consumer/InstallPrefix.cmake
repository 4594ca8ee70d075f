# cmake -DBUILD_DIR=... -DPREFIX=... -DSTAGE=... -P InstallPrefix.cmake
# Installs the build twice, fresh each time: into a prefix of its own (a plain CMake
# user's install) and, at its configured prefix, into a staging folder (DESTDIR), as
# a set maker's Yocto or Buildroot build stages it into the target's sysroot.
file(REMOVE_RECURSE "${PREFIX}" "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing ${BUILD_DIR} into ${PREFIX} failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${STAGE}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "staging ${BUILD_DIR} into ${STAGE} failed")
endif()
