#!/usr/bin/env bash
# Configures the release preset in temporary build folders: with the defaults it must stop naming every setting
# that holds a placeholder, with well-formed values (made here) it must succeed, each malformed value must stop it
# naming that one setting, and so must the development catalog key and a release switched off.
set -uo pipefail
cmake=${1:?usage: release_preset_test.sh CMAKE SOURCE}
source=${2:?usage: release_preset_test.sh CMAKE SOURCE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# shellcheck source=tests/build_settings/release_values.sh
. "$(dirname "$0")/release_values.sh"

configure() {  # configure FOLDER LOG [-Dname=value...]
  local folder=$1 log=$2; shift 2
  (cd "$source" && "$cmake" --preset release -B "$folder" "$@") >"$log" 2>&1
}

published=(BRIVEL_PIN_VERSION_1_21_1_FIRST BRIVEL_PIN_VERSION_1_21_1_SECOND BRIVEL_PIN_JAVA_RUNTIME_INDEX)

# Names the settings a failed configuration listed, one per line.
named_settings() { sed -nE 's/^ +(BRIVEL_[A-Z0-9_]+): .*/\1/p' "$1" | sort -u; }

expect_refusal() {  # expect_refusal LOG CASE NAME...
  local log=$1 case=$2; shift 2
  if grep -q 'Configuring done' "$log"; then fail "$case: configured"; return; fi
  local expected named
  expected=$(printf '%s\n' "$@" | sort -u)
  named=$(named_settings "$log")
  if [ "$named" != "$expected" ]; then
    fail "$case: named $(tr '\n' ' ' <<<"$named")instead of $(tr '\n' ' ' <<<"$expected")"
    sed -n '/CMake Error/,/Set each/p' "$log"
  fi
}

# Defaults: every placeholder is named, the published pins are not.
configure "$work/defaults" "$work/defaults.log"
expect_refusal "$work/defaults.log" defaults "${placeholders[@]}"

release_values "$work"
folder="$work/release"
if configure "$folder" "$work/good.log" "${good[@]}" && grep -q 'Configuring done' "$work/good.log"; then
  grep -qF "catalog_pubkey = \"$catalog_key\"" "$folder/generated/brivel/build_settings.hpp" ||
    fail "well-formed: the catalog key is not in the generated header"
else
  fail "well-formed values refused"; sed -n '/CMake Error/,/Set each/p' "$work/good.log"
fi

# One malformed value at a time, the rest well-formed (the published pins back at their defaults): only that
# setting is named.
sha1=$(openssl rand -hex 20)
sha256=$(openssl rand -hex 32)
b64() { base64 -w0; }
malformed=(
  "BRIVEL_CORE_API_ORIGIN=http://core.example.org"
  "BRIVEL_CORE_API_ORIGIN=https://core.example.org/"
  "BRIVEL_CORE_API_ORIGIN=https://core.example.org/api"
  "BRIVEL_CORE_API_ORIGIN=https://user@core.example.org"
  "BRIVEL_GAME_SERVER=play.example.org:25565 x"
  "BRIVEL_GAME_SERVER=play.example.org:"
  "BRIVEL_GAME_SERVER="
  "BRIVEL_UPDATE_ENDPOINT=http://core.example.org/hub-update.json"
  "BRIVEL_UPDATE_ENDPOINT=https://core.example.org"
  "BRIVEL_UPDATE_ENDPOINT=https://core.example.org/a\"b"
  "BRIVEL_CATALOG_PUBKEY=${catalog_key%?}"
  "BRIVEL_CATALOG_PUBKEY=$(openssl rand 31 | b64)"
  "BRIVEL_CATALOG_PUBKEY=$(openssl rand 33 | b64)"
  "BRIVEL_CATALOG_PUBKEY=${catalog_key:0:42}B="
  "BRIVEL_UPDATE_PUBKEY=$(base64 -w0 <"$work/update.key")"
  "BRIVEL_UPDATE_PUBKEY=$(printf 'comment: key\n%s\n' "$(base64 -w0 <"$work/update.key")" | b64)"
  "BRIVEL_UPDATE_PUBKEY=$(printf 'untrusted comment: key\n%s\n' "$(openssl rand 42 | b64)" | b64)"
  "BRIVEL_UPDATE_PUBKEY=$(printf 'untrusted comment: key\n%s\nmore\n' "$(base64 -w0 <"$work/update.key")" | b64)"
  "BRIVEL_UPDATE_PUBKEY=${update_key%=*}"
  "BRIVEL_PIN_VERSION_26_3_FIRST=${sha1:0:39}"
  "BRIVEL_PIN_VERSION_26_3_SECOND=${sha256}"
  "BRIVEL_PIN_VERSION_1_21_1_FIRST=$(tr a-f A-F <<<"$sha1")"
  "BRIVEL_PIN_JAVA_RUNTIME_INDEX=${sha1:0:39}g"
  "BRIVEL_PIN_FABRIC_PROFILE_0_20_1=${sha1}"
  "BRIVEL_PIN_KORMEDA_CLIENT_0_1_0=${sha256}0"
  "BRIVEL_BLOCKED_MOD_DIGEST_3=$(tr a-f A-F <<<"$sha256")"
)
for setting in "${malformed[@]}"; do
  name=${setting%%=*}
  configure "$folder" "$work/malformed.log" "${published[@]/#/-U}" "${good[@]}" "-D$setting"
  expect_refusal "$work/malformed.log" "$setting" "$name"
done

# A folder first configured for development keeps its development catalog key in the cache; configured again as
# a release, that key is refused, and so is the same key given by hand or once its private half is gone.
without_catalog=()
for setting in "${good[@]}"; do
  case $setting in -DBRIVEL_CATALOG_PUBKEY=*) ;; *) without_catalog+=("$setting") ;; esac
