# Warnings for every target of the project; CI turns them into errors.
add_library(tavo_warnings INTERFACE)
target_compile_options(tavo_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${TAVO_WARNINGS_AS_ERRORS}>:-Werror>)
