# use_pc_file_under(<root>)
# Points pkg-config (PKG_CONFIG_LIBDIR) at the folder of the first
# tavo_common_customer.pc found under root; fails when there is none.
function(use_pc_file_under root)
  file(GLOB_RECURSE pc_files "${root}/*/tavo_common_customer.pc")
  if(NOT pc_files)
    message(FATAL_ERROR "no tavo_common_customer.pc under ${root}")
  endif()
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_dir}")
endfunction()
