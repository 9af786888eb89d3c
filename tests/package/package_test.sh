#!/usr/bin/env bash
# The Debian packages, checked from outside: package_test.sh STEP BUILD_DIR SOURCE_DIR
# (pelnor, headless; pelnor-window, the operator window on top of it, when the build has the window)
#   build     runs cpack in the build directory
#   contents  the file lists, the control fields, the conffiles, the programs' RUNPATH
#   lintian   no error and no warning
#   unit      systemd-analyze security --offline of the unit stays at or under MAX_EXPOSURE
#   install   dpkg -i of both, the service run as the unit would, the window's check, dpkg --purge (always)
# Only "install" needs root (ctest counts its exit status 77 as skipped).
set -euo pipefail
step=$1
build=$2
source=$3
with_window=${PELNOR_WITH_WINDOW:-1}  # the build has the operator window
# Documented in docs/deployment.md; measured 1.4 with Debian 12's systemd 252.
MAX_EXPOSURE=2.0

fail() { echo "FAIL: $*" >&2; exit 1; }
need_root() { [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit 77; }; }
version=$(sed -n 's/^project(pelnor VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
deb="$build/pelnor_${version}_amd64.deb"
window_deb="$build/pelnor-window_${version}_amd64.deb"
debs=("$deb")
[ "$with_window" = 1 ] && debs+=("$window_deb")
have_deb() {
  for package in "${debs[@]}"; do
    [ -f "$package" ] || fail "no package $package (the package_build test makes it)"
  done
}

case "$step" in
build)
  rm -f "$build"/pelnor_*_amd64.deb "$build"/pelnor-window_*_amd64.deb
  (cd "$build" && cpack -G DEB) || fail "cpack failed"
  have_deb
  ;;

