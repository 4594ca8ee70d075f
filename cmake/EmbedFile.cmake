# Writes a C++ source that holds a file's bytes, so that a program carries the file as
# it is:
#   cmake -DINPUT=FILE -DOUTPUT=SOURCE.cpp -DNAMESPACE=NS -DNAME=IDENTIFIER -P EmbedFile.cmake
# defines `const std::string_view NS::IDENTIFIER`. Every byte is written as a character
# escape, so that nothing in the file can end the array or be read as C++, and there is
# no limit to a string literal's length to meet.
foreach(variable INPUT OUTPUT NAMESPACE NAME)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "EmbedFile.cmake: -D${variable}= is missing")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
if(hex STREQUAL "")
  # An array of no bytes is not C++.
  message(FATAL_ERROR "${INPUT} is empty: there is nothing to embed")
endif()
# Sixteen bytes a line, each as '\xNN'.
string(REPEAT "[0-9a-f]" 32 sixteenBytes)
string(REGEX REPLACE "(${sixteenBytes})" "\\1\n" lines "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1', " lines "${lines}")
string(REGEX REPLACE ", \n" ",\n" lines "${lines}")
string(REGEX REPLACE "([^\n]+)" "    \\1" lines "${lines}")
string(REGEX REPLACE ", $" "," lines "${lines}")

string(CONFIGURE [[
// Made at build time from @INPUT@ by cmake/EmbedFile.cmake:
// edit that file, not this one.
#include <string_view>

namespace {
constexpr char bytes[] = {
@lines@
};
}  // namespace

namespace @NAMESPACE@ {
extern const std::string_view @NAME@;
const std::string_view @NAME@(bytes, sizeof bytes);
}  // namespace @NAMESPACE@
]] source @ONLY)
# Written whole or not at all: a build stopped halfway leaves no half of a source.
file(WRITE "${OUTPUT}.part" "${source}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
