# Build settings: each one a cache variable, all written into one generated header (brivel/build_settings.hpp).
# Placeholders are named as such; a release build sets the real values (see README, release settings).
option(BRIVEL_RELEASE "Release build: real origins, no development servers" OFF)
# The release preset names itself, so that turning its release checks off is refused rather than obeyed.
if(BRIVEL_PRESET STREQUAL "release" AND NOT BRIVEL_RELEASE)
  message(FATAL_ERROR "The release preset builds a release: BRIVEL_RELEASE must stay ON")
endif()

# The game line the hub manages for the Ostrale edition and the partner servers: facts of the software rather
# than settings, declared once here for the native side and for the page's build.
set(BRIVEL_OSTRALE_GAME_VERSION "26.3")
set(BRIVEL_OSTRALE_FABRIC_LOADER "0.20.1")

set(BRIVEL_DEV_CORE_API_PORT "47800" CACHE STRING "Port of the local development Core API that scripts/run starts")
if(BRIVEL_RELEASE)
  set(_core_default "https://core.kormeda.invalid")
else()
  set(_core_default "http://127.0.0.1:${BRIVEL_DEV_CORE_API_PORT}")
endif()
set(BRIVEL_CORE_API_ORIGIN "${_core_default}" CACHE STRING "Core API origin (https, or loopback http)")
set(BRIVEL_GAME_SERVER "play.kormeda.invalid:25001" CACHE STRING "Address of the community game server (placeholder)")
set(BRIVEL_UPDATE_ENDPOINT "https://core.kormeda.invalid/brivel/downloads/hub-update.json" CACHE STRING "Self-update manifest address (placeholder)")
set(BRIVEL_UPDATE_PUBKEY "PLACEHOLDER_MINISIGN_PUBLIC_KEY" CACHE STRING "Base64 form of the minisign public key text (placeholder)")
# The placeholder is valid Base64 of 18 bytes, so it is no Ed25519 key and no partner manifest verifies with it.
# A development build uses a key of its own instead (see DevCatalogKey.cmake).
set(BRIVEL_DEV_CATALOG_KEY "${PROJECT_BINARY_DIR}/dev-catalog-key.pem" CACHE INTERNAL "Private half of the development catalog key")
find_program(BRIVEL_OPENSSL openssl REQUIRED)
# The public half (Base64 of the 32 key bytes) of the development catalog key in this build folder, or "" when
# the folder holds none.
function(brivel_dev_catalog_public_key out)
  set(${out} "" PARENT_SCOPE)
  if(NOT EXISTS "${BRIVEL_DEV_CATALOG_KEY}")
    return()
  endif()
  execute_process(COMMAND ${BRIVEL_OPENSSL} pkey -in "${BRIVEL_DEV_CATALOG_KEY}" -pubout
                  OUTPUT_VARIABLE pem RESULT_VARIABLE failed ERROR_QUIET)
  # An Ed25519 public key's PEM is a fixed 12-byte prefix (16 Base64 characters) and the 32 key bytes.
  if(NOT failed AND pem MATCHES "MCowBQYDK2VwAyEA([A-Za-z0-9+/]+=)")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()
if(NOT BRIVEL_RELEASE)
  include(${CMAKE_CURRENT_LIST_DIR}/DevCatalogKey.cmake)
endif()
set(BRIVEL_CATALOG_PUBKEY "PLACEHOLDERCATALOGPUBKEY" CACHE STRING
    "Ed25519 public key of the catalog's launch manifests, 32 bytes as standard Base64 (placeholder)")

if(BRIVEL_RELEASE)
  set(BRIVEL_RELEASE_BOOL true)
else()
  set(BRIVEL_RELEASE_BOOL false)
endif()
if(BRIVEL_TEST_HOOKS)
  set(BRIVEL_TEST_HOOKS_BOOL true)
else()
  set(BRIVEL_TEST_HOOKS_BOOL false)
