#!/usr/bin/env bash
# Installs the Debian packages the project needs; a no-op when all are present.
set -euo pipefail
pkgs=(build-essential cmake ninja-build lld pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
      libssl-dev libcurl4-openssl-dev uuid-dev libtinyxml-dev libiniparser-dev
      rapidjson-dev librapidxml-dev openjdk-17-jdk-headless tmux
      openssl curl)
# One look at the package database for all of them.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${pkgs[@]}" 2>/dev/null |
              sed -n 's/^\([^ ]*\) install ok installed$/\1/p' | tr '\n' ' ') "
missing=()
for p in "${pkgs[@]}"; do
  case "$installed" in *" $p "*) ;; *) missing+=("$p") ;; esac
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