done
(cd "$source" && "$cmake" --preset dev -B "$work/dev-first") >"$work/dev-first.log" 2>&1 ||
  fail "development configuration failed: $(tail -5 "$work/dev-first.log")"
dev_key=$(openssl pkey -in "$work/dev-first/dev-catalog-key.pem" -pubout -outform DER 2>/dev/null | tail -c 32 | base64 -w0)
configure "$work/dev-first" "$work/dev-kept.log" "${without_catalog[@]}"
expect_refusal "$work/dev-kept.log" "development key kept in the cache" BRIVEL_CATALOG_PUBKEY
configure "$work/dev-first" "$work/dev-given.log" "${without_catalog[@]}" "-DBRIVEL_CATALOG_PUBKEY=$dev_key"
expect_refusal "$work/dev-given.log" "development key given by hand" BRIVEL_CATALOG_PUBKEY
rm -f "$work/dev-first/dev-catalog-key.pem"
configure "$work/dev-first" "$work/dev-gone.log" "${without_catalog[@]}"
expect_refusal "$work/dev-gone.log" "development key whose private half is gone" BRIVEL_CATALOG_PUBKEY
grep -q "is the development catalog key" "$work/dev-kept.log" || fail "development key: the refusal does not say why"

# The release preset with its release switched off is refused, not built without its checks.
configure "$work/release-off" "$work/release-off.log" "${good[@]}" -DBRIVEL_RELEASE=OFF
if grep -q 'Configuring done' "$work/release-off.log"; then fail "release preset with BRIVEL_RELEASE=OFF configured"; fi
grep -q "BRIVEL_RELEASE must stay ON" "$work/release-off.log" || fail "BRIVEL_RELEASE=OFF: no message naming it"

# The published pins keep their defaults and pass.
for name in "${published[@]}"; do
  grep -q "^ *$name: " "$work/defaults.log" && fail "defaults: $name named"
done

if [ "$failures" -eq 0 ]; then echo "release preset: every check passed"; fi
[ "$failures" -eq 0 ]
