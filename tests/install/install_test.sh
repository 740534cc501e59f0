#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONSUMER_SRC WORK_PARENT CMAKE CXX PKG_CONFIG CXXFLAGS
#
# Installs BUILD_DIR into a temporary prefix, checks the installed layout,
# then builds the miniature host of CONSUMER_SRC against the installed package
# with find_package and with pkg-config, and runs both: each must create the
# plug-in object and print its name. Last, the installed corvane must load the
# installed library. The prefix is removed at the end.
set -euo pipefail
build=$1 consumer=$2 parent=$3 cmake=$4 cxx=$5 pkgconfig=$6 flags=$7

work=$(mktemp -d "$parent/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "cmake --install into $prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

step "installed files"
for f in lib/libCorvLdapSearch.so lib/libCorvLdapSearch.so.1 lib/libCorvLdapSearch.so.1.0 \
         include/CorvLdapSearch/CorvLdapSearch.h \
         include/CorvLdapSearch/host/ClassIds.h include/CorvLdapSearch/host/HostObjects.h \
         include/CorvLdapSearch/host/Object.h include/CorvLdapSearch/host/Variant.h \
         include/CorvLdapSearch/host/PluginInterfaces.h include/CorvLdapSearch/host/Error.h \
         lib/cmake/CorvLdapSearch/CorvLdapSearchConfig.cmake \
         lib/cmake/CorvLdapSearch/CorvLdapSearchConfigVersion.cmake \
         lib/cmake/CorvLdapSearch/CorvLdapSearchTargets.cmake \
         lib/pkgconfig/corvldapsearch.pc bin/corvane \
         share/CorvLdapSearch/frmSettings.defaults.ini; do
    [ -e "$prefix/$f" ] || fail "missing $f"
done
# Every header that the installed headers include must be installed too.
for h in "$prefix"/include/CorvLdapSearch/*.h "$prefix"/include/CorvLdapSearch/host/*.h; do
    for inc in $(sed -n 's/^#include "\(.*\)"/\1/p' "$h"); do
        [ -e "$(dirname "$h")/$inc" ] || fail "$h includes $inc, which is not installed"
    done
done
# Nothing of the build or source tree may leak into the installed package files.
if grep -l -e "$build" "$prefix"/lib/cmake/CorvLdapSearch/*.cmake "$prefix"/lib/pkgconfig/corvldapsearch.pc; then
    fail "an installed package file names the build tree"
fi

expect_name() {  # output of a host run
    grep -q '^CorvLdapSearch 1.0: LDAP Name Importer (data source LDAP)$' <<<"$1" || fail "unexpected output: $1"
}

step "host built with find_package(CorvLdapSearch)"
"$cmake" -S "$consumer" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_BUILD_TYPE=Debug >"$work/cmake-host.log" 2>&1 \
    || { cat "$work/cmake-host.log"; fail "configure of the find_package host"; }
"$cmake" --build "$work/cmake-host" >>"$work/cmake-host.log" 2>&1 \
    || { cat "$work/cmake-host.log"; fail "build of the find_package host"; }
out=$("$work/cmake-host/consumer")
echo "$out"
expect_name "$out"
# The imported target must point at the installed library, not the build tree.
# (ldd's whole output first: grep -q at the end of a pipe may end it early.)
libraries=$(ldd "$work/cmake-host/consumer")
grep -qF "$prefix/lib/libCorvLdapSearch.so.1" <<<"$libraries" \
    || fail "the find_package host does not use the installed library: $libraries"

step "host built with pkg-config corvldapsearch"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
read -r -a pc_flags <<<"$("$pkgconfig" --cflags --libs corvldapsearch)"
libdir=$("$pkgconfig" --variable=libdir corvldapsearch)
read -r -a extra <<<"$flags"
"$cxx" -std=c++20 "${extra[@]}" "$consumer/main.cpp" -o "$work/pc-host" "${pc_flags[@]}" \
    || fail "build of the pkg-config host (flags: ${pc_flags[*]})"
out=$(LD_LIBRARY_PATH="$libdir" "$work/pc-host")
echo "$out"
expect_name "$out"

step "installed corvane loads the installed library"
"$prefix/bin/corvane" --db "$work/host.db" init >/dev/null
out=$(env -u CORVANE_PLUGIN "$prefix/bin/corvane" --db "$work/host.db" info)
echo "$out"
grep -q "^Library: .*($prefix/lib/libCorvLdapSearch.so)$" <<<"$out" || fail "corvane did not load the installed library"
echo "install test passed"
