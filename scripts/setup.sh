#!/usr/bin/env bash
# Installs the Debian packages lapdeck needs; does nothing when they are all present.
#   scripts/setup.sh run       what building and running need (the default)
#   scripts/setup.sh test      that, and what the tests and benchmarks need
#   scripts/setup.sh package   that, and what making the .deb needs
set -euo pipefail

run=(
  g++ cmake ninja-build pkg-config
  libboost-dev libssl-dev libsimdjson-dev libutf8proc-dev libncurses-dev
  ca-certificates
)
test=(libgtest-dev libgmock-dev libbenchmark-dev tmux procps make)
package=(dpkg-dev)

case "${1:-run}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  *)
    echo "usage: $0 [run|test|package]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
