#!/usr/bin/env bash
# Installs the Debian packages the project needs; a no-op when all are present.
set -euo pipefail
pkgs=(build-essential cmake ninja-build lld pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
      libssl-dev libcurl4-openssl-dev uuid-dev libtinyxml-dev libiniparser-dev
      rapidjson-dev librapidxml-dev openjdk-17-jdk-headless tmux
      openssl curl)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo DEBIAN_FRONTEND=noninteractive)
  fi
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
