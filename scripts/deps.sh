#!/usr/bin/env bash
# Installs what SlowLens needs to build, run and test on Debian 12 (as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    cmake ninja-build g++ pkg-config ca-certificates \
    libpcre2-dev libicu-dev libsqlite3-dev libgtest-dev libgsf-1-dev \
    qt6-base-dev fonts-wqy-microhei \
    python3 python3-xlrd python3-xlwt
