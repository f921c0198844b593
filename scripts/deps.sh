#!/usr/bin/env bash
# Installs the Debian packages the project needs; a no-op when all are present.
# Says what it installs; when the install fails, says so and exits 1.
set -euo pipefail
pkgs=(build-essential cmake ninja-build lld pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
      libssl-dev libcurl4-openssl-dev uuid-dev libtinyxml-dev libiniparser-dev
      rapidjson-dev librapidxml-dev openjdk-17-jdk-headless tmux
      openssl curl)
# One look at the package database for all of them. dpkg-query exits 1 when
# any of them is not installed (and prints nothing for a package it never
# heard of): that is the answer sought here, not a failure.
status=$(dpkg-query -W -f='${Package} ${Status}\n' "${pkgs[@]}" 2>/dev/null || true)
installed=" $(printf '%s\n' "$status" | sed -n 's/^\([^ :]*\)\(:[^ ]*\)\{0,1\} install ok installed$/\1/p' | tr '\n' ' ') "
missing=()
for p in "${pkgs[@]}"; do
  case "$installed" in *" $p "*) ;; *) missing+=("$p") ;; esac
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "deps: these packages are missing and only root can install them: ${missing[*]}" >&2
    echo "deps: run scripts/deps.sh as root (or install them with apt-get), then try again" >&2
    exit 1
  fi
  sudo=(sudo DEBIAN_FRONTEND=noninteractive)
fi
if ! "${sudo[@]}" apt-get update -qq; then
  echo "deps: 'apt-get update' failed; the packages were not installed: ${missing[*]}" >&2
  exit 1
fi
if ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "deps: 'apt-get install' failed; these packages are needed: ${missing[*]}" >&2
  exit 1
fi
echo "deps: installed ${missing[*]}" >&2
