#!/usr/bin/env bash
# Runs lintian on the Debian package, installs it, checks the installed program, manual page,
# copyright and changelog, removes the package and checks that nothing of it is left. Needs root,
# since it runs dpkg on this machine.
# Usage: tools/package_check.sh PATH-TO-DEB VERSION
set -euo pipefail
if [ $# -ne 2 ] || [ ! -f "$1" ]; then
    echo "usage: tools/package_check.sh PATH-TO-DEB VERSION" >&2
    exit 2
fi
deb=$1
version=$2
bin=/usr/bin/rudivezu
page=/usr/share/man/man1/rudivezu.1.gz
docs=/usr/share/doc/rudivezu
# Error and warning tags of lintian that the README's Install section explains; any other
# fails the check. None today.
explained_tags=()
fails=0
fail() {
    echo "FAIL: $*" >&2
    fails=$((fails + 1))
}

installed() { dpkg-query -W -f='${Status}' rudivezu 2>/dev/null | grep -q 'install ok installed'; }

# A rudivezu that someone installed on purpose is theirs: the check neither replaces nor removes it.
if installed; then
    echo "package check skipped: a rudivezu package is already installed here" >&2
    exit 0
fi
trap 'installed && dpkg -r rudivezu >/dev/null 2>&1 || true' EXIT

# Only lintian's error and warning tags count here; a status other than 0 is lintian itself failing.
if ! command -v lintian >/dev/null; then
    fail "lintian is not installed (./run installs it)"
else
    report=$(lintian --fail-on none "$deb" 2>&1) || fail "lintian $deb ended with status $?: $report"
    while read -r line; do
        tag=$(sed -n 's/^[EW]: [^ ]*: \([^ ]*\).*/\1/p' <<<"$line")
        [ -n "$tag" ] || continue
        case " ${explained_tags[*]} " in
        *" $tag "*) ;;
        *) fail "lintian: $line" ;;
        esac
    done <<<"$report"
fi

dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb"
installed || fail "the package is not installed after dpkg -i"

depends=$(dpkg-query -W -f='${Depends}' rudivezu 2>/dev/null || true)
case "$depends" in
*libc6* ) ;;
*) fail "the package declares no dependency on the C library (Depends: '$depends')" ;;
esac
# Every shared library the installed program needs comes from a package it declares.
for lib in $(readelf -d "$bin" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    owner=$(dpkg -S "*/$lib" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$owner" ] || { fail "no package holds $lib, which $bin needs"; continue; }
    case ", $depends" in
    *", $owner "* | *", $owner,"* | *", $owner") ;;
    *) fail "$bin needs $lib from $owner, which the package does not declare (Depends: '$depends')" ;;
    esac
done

out=$("$bin" --version 2>&1) || fail "$bin --version ended with status $?"
[ "$out" = "rudivezu $version" ] || fail "$bin --version printed '$out', not 'rudivezu $version'"

# The page must format without warnings and cover every option that --help lists.
[ -f "$page" ] || fail "$page is not installed"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
[ -z "$warnings" ] || fail "man -l $page warned: $warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null || true)
grep -q '^RUDIVEZU(1)' <<<"$text" || fail "man -l $page shows no RUDIVEZU(1) header"
for section in SYNOPSIS OPTIONS 'NAMING PLANS' 'THE FIX-UP MENU' 'EXIT STATUS' EXAMPLES; do
    grep -q "^$section" <<<"$text" || fail "the installed page has no $section section"
done
for option in $("$bin" --help | grep -o '^  --[a-z-]*'); do
    grep -qe "$option" <<<"$text" || fail "the installed page does not describe $option"
done
[ "$(man -w rudivezu 2>/dev/null)" = "$page" ] || fail "man rudivezu does not find $page"
# Text straight after an example (.EE) would run on from it: a new paragraph must start first.
runs_on=$(zcat "$page" 2>/dev/null |
    awk 'after_example && !/^\./ { print NR ": " $0 } { after_example = /^\.EE/ }')
[ -z "$runs_on" ] || fail "text runs on from an example in $page, line $runs_on"

grep -q '^Format: .*copyright-format/1.0/' "$docs/copyright" 2>/dev/null ||
    fail "$docs/copyright is missing or not in the machine-readable format"
first=$(zcat "$docs/changelog.gz" 2>/dev/null | head -n 1)
[ "${first%%;*}" = "rudivezu ($version) unstable" ] ||
    fail "the newest entry of $docs/changelog.gz is '$first', not version $version"

dpkg -r rudivezu >/dev/null || fail "dpkg -r rudivezu"
! installed || fail "the package is still installed after dpkg -r"
for f in "$bin" "$page" "$docs"; do
    [ ! -e "$f" ] || fail "$f is left after dpkg -r"
done

if [ "$fails" -ne 0 ]; then
    echo "package check: $fails failed" >&2
    exit 1
fi
echo "package check passed: lintian, installed, ran rudivezu --version and man -l, removed"
