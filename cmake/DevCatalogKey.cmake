# The development catalog key: a development build's partner launch answers are signed by its local development
# world with a key pair made once for the build folder (openssl, kept as dev-catalog-key.pem), and its public half
# is that build's catalog key. The private half never leaves the build folder.
if(NOT EXISTS "${BRIVEL_DEV_CATALOG_KEY}")
  execute_process(COMMAND ${BRIVEL_OPENSSL} genpkey -algorithm ed25519 -out "${BRIVEL_DEV_CATALOG_KEY}"
                  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  file(CHMOD "${BRIVEL_DEV_CATALOG_KEY}" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
brivel_dev_catalog_public_key(_dev_catalog_pubkey)
if(NOT _dev_catalog_pubkey)
  message(FATAL_ERROR "${BRIVEL_DEV_CATALOG_KEY} holds no Ed25519 key")
endif()
# A cache made before the key existed, or with an earlier key of this folder, takes the current one; a value set
# by hand stays.
if(NOT DEFINED BRIVEL_CATALOG_PUBKEY OR BRIVEL_CATALOG_PUBKEY STREQUAL "PLACEHOLDERCATALOGPUBKEY"
   OR BRIVEL_CATALOG_PUBKEY STREQUAL "${_BRIVEL_DEV_CATALOG_PUBKEY_SET}")
  set(BRIVEL_CATALOG_PUBKEY "${_dev_catalog_pubkey}" CACHE STRING
      "Ed25519 public key of the catalog's launch manifests, 32 bytes as standard Base64 (the development key)" FORCE)
endif()
set(_BRIVEL_DEV_CATALOG_PUBKEY_SET "${_dev_catalog_pubkey}" CACHE INTERNAL "The development catalog key last set")
