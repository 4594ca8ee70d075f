# join_paths(<out> <first> [<segment>...])
# Joins path segments as a file system does: an absolute segment starts the path
# afresh, an empty one is passed over. The pkg-config file uses it so that
# CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR may be relative to the prefix
# (lib, include) or absolute (/usr/lib/x86_64-linux-gnu): `${prefix}/lib` in the one
# case, the absolute folder itself in the other.
function(join_paths out first)
  set(joined "${first}")
  foreach(segment IN LISTS ARGN)
    if(NOT segment STREQUAL "")
      cmake_path(APPEND joined "${segment}")
    endif()
  endforeach()
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
