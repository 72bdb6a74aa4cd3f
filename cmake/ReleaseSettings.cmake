# Release builds refuse placeholders: every build setting a release must set is checked for its form, and the
# configuration stops with one message naming each setting that still holds a placeholder or a malformed value.
# Included from BuildSettings.cmake only when BRIVEL_RELEASE is on.

string(REPEAT "[0-9a-f]" 40 _brivel_sha1_form)
string(REPEAT "[0-9a-f]" 64 _brivel_sha256_form)
string(REPEAT "[A-Za-z0-9+/]" 42 _brivel_b64_42)
string(REPEAT "[A-Za-z0-9+/]" 53 _brivel_b64_53)
set(_brivel_host_form "[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?")
# The values end up in C++ string literals: quotes, backslashes and control characters never pass a form.
set(_brivel_url_chars "[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]")

# Decodes strict standard Base64 (padded, unused bits zero) of printable text with line breaks into `out`;
# `out` is "-NOTFOUND" when the text is no such Base64.
function(_brivel_base64_text text out)
  set(${out} "${out}-NOTFOUND" PARENT_SCOPE)
  set(group "[A-Za-z0-9+/][A-Za-z0-9+/]")
  if(NOT text MATCHES "^(${group}${group})*(${group}==|${group}[A-Za-z0-9+/]=)?$" OR text STREQUAL "")
    return()
  endif()
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${text}" length)
  math(EXPR last "${length} - 4")
  set(decoded "")
  foreach(start RANGE 0 ${last} 4)
    set(bits 0)
    set(pads 0)
    foreach(offset 0 1 2 3)
      math(EXPR at "${start} + ${offset}")
      string(SUBSTRING "${text}" ${at} 1 symbol)
      if(symbol STREQUAL "=")
        math(EXPR pads "${pads} + 1")
        set(value 0)
      else()
        string(FIND "${alphabet}" "${symbol}" value)
      endif()
      math(EXPR bits "(${bits} << 6) | ${value}")
    endforeach()
    math(EXPR unused "${bits} & ((1 << (8 * ${pads})) - 1)")
    if(NOT unused EQUAL 0)
      return()
    endif()
    math(EXPR bytes "3 - ${pads}")
    foreach(index RANGE 1 ${bytes})
      math(EXPR byte "(${bits} >> (24 - 8 * ${index})) & 255")
      if(byte EQUAL 10 OR byte EQUAL 13 OR (byte GREATER_EQUAL 32 AND byte LESS_EQUAL 126))
        string(ASCII ${byte} character)
        string(APPEND decoded "${character}")
      else()
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} "${decoded}" PARENT_SCOPE)
endfunction()

# Each form: sets `ok` in the caller when `value` has it, and `what` to the form's description.
macro(_brivel_form_sha1 value)
  set(what "40 lower-case hexadecimal digits (SHA-1)")
  string(REGEX MATCH "^${_brivel_sha1_form}$" ok "${value}")
endmacro()
macro(_brivel_form_sha256 value)
  set(what "64 lower-case hexadecimal digits (SHA-256)")
  string(REGEX MATCH "^${_brivel_sha256_form}$" ok "${value}")
endmacro()
macro(_brivel_form_origin value)
  set(what "an https origin, https://host[:port] with no path")
  string(REGEX MATCH "^https://${_brivel_host_form}$" ok "${value}")
endmacro()
macro(_brivel_form_url value)
  set(what "an https address, https://host[:port]/path")
  string(REGEX MATCH "^https://${_brivel_host_form}/${_brivel_url_chars}*$" ok "${value}")
endmacro()
macro(_brivel_form_server value)
  set(what "a server address, host[:port]")
  string(REGEX MATCH "^${_brivel_host_form}$" ok "${value}")
endmacro()
macro(_brivel_form_ed25519 value)
  set(what "44 characters of standard Base64 that decode to 32 bytes")
  string(REGEX MATCH "^${_brivel_b64_42}[AEIMQUYcgkosw048]=$" ok "${value}")
