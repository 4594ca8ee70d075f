# Checks (or, with -DUPDATE=ON, rewrites) the list of dynamic symbols that the
# customer library exports. Run as a script:
#
#   cmake -DNM=<nm> -DLIBRARY=<library .so> -DHOST_LIBRARY=<stand-in host .so>
#         -DLIST=<symbol list> [-DUPDATE=ON] [-DREGENERATE=<command to print>]
#         -P ExportedSymbols.cmake
#
# One line per symbol: nm's type letter, the demangled name and, where it differs,
# the linker's name in brackets (the demangled names of a class's constructor and
# destructor variants coincide). Three kinds of exported symbol do not count, since
# they are not this library's interface and come and go with the compiler, the
# optimisation level and the build: instantiations from the C++ standard library
# (its headers give them default visibility), the markers that the linker defines in
# every shared object, and what the sanitizers add to an instrumented build.

cmake_policy(VERSION 3.25)

foreach(variable NM LIBRARY HOST_LIBRARY LIST)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "ExportedSymbols.cmake needs -D${variable}=...")
  endif()
endforeach()

set(standard_library_symbol "^_Z(T[VIS]|GV|TH|TW|Z)?N?K?(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)")
set(linker_markers _init _fini _edata _end __bss_start __bss_start__ __bss_end__ _bss_end__ __end__)
set(sanitizer_symbol "^__(odr_asan|asan|tsan|ubsan|msan|sanitizer)")

function(run_nm object out)
  execute_process(COMMAND "${NM}" --dynamic --defined-only --no-sort ${ARGN} "${object}"
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}: ${errors}")
  endif()
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  list(FILTER lines EXCLUDE REGEX "^$")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Sets <out> to the linker's names of the defined dynamic symbols of <object>.
function(read_dynamic_names object out)
  run_nm("${object}" lines)
  list(TRANSFORM lines REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Sets <out> to the defined dynamic symbols of <object>, one "type, name, demangled
# name" entry each (fields separated by tabs).
function(read_dynamic_symbols object out)
  run_nm("${object}" mangled)
  run_nm("${object}" demangled --demangle)
  set(entries "")
  foreach(mangled_line demangled_line IN ZIP_LISTS mangled demangled)
    if(NOT mangled_line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
      message(FATAL_ERROR "Unexpected nm output: ${mangled_line}")
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" readable "${demangled_line}")
    list(APPEND entries "${type}\t${name}\t${readable}")
  endforeach()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

function(counts_as_interface entry out)
  string(REPLACE "\t" ";" fields "${entry}")
  list(GET fields 1 name)
  if(name MATCHES "${standard_library_symbol}" OR name MATCHES "${sanitizer_symbol}"
     OR name IN_LIST linker_markers)
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

read_dynamic_symbols("${LIBRARY}" library_entries)
read_dynamic_names("${HOST_LIBRARY}" host_names)

set(exported "")
set(names "")
set(readable_names "")
foreach(entry IN LISTS library_entries)
  counts_as_interface("${entry}" counts)
  if(NOT counts)
    continue()
  endif()
  string(REPLACE "\t" ";" fields "${entry}")
  list(GET fields 0 type)
  list(GET fields 1 name)
  list(GET fields 2 readable)
  list(APPEND names "${name}")
  list(APPEND readable_names "${readable}")
  if(readable STREQUAL name)
    list(APPEND exported "${type} ${readable}")
  else()
    list(APPEND exported "${type} ${readable} [${name}]")
  endif()
endforeach()
list(SORT exported)

# The names that the stand-in host defines as well.
set(not_host "${names}")
list(REMOVE_ITEM not_host ${host_names})
set(host_symbols "")
foreach(name readable IN ZIP_LISTS names readable_names)
  if(NOT name IN_LIST not_host)
    list(APPEND host_symbols "${readable}")
  endif()
endforeach()

if(host_symbols)
  list(JOIN host_symbols "\n  " shown)
  message(FATAL_ERROR "The library defines symbols of the stand-in host; they belong to the "
    "host's library and must stay undefined here:\n  ${shown}")
endif()

if(NOT DEFINED REGENERATE)
  set(REGENERATE "cmake -DUPDATE=ON ... -P abi/ExportedSymbols.cmake")
endif()

if(UPDATE)
  list(JOIN exported "\n" body)
  file(WRITE "${LIST}" "# Dynamic symbols exported by libtavo_common_customer. On a deliberate change of\n"
    "# the exported interface, regenerate with: cmake --build <build dir> --target abi-symbols\n"
    "${body}\n")
  list(LENGTH exported count)
  message(STATUS "Wrote ${count} symbols to ${LIST}")
  return()
endif()

if(NOT EXISTS "${LIST}")
  message(FATAL_ERROR "No symbol list at ${LIST}. Generate it with: ${REGENERATE}")
endif()
file(STRINGS "${LIST}" expected REGEX "^[^#]")
list(SORT expected)

set(missing "${expected}")
list(REMOVE_ITEM missing ${exported})
set(extra "${exported}")
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  set(report "The library's exported symbols differ from ${LIST}.")
  if(missing)
    list(JOIN missing "\n  " shown)
    string(APPEND report "\nListed but not exported:\n  ${shown}")
  endif()
  if(extra)
    list(JOIN extra "\n  " shown)
    string(APPEND report "\nExported but not listed:\n  ${shown}")
  endif()
  string(APPEND report "\nIf the change of the exported interface is deliberate, regenerate the list "
    "with\n  ${REGENERATE}\nand commit it with the change.")
  message(FATAL_ERROR "${report}")
endif()
list(LENGTH exported count)
message(STATUS "${count} exported symbols, as listed in ${LIST}")
