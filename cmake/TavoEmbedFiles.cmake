# tavo_embed_files(TARGET NAMESPACE NS FILES FILE...): adds to TARGET, for each FILE (a
# path under the current source folder), a C++ source made at build time that defines
# `const std::string_view NS::IDENTIFIER` holding the file's bytes, IDENTIFIER being the
# file's name made an identifier (board.js: board_js). The files stay files of their own,
# to read and diff as what they are; a change to one makes its source again.
set(_tavo_embed_script "${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake")

function(tavo_embed_files target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAMESPACE" "FILES")
  foreach(file IN LISTS arg_FILES)
    get_filename_component(name "${file}" NAME)
    string(MAKE_C_IDENTIFIER "${name}" identifier)
    string(MAKE_C_IDENTIFIER "${file}" stem)
    set(input "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" "-DINPUT=${input}" "-DOUTPUT=${output}"
              "-DNAMESPACE=${arg_NAMESPACE}" "-DNAME=${identifier}" -P "${_tavo_embed_script}"
      DEPENDS "${input}" "${_tavo_embed_script}"
      COMMENT "Embedding ${file}"
      VERBATIM)
    target_sources(${target} PRIVATE "${output}")
  endforeach()
endfunction()