contents)
  have_deb
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
  if [ "$with_window" = 1 ]; then
    window_listing=$(dpkg-deb -c "$window_deb" | awk '{print $6}' | sed 's|^\./|/|')
    for path in /usr/bin/pelnor-server /usr/share/applications/pelnor-server.desktop \
                /usr/share/icons/hicolor/scalable/apps/pelnor-server.svg /usr/share/man/man1/pelnor-server.1.gz \
                /usr/share/doc/pelnor-window/copyright /usr/share/doc/pelnor-window/changelog.gz; do
      grep -qx "$path" <<<"$window_listing" || fail "$path is not in pelnor-window"
      grep -qx "$path" <<<"$listing" && fail "$path is in pelnor, which needs no display"
    done
    window_depends=$(dpkg-deb -f "$window_deb" Depends)
    echo "pelnor-window Depends: $window_depends"
    grep -qF "pelnor (= $version)" <<<"$window_depends" || fail "pelnor-window does not depend on this pelnor"
    grep -q libqt6widgets6 <<<"$window_depends" || fail "pelnor-window does not depend on Qt Widgets"
  fi
  for path in /usr/bin/pelnor-serverd /usr/bin/pelnor-terminal /usr/bin/pelnor-demodb \
              /usr/lib/pelnor/libqx730pel.so /usr/lib/systemd/system/pelnor-serverd.service \
              /etc/pelnor/tq730.ini /etc/pelnor/qx730pel.ini /etc/pelnor/pt_BR.ini \
              /etc/pelnor/caminho.ini.example /etc/pelnor/aliases.conf.example \
              /usr/share/man/man1/pelnor-serverd.1.gz /usr/share/man/man1/pelnor-terminal.1.gz \
              /usr/share/man/man1/pelnor-demodb.1.gz \
              /usr/share/doc/pelnor/copyright /usr/share/doc/pelnor/changelog.gz; do
    grep -qx "$path" <<<"$listing" || fail "$path is not in the package"
  done
  # The library is private: nothing in the system's library path, no development link.
  if grep -E '^/usr/lib/(x86_64-linux-gnu/)?libqx730pel|\.so$' <<<"$listing" | grep -v '^/usr/lib/pelnor/libqx730pel.so$'; then
    fail "a shared library outside /usr/lib/pelnor"
  fi
  # Files a settings directory must not hold while shipped: they would change behaviour unedited.
  for unwanted in /etc/pelnor/caminho.ini /etc/pelnor/aliases.conf /etc/pelnor/Calmiro.ini; do
    grep -qx "$unwanted" <<<"$listing" && fail "$unwanted is shipped"
  done

  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = pelnor ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
  [ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
  depends=$(field Depends)
  echo "Depends: $depends"
  # Computed by dpkg-shlibdeps (Qt, systemd, C++ runtime) and named (the embedded engine, adduser, procps).
  packages=(libfbclient2 firebird3.0-server-core libqt6sql6-sqlite adduser procps libsystemd0 libqt6core6 libstdc++6 libc6)
  # A headless server must not pull the desktop in.
  if grep -E 'libqt6widgets6|libqt6gui6' <<<"$depends"; then fail "pelnor depends on Qt's desktop parts"; fi
  for package in "${packages[@]}"; do
    # Whole outputs into grep, never a pipe into grep -q: under pipefail its early exit fails the writer.
    grep -qxF "$package" <<<"$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')" || fail "Depends lacks $package"
  done
  grep -q qx730pel <<<"$depends" && fail "Depends names the private library"

  control=$(mktemp -d)
  trap 'rm -rf "$control"' EXIT
  dpkg-deb -e "$deb" "$control"
  diff <(sort "$control/conffiles") <(grep '^/etc/' <<<"$listing" | grep -v '/$' | sort) ||
    fail "every file in /etc must be a conffile, and only those"
  for script in postinst prerm postrm; do
    [ -x "$control/$script" ] || fail "no executable $script"
  done

  # The programs that use the library find it through RUNPATH (not RPATH) in /usr/lib/pelnor.
  tree=$(mktemp -d)
  trap 'rm -rf "$control" "$tree"' EXIT
  dpkg-deb -x "$deb" "$tree"
  [ "$with_window" = 1 ] && dpkg-deb -x "$window_deb" "$tree"
  programs=(pelnor-serverd)
  [ "$with_window" = 1 ] && programs+=(pelnor-server)
  for program in "${programs[@]}"; do
    dynamic=$(readelf -d "$tree/usr/bin/$program")
    grep -q 'NEEDED.*\[libqx730pel.so\]' <<<"$dynamic" || fail "$program does not link libqx730pel.so"
    grep -q 'RUNPATH.*\[/usr/lib/pelnor\]' <<<"$dynamic" || fail "$program has no RUNPATH /usr/lib/pelnor"
    grep -q '(RPATH)' <<<"$dynamic" && fail "$program has an RPATH"
  done
  grep -q "^ExecStart=/usr/bin/pelnor-serverd$" "$tree/usr/lib/systemd/system/pelnor-serverd.service" ||
    fail "the unit does not start /usr/bin/pelnor-serverd"
  # The shipped settings say nothing until edited: every key line is commented out.
  for file in tq730.ini qx730pel.ini pelnor.ini.example; do
    if grep -vE '^\s*(;|\[|$)' "$tree/etc/pelnor/$file"; then fail "$file sets a key as shipped"; fi
  done
  # Someone with only the package finds the guides and the shop's SQL scripts.
  for doc in README.md docs/deployment.md docs/price-events.md docs/price-events.sql docs/price-events-drop.sql; do
    [ -f "$tree/usr/share/doc/pelnor/$doc" ] || fail "/usr/share/doc/pelnor/$doc is not in the package"
  done
  echo "ok: contents and control fields"
  ;;

lintian)
  have_deb
  # Run as root lintian still checks everything; it only prints a note about it.
  output=$(lintian --no-tag-display-limit --display-level '>=warning' "${debs[@]}" 2>&1) || true
  echo "$output"
  if grep -E '^(E|W): ' <<<"$output"; then fail "lintian reports errors or warnings"; fi
  # An override must still match something, or it hides nothing and says nothing.
  if grep -E 'unused-override|mismatched-override' <<<"$output"; then fail "a lintian override no longer applies"; fi
  ;;

unit)
  have_deb
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  dpkg-deb -x "$deb" "$tree"
  report=$(systemd-analyze security --offline=true --no-pager "$tree/usr/lib/systemd/system/pelnor-serverd.service" 2>&1) ||
    { echo "$report"; fail "systemd-analyze security failed"; }
  exposure=$(sed -n 's/.*Overall exposure level for pelnor-serverd.service: \([0-9.]*\).*/\1/p' <<<"$report")
  [ -n "$exposure" ] || { echo "$report"; fail "no exposure level in the report"; }
  echo "exposure $exposure (at most $MAX_EXPOSURE)"
  awk -v e="$exposure" -v m="$MAX_EXPOSURE" 'BEGIN { exit !(e <= m) }' || { echo "$report"; fail "exposure $exposure > $MAX_EXPOSURE"; }
  ;;

