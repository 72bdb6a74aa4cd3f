# Built-in root certificates: the CA bundle of the build machine (Debian's ca-certificates) is copied into a
# generated source at build time, so the program never reads the system's trust store at run time.
#
# Included from a CMakeLists.txt it defines brivel_embed_roots(target); run with -P it writes the source.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${BUNDLE}" pem)
  if(NOT pem MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "${BUNDLE} holds no PEM certificate")
  endif()
  if(pem MATCHES "\\)brivel_roots\"")
    message(FATAL_ERROR "${BUNDLE} contains the raw-string delimiter")
  endif()
  file(WRITE "${OUTPUT}.tmp" "// Generated from ${BUNDLE}; do not edit.\n#include <string_view>\n\n"
    "namespace support::http::detail {\nextern const std::string_view builtin_roots;\n"
    "const std::string_view builtin_roots = R\"brivel_roots(${pem})brivel_roots\";\n}\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(BRIVEL_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
  "PEM bundle of public root certificates built into the program (Debian's ca-certificates)")
set(_brivel_embed_roots_script "${CMAKE_CURRENT_LIST_FILE}")

function(brivel_embed_roots target)
  set(out "${PROJECT_BINARY_DIR}/generated/support/builtin_roots.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${BRIVEL_CA_BUNDLE} -DOUTPUT=${out} -P ${_brivel_embed_roots_script}
    DEPENDS "${BRIVEL_CA_BUNDLE}" "${_brivel_embed_roots_script}"
    COMMENT "Embedding the built-in root certificates" VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
