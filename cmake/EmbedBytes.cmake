# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<qualified function name> -P EmbedBytes.cmake
# Writes a source file defining `std::span<const unsigned char> SYMBOL()` over the input's bytes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  " bytes "${bytes}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${SYMBOL}")
set(namespace "${CMAKE_MATCH_1}")
set(function "${CMAKE_MATCH_2}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n#include <span>\n\nnamespace ${namespace} {\nnamespace {\nconst unsigned char embedded[${byte_count}] = {\n  ${bytes}\n};\n}  // namespace\n\nstd::span<const unsigned char> ${function}() { return embedded; }\n}  // namespace ${namespace}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
