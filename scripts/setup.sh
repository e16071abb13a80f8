#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what a fresh Debian 12 machine lacks to build and test Quillmark.
set -euo pipefail
# libxml2 and pugixml only for the benchmark that compared them with expat.
packages=(g++ cmake ninja-build pkg-config zlib1g-dev libminizip-dev libdeflate-dev libisal-dev liburing-dev
          libexpat1-dev libssl-dev qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          libxml2-dev libpugixml-dev desktop-file-utils appstream dpkg-dev unzip lintian)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
