#!/usr/bin/env bash
# A release embeds only a page built for its own Core API origin and game server. In a copy of the source tree
# configured as a release with well-formed settings: a page built for the development settings, and no page at
# all, each stop the build with a message naming both values; scripts/build release builds the page for the
# release's settings, and the store it embeds holds them and nothing of the development settings.
set -uo pipefail
cmake=${1:?usage: page_settings_test.sh CMAKE SOURCE CXX}
source=${2:?usage: page_settings_test.sh CMAKE SOURCE CXX}
cxx=${3:?usage: page_settings_test.sh CMAKE SOURCE CXX}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# shellcheck source=tests/build_settings/release_values.sh
. "$(dirname "$0")/release_values.sh"
release_values "$work"
origin=https://core.example.org
game_server=play.example.org:25565

if [ ! -d "$source/web/node_modules" ]; then
  echo "FAIL: the page's packages are not installed (npm ci in web/)"
  exit 1
fi
copy=$work/source
mkdir "$copy"
tar -C "$source" --exclude=web/node_modules --exclude=web/dist --exclude=web/test-results \
  -cf - CMakeLists.txt CMakePresets.json cmake config scripts src web | tar -C "$copy" -xf -
# The packages are shared, but what a build keeps in the folder (the page's input stamp) stays in the copy.
mkdir "$copy/web/node_modules"
for entry in "$source"/web/node_modules/* "$source"/web/node_modules/.bin; do ln -s "$entry" "$copy/web/node_modules/"; done
store=generated/assets/brivel_page_assets.cpp
folder=$copy/build/release

expect_stop() {  # expect_stop LOG CASE TEXT...
  local log=$1 case=$2; shift 2
  if [ -f "$folder/$store" ]; then fail "$case: the page was embedded"; fi
  for text in "$@"; do
    grep -qF -- "$text" "$log" || fail "$case: the message does not name $text"
  done
}

# A page built the plain way, for the development settings.
(cd "$copy/web" && env -u BRIVEL_CORE_API_ORIGIN -u BRIVEL_GAME_SERVER npm run --silent build) >"$work/dev-page.log" 2>&1 ||
  fail "the development page did not build: $(tail -5 "$work/dev-page.log")"
(cd "$copy" && "$cmake" --preset release "${good[@]}") >"$work/configure.log" 2>&1 ||
  fail "well-formed release settings refused: $(tail -5 "$work/configure.log")"
"$cmake" --build "$folder" --target "$store" >"$work/dev-embed.log" 2>&1 && fail "development page: the build went on"
expect_stop "$work/dev-embed.log" "development page" "$origin" "$game_server" http://127.0.0.1:47800 \
  play.kormeda.invalid:25001

# No page at all: a release never embeds the placeholder that says so.
rm -rf "$copy/web/dist"
"$cmake" --build "$folder" --target "$store" >"$work/no-page.log" 2>&1 && fail "no page: the build went on"
expect_stop "$work/no-page.log" "no page" "$origin" "$game_server" "is not built"

# The way the README builds a release: the page for the release's own settings.
if "$copy/scripts/build" release "$store" >"$work/release.log" 2>&1; then
  "$cxx" -std=c++23 -I"$copy/src" -o "$work/dump" "$(dirname "$0")/embedded_page_dump.cpp" "$folder/$store" \
    -lbrotlidec >"$work/dump-build.log" 2>&1 || fail "the store does not compile: $(tail -5 "$work/dump-build.log")"
  "$work/dump" >"$work/page.txt" || fail "the store cannot be read"
  grep -qF "\"$origin\"" "$work/page.txt" || fail "the embedded page does not hold the release origin"
  grep -qF "\"$game_server\"" "$work/page.txt" || fail "the embedded page does not hold the release game server"
  grep -qF "connect-src &#39;self&#39; $origin " "$work/page.txt" || fail "the page's policy does not allow the release origin"
  for stale in 127.0.0.1:47800 kormeda.invalid; do
    grep -qF "$stale" "$work/page.txt" && fail "the embedded page still holds $stale"
  done
else
  fail "scripts/build release stopped: $(tail -20 "$work/release.log")"
fi

if [ "$failures" -eq 0 ]; then echo "page settings: every check passed"; fi
[ "$failures" -eq 0 ]
