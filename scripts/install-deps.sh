#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking RADU needs.
# Idempotent: does nothing when all packages are already present. Run it as the ordinary
# user: it asks for sudo only when it has something to install.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config git
  # the desktop install test's check (tests/desktop_gui/check_install.py)
  python3
  clang libclang-rt-14-dev
  # libraries
  libboost1.81-dev libboost-url1.81-dev
  libsqlite3-dev libsqlitecpp-dev
  # the PostgreSQL store (libpq) and the server its tests start of their own (initdb, pg_ctl)
  libpq-dev postgresql-15
  # the README's backup commands (the command-line shell), run by the backup test
  sqlite3
  libtomlplusplus-dev
  libspdlog-dev libfmt-dev
  prometheus-cpp-dev
  libcrypt-dev libssl-dev
  libbrotli-dev
  libcurl4-openssl-dev libsodium-dev
  # the desktop program's icon files (PNG)
  zlib1g-dev
  # the desktop program: window, web view, tray
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # tests and benchmarks; xvfb and a session bus for the desktop program's test
  xvfb xauth dbus-daemon
  # the desktop test's keyboard input (XTEST)
  libxtst-dev
  # the browser tests of the API document and the front end (driven by playwright-core)
  chromium
  # the end-to-end tests behind a real TLS proxy that sends the PROXY header
  haproxy
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the metrics test reads /metrics with the Prometheus text-format parser
  python3-prometheus-client
)

missing=()
# The conformance and end-to-end tests drive node programs; a machine that already has
# node and npm (from any source) keeps them.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
