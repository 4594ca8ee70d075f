# The installed package as a set maker's build sees it: the build is installed into a
# prefix of its own and staged into a sysroot, then the consumer project is built
# through the CMake package from the prefix and through pkg-config from the sysroot,
# and run on the stand-in host. Programs built for another machine cannot run here,
# so cross builds leave these out, as do builds without install rules.
if(TAVO_INSTALL AND NOT CMAKE_CROSSCOMPILING)
  set(_tavo_consumer_dir "${CMAKE_CURRENT_LIST_DIR}")
  set(_tavo_consumer_prefix "${CMAKE_BINARY_DIR}/consumer/prefix")
  set(_tavo_consumer_stage "${CMAKE_BINARY_DIR}/consumer/stage")
  add_test(NAME consumer_install
    COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${CMAKE_BINARY_DIR}" "-DPREFIX=${_tavo_consumer_prefix}"
      "-DSTAGE=${_tavo_consumer_stage}" -P "${_tavo_consumer_dir}/InstallPrefix.cmake")
  add_test(NAME consumer_cmake_package
    COMMAND "${CMAKE_CTEST_COMMAND}" --build-and-test "${_tavo_consumer_dir}" "${CMAKE_BINARY_DIR}/consumer/cmake"
      --build-generator "${CMAKE_GENERATOR}" --build-makeprogram "${CMAKE_MAKE_PROGRAM}"
      --build-options "-DCMAKE_PREFIX_PATH=${_tavo_consumer_prefix}" "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
        "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
        "-DTAVO_HOST_LIBRARY=$<TARGET_FILE:tavo_hostsim>"
      --test-command "${CMAKE_CTEST_COMMAND}" --output-on-failure)
  set_tests_properties(consumer_install PROPERTIES FIXTURES_SETUP tavo_installed_package)
  set_tests_properties(consumer_cmake_package PROPERTIES FIXTURES_REQUIRED tavo_installed_package)

  find_program(TAVO_PKG_CONFIG NAMES pkg-config pkgconf)
  if(TAVO_PKG_CONFIG)
    add_test(NAME consumer_pkg_config
      COMMAND "${CMAKE_COMMAND}" "-DPKG_CONFIG=${TAVO_PKG_CONFIG}" "-DSTAGE=${_tavo_consumer_stage}"
        "-DSOURCE=${_tavo_consumer_dir}/consumer.cpp" "-DBINARY_DIR=${CMAKE_BINARY_DIR}/consumer/pkg-config"
        "-DCXX=${CMAKE_CXX_COMPILER}" "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}" "-DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
        "-DHOST_LIBRARY=$<TARGET_FILE:tavo_hostsim>" -P "${_tavo_consumer_dir}/PkgConfigBuild.cmake")
    set_tests_properties(consumer_pkg_config PROPERTIES FIXTURES_REQUIRED tavo_installed_package)
    add_test(NAME consumer_pkg_config_absolute_dirs
      COMMAND "${CMAKE_COMMAND}" "-DPKG_CONFIG=${TAVO_PKG_CONFIG}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
        "-DBINARY_DIR=${CMAKE_BINARY_DIR}/consumer/absolute-dirs" "-DGENERATOR=${CMAKE_GENERATOR}"
        "-DCXX=${CMAKE_CXX_COMPILER}" -P "${_tavo_consumer_dir}/PkgConfigAbsoluteDirs.cmake")
  else()
    message(STATUS "pkg-config not found: the pkg-config consumer test is left out (apt-get install pkgconf)")
  endif()
endif()
