#!/usr/bin/env bash
# Builds the Debian package from the release build (the `release` preset, the
# one CI builds): the three programs and the files beside them, laid out under
# /usr and packed by CPack's DEB generator, built with Debian's hardening
# flags (dpkg-buildflags). The package's dependencies come from the shared
# libraries the programs link (dpkg-shlibdeps). Where the release build is
# already there, only the packing is left to do.
#   scripts/package.sh      -> build/release/flash-updater_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# The dates in the package (manual pages, metainfo, changelog, and the About
# box's build stamp when it is compiled here) are the last commit's, so two
# builds of one commit agree.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
fi
export SOURCE_DATE_EPOCH

# Debian's hardening flags for every object and program in the package: stack
# protector, fortified functions, format checks, full RELRO with immediate
# binding, position-independent executables. -Wdate-time is left out: the
# About box's build stamp uses __DATE__, which SOURCE_DATE_EPOCH (above) makes
# the same at every build, and the warnings are errors here.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cppflags="${cppflags//-Wdate-time/}"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

build=build/release
rm -f "$build"/*.deb
cmake --preset release -DFLASH_PACKAGE=ON -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build --preset release -j 2 --target flash-updater flash-update-cli radio-sim flash_packaging_files
cpack --preset release

deb="$(ls "$build"/*.deb)"
echo "package: $deb"
