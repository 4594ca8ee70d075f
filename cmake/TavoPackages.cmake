set(_TAVO_PACKAGE_LIST "${CMAKE_CURRENT_LIST_DIR}/../packages.txt")

# tavo_find_package(<name> [<find_package arguments>...])
# find_package, and when it fails, a message that names the Debian package to install,
# taken from packages.txt (the list ./workflow and CI install from), so that a build
# with bare CMake says what it lacks. A name "pkg-config:MODULE" finds a pkg-config
# module instead and gives the imported target PkgConfig::<MODULE in upper case>.
macro(tavo_find_package name)
  if("${name}" MATCHES "^pkg-config:(.+)$")
    set(_tavo_module "${CMAKE_MATCH_1}")
    string(TOUPPER "${_tavo_module}" _tavo_prefix)
    tavo_find_package(PkgConfig)
    pkg_check_modules(${_tavo_prefix} QUIET IMPORTED_TARGET ${_tavo_module} ${ARGN})
    set(_tavo_found "${${_tavo_prefix}_FOUND}")
  else()
    find_package(${name} ${ARGN} QUIET)
    set(_tavo_found "${${name}_FOUND}")
  endif()
  if(NOT _tavo_found)
    _tavo_package_hint(_tavo_hint "${name}")
    message(FATAL_ERROR "${_tavo_hint}")
  endif()
endmacro()

# The message for a missing <name>: "<what> not found: apt-get install <package>".
function(_tavo_package_hint out name)
  file(STRINGS "${_TAVO_PACKAGE_LIST}" lines REGEX "^[^# ]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) +[^ ]+ +([^ ]+) +([^:]+):")
      if(CMAKE_MATCH_2 STREQUAL name)
        set(${out} "${CMAKE_MATCH_3} not found: apt-get install ${CMAKE_MATCH_1} (or run ./workflow, which installs what this machine lacks)" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "packages.txt names no package that CMake finds as ${name}")
endfunction()
