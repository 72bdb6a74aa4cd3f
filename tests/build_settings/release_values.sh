# What the release preset tests share: the settings that hold placeholders by default, and well-formed values for
# all of them.

# shellcheck disable=SC2034  # read by the scripts that source this one
placeholders=(
  BRIVEL_CORE_API_ORIGIN BRIVEL_GAME_SERVER BRIVEL_UPDATE_ENDPOINT BRIVEL_UPDATE_PUBKEY BRIVEL_CATALOG_PUBKEY
  BRIVEL_PIN_VERSION_26_3_FIRST BRIVEL_PIN_VERSION_26_3_SECOND
  BRIVEL_PIN_FABRIC_PROFILE_0_16_14 BRIVEL_PIN_FABRIC_PROFILE_0_20_1
  BRIVEL_PIN_FABRIC_LOADER_0_16_14 BRIVEL_PIN_FABRIC_LOADER_0_20_1 BRIVEL_PIN_INTERMEDIARY_1_21_1
  BRIVEL_PIN_KORMEDA_CLIENT_0_1_0 BRIVEL_PIN_KORMEDA_WORLD_MAP_0_1_5 BRIVEL_PIN_KORMEDA_WORLD_MAP_0_1_6
  BRIVEL_PIN_KORMEDA_WORLD_MAP_0_1_7 BRIVEL_PIN_KORMEDA_WORLD_MAP_0_1_8 BRIVEL_PIN_KORMEDA_WORLD_MAP_0_1_9
  BRIVEL_PIN_KORMEDA_WORLD_MAP_0_1_14 BRIVEL_PIN_KORMEDA_LEGACY_ITEMS_0_1_0
  BRIVEL_BLOCKED_MOD_DIGEST_1 BRIVEL_BLOCKED_MOD_DIGEST_2 BRIVEL_BLOCKED_MOD_DIGEST_3 BRIVEL_BLOCKED_MOD_DIGEST_4
  BRIVEL_BLOCKED_MOD_DIGEST_5)

# Sets `good` to -D arguments with well-formed values, made in FOLDER: a fresh Ed25519 key for the catalog (its
# Base64 also in `catalog_key`) and a minisign key file around another (`update_key`, the raw file update.key).
release_values() {
  local work=$1
  raw_key() { openssl genpkey -algorithm ed25519 -outform DER -out "$1.der" 2>/dev/null &&
    openssl pkey -inform DER -in "$1.der" -pubout -outform DER 2>/dev/null | tail -c 32; }
  catalog_key=$(raw_key "$work/catalog" | base64 -w0)
  { printf 'Ed'; openssl rand 8; raw_key "$work/update"; } >"$work/update.key"
  update_key=$(printf 'untrusted comment: minisign public key %s\n%s\n' "$(openssl rand -hex 8 | tr a-f A-F)" \
    "$(base64 -w0 <"$work/update.key")" | base64 -w0)
  good=(-DBRIVEL_CORE_API_ORIGIN=https://core.example.org -DBRIVEL_GAME_SERVER=play.example.org:25565
        -DBRIVEL_UPDATE_ENDPOINT=https://core.example.org/downloads/hub-update.json
        -DBRIVEL_UPDATE_PUBKEY="$update_key" -DBRIVEL_CATALOG_PUBKEY="$catalog_key")
  for name in "${placeholders[@]}"; do
    case $name in
      BRIVEL_PIN_VERSION_*) good+=("-D$name=$(openssl rand -hex 20)") ;;
      BRIVEL_PIN_* | BRIVEL_BLOCKED_*) good+=("-D$name=$(openssl rand -hex 32)") ;;
    esac
  done
}