endif()

# Mod packs: the community's pinned mod files (SHA-256, 64 lower-case hex) and the refused mod files.
# Placeholders never equal a real digest: until a release sets them, no community file passes by its pin and
# nothing is refused by digest.
foreach(_pin KORMEDA_CLIENT_0_1_0 KORMEDA_WORLD_MAP_0_1_5 KORMEDA_WORLD_MAP_0_1_6 KORMEDA_WORLD_MAP_0_1_7
             KORMEDA_WORLD_MAP_0_1_8 KORMEDA_WORLD_MAP_0_1_9 KORMEDA_WORLD_MAP_0_1_14 KORMEDA_LEGACY_ITEMS_0_1_0)
  set(BRIVEL_PIN_${_pin} "PLACEHOLDER_PIN_${_pin}" CACHE STRING "Pinned SHA-256 of a community mod file (placeholder)")
endforeach()
foreach(_n 1 2 3 4 5)
  set(BRIVEL_BLOCKED_MOD_DIGEST_${_n} "PLACEHOLDER_BLOCKED_MOD_DIGEST_${_n}" CACHE STRING
      "SHA-256 of a refused mod file (placeholder)")
endforeach()

# Pinned digests of the vendor files that launch plans accept (lowercase hexadecimal). Values that cannot be known
# here are placeholders that match no file; a release build sets the published digests (see README).
set(BRIVEL_PIN_VERSION_1_21_1_FIRST "22a1966494dfa4eeb5ee778c8e6ed5b774839582" CACHE STRING "SHA-1 of a further accepted 1.21.1 version document")
set(BRIVEL_PIN_VERSION_1_21_1_SECOND "82ba6501da174a665c1787775f946487422f2432" CACHE STRING "SHA-1 of the 1.21.1 version document the installer downloads")
set(BRIVEL_PIN_VERSION_26_3_FIRST "placeholder-version-26.3-first-sha1" CACHE STRING "SHA-1 of a further accepted 26.3 version document (placeholder)")
set(BRIVEL_PIN_VERSION_26_3_SECOND "placeholder-version-26.3-second-sha1" CACHE STRING "SHA-1 of the 26.3 version document the installer downloads (placeholder)")
set(BRIVEL_PIN_FABRIC_PROFILE_0_16_14 "placeholder-fabric-profile-0.16.14-1.21.1-sha256" CACHE STRING "SHA-256 of the normalised Fabric profile fabric-loader-0.16.14-1.21.1 (placeholder)")
set(BRIVEL_PIN_FABRIC_PROFILE_0_20_1 "placeholder-fabric-profile-0.20.1-26.3-sha256" CACHE STRING "SHA-256 of the normalised Fabric profile fabric-loader-0.20.1-26.3 (placeholder)")
set(BRIVEL_PIN_FABRIC_LOADER_0_16_14 "placeholder-fabric-loader-0.16.14-jar-sha256" CACHE STRING "SHA-256 of net.fabricmc:fabric-loader:0.16.14 (placeholder)")
set(BRIVEL_PIN_FABRIC_LOADER_0_20_1 "placeholder-fabric-loader-0.20.1-jar-sha256" CACHE STRING "SHA-256 of net.fabricmc:fabric-loader:0.20.1 (placeholder)")
set(BRIVEL_PIN_INTERMEDIARY_1_21_1 "placeholder-intermediary-1.21.1-jar-sha256" CACHE STRING "SHA-256 of net.fabricmc:intermediary:1.21.1 (placeholder)")
set(BRIVEL_PIN_JAVA_RUNTIME_INDEX "2ec0cc96c44e5a76b9c8b7c39df7210883d12871" CACHE STRING "SHA-1 in the path of the game vendor's Java runtime index")

if(BRIVEL_RELEASE)
  include(${CMAKE_CURRENT_LIST_DIR}/ReleaseSettings.cmake)
endif()
