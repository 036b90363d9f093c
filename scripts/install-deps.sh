#!/usr/bin/env bash
# Installs every Debian package the build, the application and the test suite need.
# Only what is missing is installed, so a second run returns in a second or two.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git
  # libraries
  libboost1.81-dev libboost-url1.81-dev nlohmann-json3-dev libssl-dev zlib1g-dev
  libbrotli-dev libxxhash-dev libjpeg62-turbo-dev libwebp-dev libx11-dev libxext-dev libxtst-dev
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev
  libpulse-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev libpsl-dev xdg-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  # comparison resamplers for the benchmarks
  libsoxr-dev libsamplerate0-dev
  # test peers: display, sound server, speech, certificates, front-end build
  xvfb xauth pulseaudio pulseaudio-utils espeak-ng sox openssl ca-certificates
  python3 nodejs
  # front end: the browser its tests drive, and the fonts and font subsetter its build uses
  chromium fonts-noto-cjk fonts-noto-cjk-extra python3-fonttools
  # the Debian package: dpkg-shlibdeps for its dependencies, Debian's package checker and
  # the launcher entry's validator
  dpkg-dev lintian desktop-file-utils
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

# The front end's npm packages, exactly as web/package-lock.json pins them.
# `npm ci` runs again only when the lock file has changed since it last ran.
web_dir="$(cd "$(dirname "$0")/.." && pwd)/web"
if [[ -f "$web_dir/package-lock.json" ]]; then
  lock_sum=$(sha256sum "$web_dir/package-lock.json" | cut -d' ' -f1)
  stamp="$web_dir/node_modules/.quillora-lock.sha256"
  if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$lock_sum" ]]; then
    (cd "$web_dir" && npm ci --no-audit --no-fund)
    echo "$lock_sum" >"$stamp"
  fi
fi
