# Sourced by the set-up scripts: installs the Debian packages they need.
# Usage: need_packages PACKAGE...

need_packages() {
    local missing=()
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -eq 0 ]; then
        echo "==> Installing Debian packages: ${missing[*]}"
        # Another apt or dpkg (an unattended upgrade, another build) may hold the package lock:
        # wait for it, up to ten minutes, instead of failing at once.
        apt-get -o DPkg::Lock::Timeout=600 update -qq
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
            --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "Missing Debian packages. Run this once, then try again:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

BASE_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
               libcli11-dev libcairo2-dev libpng-dev fonts-dejavu-core
               libavcodec-dev libavformat-dev libavfilter-dev libswscale-dev libavutil-dev
               zlib1g-dev libzstd-dev libsdl2-dev libimgui-dev)
# PNG encoding: libpng writes the pictures; the PNG benchmark compares it with libspng.
BASE_PACKAGES+=(libspng-dev)
# The scenario schema's test validates with valijson.
BASE_PACKAGES+=(libvalijson-dev)
# The live window handles a lost display connection through Xlib itself.
BASE_PACKAGES+=(libx11-dev)
# The video and live-window tests: FFmpeg's tools read the videos back; the window runs on its
# own Xvfb display, driven by xdotool and photographed with ImageMagick's import. The
# comparison's HTML report is opened in headless chromium.
VIEW_TEST_PACKAGES=(ffmpeg xvfb xdotool imagemagick chromium)
# The install test reads the installed man page with man -l, and makes the Debian package
# (dpkg-dev and file, as DEB_PACKAGES below) to check it with lintian.
VIEW_TEST_PACKAGES+=(man-db lintian dpkg-dev file)
# The Debian package of tactora-host (cmake --workflow --preset deb): dpkg-shlibdeps and file
# find the libraries it depends on.
DEB_PACKAGES=(dpkg-dev file)
# The clang and fuzz presets: clang, with libFuzzer and the sanitizer runtimes.
CLANG_PACKAGES=(clang libclang-rt-14-dev)
# The format check.
FORMAT_PACKAGES=(clang-format)
# The Windows DLL: the mingw-w64 cross compiler (posix threads), GoogleTest's sources to build
# for it, and Wine to run its tests.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine wine64)
