#!/usr/bin/env bash
# Builds the Debian package and checks it as an installation would use it:
# lintian finds no error; it installs with apt-get; the installed program
# starts once offscreen as an unprivileged user with an empty home folder
# (through the smoke seam: a new database in that user's data folder, logon
# as the first user, the main window shown); the desktop entry and the
# manual page are valid; removing the package leaves the user's database
# and settings in place. Needs root (it installs and removes the package and
# makes a throw-away user). Usage: check-package.sh [build-folder]
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

fail() {
    echo "check-package: FAILED ($*)"
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run it as root: it installs the package"

user=tolvane-check
work=$(mktemp -d)
chmod 755 "$work" # the user reaches its home folder inside
home="$work/home"
cleanup() {
    if dpkg-query -W -f='${Status}' tolvane 2>/dev/null | grep -q "install ok installed"; then
        apt-get remove -y tolvane >/dev/null 2>&1 || true
    fi
    if id "$user" >/dev/null 2>&1; then userdel "$user" >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# An earlier copy of the package would hide what this one installs.
if dpkg-query -W -f='${Status}' tolvane 2>/dev/null | grep -q "install ok installed"; then
    apt-get remove -y tolvane
fi

echo "== build"
rm -f "$build"/tolvane_*.deb
make package BUILD="$build"
debs=("$build"/tolvane_*_amd64.deb)
[ -f "${debs[0]}" ] || fail "no tolvane_<version>_amd64.deb in $build"
deb=${debs[0]}
echo "check-package: built $deb"
dpkg-deb --field "$deb" Package Version Depends
contents=$(dpkg-deb --contents "$deb")
echo "$contents" | awk '{print $6}'
if echo "$contents" | grep -Eq 'velm_server|tolvane_bench|tolvane_gendata|kill_loop'; then
    fail "the local VELM server or a benchmark tool is in the package"
fi

echo "== lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

echo "== install"
(cd "$(dirname "$deb")" && DEBIAN_FRONTEND=noninteractive apt-get install -y "./$(basename "$deb")")
[ -x /usr/bin/tolvane ] || fail "/usr/bin/tolvane is not installed"

echo "== first start as an unprivileged user"
if id "$user" >/dev/null 2>&1; then userdel "$user"; fi
mkdir "$home"
useradd --system --no-create-home --home-dir "$home" --shell /usr/sbin/nologin "$user"
chown "$user": "$home"
[ -z "$(ls -A "$home")" ] || fail "the home folder is not empty"
as_user() {
    (cd / && runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
        QT_QPA_PLATFORM=offscreen "$@")
}
password=${TOLVANE_INITIAL_PASSWORD:-velm}
set +e
as_user TOLVANE_SMOKE_LOGON="super:$password" timeout 120 tolvane >"$work/out.txt" 2>&1
rc=$?
set -e
cat "$work/out.txt"
[ $rc -eq 0 ] || fail "the installed program exited with $rc"
grep -q "smoke: main window shown" "$work/out.txt" || fail "the main window was not shown"
db="$home/.local/share/Tolvane/Live/Tolvane.db"
[ -f "$db" ] || fail "no database in the user's data folder ($db)"
[ "$(stat -c %U "$db")" = "$user" ] || fail "the database does not belong to the user"
grep -q "^User=super" "$home/.config/Tolvane/Tolvane.INI" ||
    fail "the user name was not remembered in the user's settings file"
for f in /usr/bin/tolvane.txt /usr/bin/tolvane.INI /usr/bin/Live; do
    [ ! -e "$f" ] || fail "the program wrote $f beside itself"
done
as_user tolvane --paths | tee "$work/paths.txt"
grep -qx "Live database: $home/.local/share/Tolvane/Live" "$work/paths.txt" || fail "--paths does not show the user's data folder"
grep -qx "Deployment settings: /etc/tolvane/Tolvane.INI" "$work/paths.txt" || fail "--paths does not show the system settings file"

echo "== desktop entry and manual page"
desktop-file-validate /usr/share/applications/tolvane.desktop || fail "desktop-file-validate"
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l /usr/share/man/man1/tolvane.1.gz 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings"; fail "man --warnings"; }
man -l /usr/share/man/man1/tolvane.1.gz 2>/dev/null | grep -q "TOLVANE_SYSTEM_SETTINGS" || fail "the manual page does not render"

echo "== remove"
DEBIAN_FRONTEND=noninteractive apt-get remove -y tolvane
[ ! -e /usr/bin/tolvane ] || fail "/usr/bin/tolvane is still there after removal"
[ -f "$db" ] || fail "removing the package removed the user's database"
[ -f "$home/.config/Tolvane/Tolvane.INI" ] || fail "removing the package removed the user's settings"
[ -f /etc/tolvane/Tolvane.INI ] || fail "removing the package removed the deployment's settings"
echo "check-package: ok"
