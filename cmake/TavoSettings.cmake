# Build-time settings of the customer layer. They are cache variables so that the
# tools and the tests of this build find the same values. The key and the unlock
# value go only into a generated header that is never installed; they do not appear
# on compiler command lines, in logs or in configure output.

set(TAVO_DEV_UNLOCK_VALUE "0x5A")
set(TAVO_DEV_DIGEST_KEY "0x54415630,0x2D444556,0x2D4B4559,0x2D303031")

option(TAVO_DEV_PATHS "Serial device and storage root relative to the working directory" OFF)
if(TAVO_DEV_PATHS)
  # Relative to the working directory, so that each process works on a set of its
  # own: every tavo-tv-sim in its set folder, each test in its ctest working directory.
  set(_tavo_default_uart "dev/ttyS1")
  set(_tavo_default_root "fsroot")
  # Test builds: the MAC check's retries must not cost a suite 20 seconds.
  set(_tavo_default_mac_wait 1000)
else()
  set(_tavo_default_uart "/dev/ttyS1")
  set(_tavo_default_root "")
  set(_tavo_default_mac_wait 1000000)
endif()

# A value left by an earlier configure that is only that configure's default follows
# today's default; a value given by hand stays. Build trees made before the development
# paths became relative held them inside the build tree.
foreach(_tavo_path UART_DEVICE FS_ROOT)
  if(DEFINED _TAVO_DEFAULT_${_tavo_path})
    set(_tavo_earlier_defaults "${_TAVO_DEFAULT_${_tavo_path}}")
  else()
    set(_tavo_earlier_defaults "${CMAKE_BINARY_DIR}/dev/ttyS1" "${CMAKE_BINARY_DIR}/fsroot")
  endif()
  if(DEFINED CACHE{TAVO_${_tavo_path}} AND "${TAVO_${_tavo_path}}" IN_LIST _tavo_earlier_defaults)
    unset(TAVO_${_tavo_path} CACHE)
  endif()
endforeach()
set(TAVO_UART_DEVICE "${_tavo_default_uart}" CACHE STRING "The factory console's serial device")
set(TAVO_FS_ROOT "${_tavo_default_root}" CACHE STRING
  "Prefix put before the library's own absolute folders")
set(_TAVO_DEFAULT_UART_DEVICE "${_tavo_default_uart}" CACHE INTERNAL "")
set(_TAVO_DEFAULT_FS_ROOT "${_tavo_default_root}" CACHE INTERNAL "")
set(TAVO_MAC_RETRY_WAIT_US "${_tavo_default_mac_wait}" CACHE STRING
  "Microseconds the MAC check waits for the network service between attempts")
if(NOT TAVO_MAC_RETRY_WAIT_US MATCHES "^[0-9]+$")
  message(FATAL_ERROR "TAVO_MAC_RETRY_WAIT_US must be a number of microseconds")
endif()
set(TAVO_UNLOCK_VALUE "${TAVO_DEV_UNLOCK_VALUE}" CACHE STRING "The one-byte unlock value")
set(TAVO_DIGEST_KEY "${TAVO_DEV_DIGEST_KEY}" CACHE STRING
  "The four 32-bit digest key words: 0x........,0x........,0x........,0x........")
mark_as_advanced(TAVO_UNLOCK_VALUE TAVO_DIGEST_KEY)

if(NOT TAVO_UNLOCK_VALUE MATCHES "^(0[xX][0-9a-fA-F]+|[0-9]+)$")
  message(FATAL_ERROR "TAVO_UNLOCK_VALUE must be a number from 0 to 255")
endif()
math(EXPR TAVO_UNLOCK_BYTE "${TAVO_UNLOCK_VALUE}")
if(TAVO_UNLOCK_BYTE LESS 0 OR TAVO_UNLOCK_BYTE GREATER 255)
  message(FATAL_ERROR "TAVO_UNLOCK_VALUE must be a number from 0 to 255")
endif()

set(_hex8 "0[xX][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]")
if(NOT TAVO_DIGEST_KEY MATCHES "^${_hex8},${_hex8},${_hex8},${_hex8}$")
  message(FATAL_ERROR "TAVO_DIGEST_KEY must be four words written 0x........,0x........,0x........,0x........")
endif()
string(REPLACE "," ";" _tavo_key_words "${TAVO_DIGEST_KEY}")
list(GET _tavo_key_words 0 TAVO_DIGEST_KEY_1)
list(GET _tavo_key_words 1 TAVO_DIGEST_KEY_2)
list(GET _tavo_key_words 2 TAVO_DIGEST_KEY_3)
list(GET _tavo_key_words 3 TAVO_DIGEST_KEY_4)

math(EXPR _tavo_dev_unlock "${TAVO_DEV_UNLOCK_VALUE}")
if(TAVO_UNLOCK_BYTE EQUAL _tavo_dev_unlock)
  message(WARNING "TAVO_UNLOCK_VALUE is the development value; a build for a set must pass its own.")
endif()
string(TOLOWER "${TAVO_DIGEST_KEY}" _tavo_key_lc)
string(TOLOWER "${TAVO_DEV_DIGEST_KEY}" _tavo_dev_key_lc)
if(_tavo_key_lc STREQUAL _tavo_dev_key_lc)
  message(WARNING "TAVO_DIGEST_KEY is the development key; a build for a set must pass its own.")
endif()

set(TAVO_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/TavoBuildConfig.h.in"
  "${TAVO_GENERATED_DIR}/TavoBuildConfig.h" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/TavoSecretConfig.h.in"
  "${TAVO_GENERATED_DIR}/TavoSecretConfig.h" @ONLY)

# Paths and values the library is built with; no installed header exposes them.
add_library(tavo_build_config INTERFACE)
target_include_directories(tavo_build_config INTERFACE "$<BUILD_INTERFACE:${TAVO_GENERATED_DIR}>")
