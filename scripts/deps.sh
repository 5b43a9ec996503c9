#!/usr/bin/env bash
# Installs what SlowLens needs to build, run and test on Debian 12 (as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    cmake ninja-build g++ pkg-config ca-certificates \
    libpcre2-dev libicu-dev libsqlite3-dev libgtest-dev libgsf-1-dev \
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n fonts-wqy-microhei \
    libarchive-dev zlib1g-dev sqlite3 gzip xz-utils zstd bzip2 file \
    clang libclang-rt-14-dev desktop-file-utils appstream dpkg-dev xauth xvfb \
    python3 python3-xlrd python3-xlwt strace jq \
    mariadb-server mariadb-client libmariadb-dev \
    libcurl4-openssl-dev clickhouse-server clickhouse-client
