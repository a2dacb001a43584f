#!/usr/bin/env bash
# Brings a fresh Debian bookworm machine to a working build of Tolvane.
# Idempotent: packages already installed are left as they are.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-svg-dev libqt6opengl6-dev
  libqt6svg6 qt6-qpa-plugins libgl-dev
  libsqlcipher-dev sqlcipher
  libsodium-dev
  libxlsxwriter-dev
  libicu-dev
  libpq-dev postgresql-15 postgresql-contrib
  fonts-dejavu-core fonts-dejavu-extra
  poppler-utils ghostscript python3 python3-xlrd libwmf-bin
  xvfb xauth imagemagick openssl
  ccache
  dpkg-dev file lintian desktop-file-utils man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