install)
  need_root
  have_deb
  if grep -q 'installed' <<<"$(dpkg-query -W -f='${Status}' pelnor 2>/dev/null || true)"; then
    fail "pelnor is installed on this machine already; this test would replace and purge it"
  fi
  database=/var/lib/pelnor/package-test-$$.fdb
  cleanup() {
    rm -f "$database"
    dpkg --purge pelnor-window pelnor >/dev/null 2>&1 || echo "dpkg --purge pelnor-window pelnor failed" >&2
  }
  trap cleanup EXIT
  dpkg -i "${debs[@]}" || fail "dpkg -i failed"

  getent passwd pelnor >/dev/null || fail "no user pelnor after installation"
  [ "$(stat -c %U:%G:%a /var/lib/pelnor)" = pelnor:pelnor:750 ] || fail "/var/lib/pelnor: $(stat -c %U:%G:%a /var/lib/pelnor)"
  [ "$(/usr/bin/pelnor-serverd --version)" = "pelnor-serverd $version" ] || fail "pelnor-serverd --version"
  grep -q 'libqx730pel.so => /usr/lib/pelnor/libqx730pel.so' <<<"$(env -u LD_LIBRARY_PATH ldd /usr/bin/pelnor-serverd)" ||
    fail "the installed service does not load /usr/lib/pelnor/libqx730pel.so"
  # Enabled by the technician once /etc/pelnor is edited, not by the installation.
  [ ! -e /etc/systemd/system/multi-user.target.wants/pelnor-serverd.service ] || fail "the unit is enabled by dpkg -i"
  # Without PELNOR_HOME an installed program still reads its settings from /etc/pelnor.
  unset_home=$(cd / && env -u PELNOR_HOME setpriv --reuid=pelnor --regid=pelnor --init-groups /usr/bin/pelnor-serverd 2>&1) &&
    fail "pelnor-serverd started without a database setting"
  grep -q '"/etc/pelnor/aliases.conf"' <<<"$unset_home" || fail "not looking in /etc/pelnor: $unset_home"
  # verify exits 0 on unknown keys and missing programs or manual pages: any output is a fault.
  verify=$(systemd-analyze verify /usr/lib/systemd/system/pelnor-serverd.service 2>&1) || true
  [ -z "$verify" ] || fail "systemd-analyze verify: $verify"

  # Run as the unit runs it: user pelnor, settings copied from /etc/pelnor, a demo database in
  # /var/lib/pelnor made by the installed pelnor-demodb, queried by the installed pelnor-terminal.
  /usr/bin/python3 "$source/tests/package/serverd_notify_test.py" --serverd /usr/bin/pelnor-serverd \
    --terminal /usr/bin/pelnor-terminal --demodb /usr/bin/pelnor-demodb --user pelnor \
    --settings-from /etc/pelnor --database "$database" || fail "the installed service"

  rm -f "$database"
  # Settings the administrator made from the examples, the database password among them, go at purge;
  # a file of their own is named and left.
  cp /etc/pelnor/caminho.ini.example /etc/pelnor/caminho.ini
  printf '[STATUS]\nPort=0\n' >/etc/pelnor/pelnor.ini
  if [ "$with_window" = 1 ]; then
    # The window's own settings check needs no display.
    window_check=$(cd / && env -u DISPLAY /usr/bin/pelnor-server --check 2>&1) && fail "the window's check passed without a database"
    grep -q "pelnor-server --check: " <<<"$window_check" || fail "pelnor-server --check: $window_check"
  fi
  purged=$(dpkg --purge pelnor-window pelnor 2>&1) || fail "dpkg --purge failed: $purged"
  grep -q "left the system user pelnor" <<<"$purged" || fail "purge does not say that the user stays: $purged"
  trap - EXIT
  for gone in /usr/bin/pelnor-serverd /usr/bin/pelnor-server /usr/lib/pelnor /etc/pelnor /var/lib/pelnor /usr/lib/systemd/system/pelnor-serverd.service \
              /etc/systemd/system/multi-user.target.wants/pelnor-serverd.service; do
    [ ! -e "$gone" ] || fail "$gone is still there after purge"
  done
  echo "ok: installed, served, purged"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
