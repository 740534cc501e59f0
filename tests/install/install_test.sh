#!/usr/bin/env bash
# install_test.sh install BUILD_DIR     CONSUMER_SRC WORK_PARENT CMAKE CXX PKG_CONFIG CXXFLAGS
# install_test.sh package BUILD_DIR|DEB CONSUMER_SRC WORK_PARENT CMAKE CXX PKG_CONFIG CXXFLAGS
#
# install: installs BUILD_DIR with `cmake --install` into a temporary prefix.
# package: makes the Debian package of BUILD_DIR with cpack (or takes the
#   package DEB), checks that its dependencies name the package of every shared
#   library that the plug-in and corvane link, and unpacks it with dpkg-deb -x
#   into a temporary folder, whose usr/ is then the prefix. Nothing is
#   installed on the machine.
# Then checks the installed layout, builds the miniature host of CONSUMER_SRC
# against the installed package with find_package and with pkg-config, and
# runs both: each must create the plug-in object and print its name. Last, the
# installed corvane must load the installed library. The temporary folder is
# removed at the end.
set -euo pipefail
mode=$1 from=$2 consumer=$3 parent=$4 cmake=$5 cxx=$6 pkgconfig=$7 flags=${8:-}  # CXXFLAGS may be left out

work=$(mktemp -d "$parent/$mode-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

# Every shared library that the ELF file links (its NEEDED entries) must come
# from a package that the Depends field names.
check_depends() {  # depends, elf file
    local depends=$1 file=$2 named soname owners package found
    named=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//; s/^ *//; s/ *$//')
    for soname in $(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
        # "pkg:arch[, pkg:arch...]: /path" for every installed file of that name.
        owners=$(dpkg-query -S "*/$soname" 2>/dev/null) || fail "no installed package holds $soname"
        found=
        for package in $(sed -n 's/: \/.*//; /^diversion /d; s/, /\n/g; p' <<<"$owners" | sed 's/:.*//'); do
            if grep -qxF "$package" <<<"$named"; then found=$package; fi
        done
        [ -n "$found" ] || fail "$(basename "$file") links $soname, but Depends names none of its packages: $depends"
    done
}

case "$mode" in
    install)
        build=$from
        prefix=$work/prefix
        step "cmake --install into $prefix"
        "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
        ;;
    package)
        build=
        deb=$from
        if [ -d "$from" ]; then
            build=$from
            step "cpack -G DEB"
            "$(dirname "$cmake")/cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" \
                >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
            deb=$(find "$work/cpack" -maxdepth 1 -name '*.deb')
            [ "$(wc -l <<<"$deb")" = 1 ] && [ -f "$deb" ] || fail "cpack made no single package: $deb"
        fi
        step "package $(basename "$deb")"
        dpkg-deb --info "$deb"
        [ "$(dpkg-deb --field "$deb" Package)" = corvldapsearch ] || fail "package name"
        depends=$(dpkg-deb --field "$deb" Depends)
        [ -n "$depends" ] || fail "the package names no dependencies"
        root=$work/root
        dpkg-deb -x "$deb" "$root"
        prefix=$root/usr
        step "dependencies, found from the shared libraries"
        check_depends "$depends" "$prefix/bin/corvane"
        for library in $(find "$prefix" -name 'libCorvLdapSearch.so.*' -type f); do
            check_depends "$depends" "$library"
        done
        # Loaded by libsasl2 at run time for Kerberos binds: no NEEDED entry names it.
        [[ ", $depends," == *", libsasl2-modules-gssapi-mit"[\ ,]* ]] ||
            fail "Depends lacks libsasl2-modules-gssapi-mit (Kerberos binds): $depends"
        ;;
    *) fail "mode must be install or package, not '$mode'" ;;
esac

# The library's folder: lib/, or lib/<multiarch triplet>/ under /usr as Debian has it.
libdir=$(cd "$prefix" && find lib -name libCorvLdapSearch.so.1 -printf '%h\n')
[[ "$libdir" =~ ^lib(/[a-z0-9_]+-[a-z0-9_-]+)?$ ]] || fail "libCorvLdapSearch.so.1 not in one library folder: $libdir"

step "installed files"
for f in $libdir/libCorvLdapSearch.so $libdir/libCorvLdapSearch.so.1 $libdir/libCorvLdapSearch.so.1.0 \
         include/CorvLdapSearch/CorvLdapSearch.h \
         include/CorvLdapSearch/host/ClassIds.h include/CorvLdapSearch/host/HostObjects.h \
         include/CorvLdapSearch/host/Object.h include/CorvLdapSearch/host/Variant.h \
         include/CorvLdapSearch/host/PluginInterfaces.h include/CorvLdapSearch/host/Error.h \
         $libdir/cmake/CorvLdapSearch/CorvLdapSearchConfig.cmake \
         $libdir/cmake/CorvLdapSearch/CorvLdapSearchConfigVersion.cmake \
         $libdir/cmake/CorvLdapSearch/CorvLdapSearchTargets.cmake \
         $libdir/pkgconfig/corvldapsearch.pc bin/corvane \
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
if [ -n "$build" ] &&
    grep -l -e "$build" "$prefix/$libdir"/cmake/CorvLdapSearch/*.cmake "$prefix/$libdir/pkgconfig/corvldapsearch.pc"; then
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
grep -qF "$prefix/$libdir/libCorvLdapSearch.so.1" <<<"$libraries" \
    || fail "the find_package host does not use the installed library: $libraries"

step "host built with pkg-config corvldapsearch"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
read -r -a pc_flags <<<"$("$pkgconfig" --cflags --libs corvldapsearch)"
pc_libdir=$("$pkgconfig" --variable=libdir corvldapsearch)
read -r -a extra <<<"$flags"
"$cxx" -std=c++20 "${extra[@]}" "$consumer/main.cpp" -o "$work/pc-host" "${pc_flags[@]}" \
    || fail "build of the pkg-config host (flags: ${pc_flags[*]})"
out=$(LD_LIBRARY_PATH="$pc_libdir" "$work/pc-host")
echo "$out"
expect_name "$out"

step "installed corvane loads the installed library"
"$prefix/bin/corvane" --db "$work/host.db" init >/dev/null
out=$(env -u CORVANE_PLUGIN "$prefix/bin/corvane" --db "$work/host.db" info)
echo "$out"
grep -qF "($prefix/$libdir/libCorvLdapSearch.so)" <<<"$(grep '^Library: ' <<<"$out")" \
    || fail "corvane did not load the installed library"
echo "$mode test passed"
