#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running lapdeck need.
# Does nothing when every package is already present.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  libboost-dev libssl-dev libsimdjson-dev libutf8proc-dev libncurses-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux procps ca-certificates
)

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