endmacro()
macro(_brivel_form_minisign value)
  set(what "Base64 of the two-line minisign public-key file (base64 -w0 hub.pub)")
  _brivel_base64_text("${value}" _brivel_key_text)
  string(REGEX MATCH "^untrusted comment: [^\r\n]*\r?\nRW[QRST]${_brivel_b64_53}\r?\n?$" ok "${_brivel_key_text}")
endmacro()

set(_brivel_release_settings
  BRIVEL_CORE_API_ORIGIN origin  BRIVEL_GAME_SERVER server  BRIVEL_UPDATE_ENDPOINT url
  BRIVEL_UPDATE_PUBKEY minisign  BRIVEL_CATALOG_PUBKEY ed25519
  BRIVEL_PIN_VERSION_1_21_1_FIRST sha1  BRIVEL_PIN_VERSION_1_21_1_SECOND sha1
  BRIVEL_PIN_VERSION_26_3_FIRST sha1  BRIVEL_PIN_VERSION_26_3_SECOND sha1
  BRIVEL_PIN_FABRIC_PROFILE_0_16_14 sha256  BRIVEL_PIN_FABRIC_PROFILE_0_20_1 sha256
  BRIVEL_PIN_FABRIC_LOADER_0_16_14 sha256  BRIVEL_PIN_FABRIC_LOADER_0_20_1 sha256
  BRIVEL_PIN_INTERMEDIARY_1_21_1 sha256  BRIVEL_PIN_JAVA_RUNTIME_INDEX sha1)
foreach(_pin KORMEDA_CLIENT_0_1_0 KORMEDA_WORLD_MAP_0_1_5 KORMEDA_WORLD_MAP_0_1_6 KORMEDA_WORLD_MAP_0_1_7
             KORMEDA_WORLD_MAP_0_1_8 KORMEDA_WORLD_MAP_0_1_9 KORMEDA_WORLD_MAP_0_1_14 KORMEDA_LEGACY_ITEMS_0_1_0)
  list(APPEND _brivel_release_settings BRIVEL_PIN_${_pin} sha256)
endforeach()
foreach(_n 1 2 3 4 5)
  list(APPEND _brivel_release_settings BRIVEL_BLOCKED_MOD_DIGEST_${_n} sha256)
endforeach()

set(_brivel_release_problems "")
list(LENGTH _brivel_release_settings _brivel_count)
math(EXPR _brivel_last "${_brivel_count} - 1")
foreach(_at RANGE 0 ${_brivel_last} 2)
  math(EXPR _form_at "${_at} + 1")
  list(GET _brivel_release_settings ${_at} _name)
  list(GET _brivel_release_settings ${_form_at} _form)
  set(_value "${${_name}}")
  string(TOLOWER "${_value}" _lower)
  cmake_language(CALL _brivel_form_${_form} "${_value}")
  if(_lower MATCHES "placeholder" OR _lower MATCHES "\\.invalid(:[0-9]+)?(/|$)")
    string(APPEND _brivel_release_problems "\n  ${_name}: still the placeholder \"${_value}\"; set ${what}")
  elseif(NOT ok)
    string(APPEND _brivel_release_problems "\n  ${_name}: \"${_value}\" is not ${what}")
  endif()
endforeach()
# A key pair that the development key generation made has its private half on the build machine: a release that
# trusted it would take launch answers signed by anyone who can read the build folder.
brivel_dev_catalog_public_key(_brivel_dev_key)
if(NOT BRIVEL_CATALOG_PUBKEY STREQUAL "" AND (BRIVEL_CATALOG_PUBKEY STREQUAL "${_brivel_dev_key}"
                                             OR BRIVEL_CATALOG_PUBKEY STREQUAL "${_BRIVEL_DEV_CATALOG_PUBKEY_SET}"))
  string(APPEND _brivel_release_problems "\n  BRIVEL_CATALOG_PUBKEY: \"${BRIVEL_CATALOG_PUBKEY}\" is the development "
    "catalog key, whose private half was made in the build folder (${BRIVEL_DEV_CATALOG_KEY}); set the catalog's "
    "own public key")
endif()
if(_brivel_release_problems)
  message(FATAL_ERROR "A release build needs real build settings (README, release settings):"
    "${_brivel_release_problems}\nSet each with -D<name>=<value>.")
endif()
