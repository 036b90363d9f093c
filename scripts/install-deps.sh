#!/usr/bin/env bash
# Installs every Debian package the build, the application and the test suite need.
# Only what is missing is installed, so a second run returns in a second or two.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git
  # libraries
  libboost1.81-dev libboost-url1.81-dev nlohmann-json3-dev libssl-dev zlib1g-dev
  libbrotli-dev libjpeg62-turbo-dev libwebp-dev libx11-dev libxrandr-dev libxext-dev
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev
  libpulse-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # comparison resamplers for the benchmarks
  libsoxr-dev libsamplerate0-dev
  # test peers: display, sound server, speech, certificates, front-end build
  xvfb xauth pulseaudio pulseaudio-utils espeak-ng sox openssl ca-certificates
  python3 nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Debian's nodejs ships npm apart; other node builds bring their own.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
