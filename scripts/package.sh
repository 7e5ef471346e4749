#!/usr/bin/env bash
# Builds the Debian package: a release build of the three programs with
# Debian's build flags (the `package` preset), laid out under /usr and packed
# by CPack's DEB generator. The package's dependencies come from the shared
# libraries the programs link (dpkg-shlibdeps).
#   scripts/package.sh      -> build/package/flash-updater_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# Dates in the package (manual pages, metainfo, changelog) are the last
# commit's, so two builds of one commit agree.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
fi
export SOURCE_DATE_EPOCH

# The flags dpkg-buildpackage would use, hardening included; no debug
# information, since the programs are stripped. The About box's build stamp
# (__DATE__, __TIME__) is the commit's time too: the compiler takes it from
# SOURCE_DATE_EPOCH, so -Wdate-time has nothing to warn about.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
export DEB_CXXFLAGS_MAINT_STRIP="-g"
export DEB_CPPFLAGS_MAINT_STRIP="-Wdate-time"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

build=build/package
rm -f "$build"/*.deb
cmake --preset package -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build --preset package -j 2
cpack --preset package

deb="$(ls "$build"/*.deb)"
echo "package: $deb"
