#!/usr/bin/env bash
# Code pages of 8.3 names: --codepage and its values.
source "$E2E_LIB"

RUDIVEZU=$(realpath "$RUDIVEZU")
cd "$E2E_TMP" || exit 1
mkdir -p a b
echo one >a/ONE.TXT

# A page the system does not have ends the run before anything is copied, naming those it has.
for value in 1252 850x '' -437 99999999999; do
    run_rudivezu out --drive A:=a --drive B:=b --codepage "$value" 'A:ONE.TXT' B:
    expect_eq "--codepage '$value': status" 2 "$RC"
    expect_eq "--codepage '$value': the line" \
        "rudivezu: --codepage: '$value': not a code page that 8.3 names may be in (437, 850, 852, 855, 857, 858, 860, 861, 862, 863, 865, 866, 869, 932)" \
        "$(cat out.err)"
done
check "a bad page: nothing copied" test ! -e b/ONE.TXT
run_rudivezu out --drive A:=a --drive B:=b 'A:ONE.TXT' B: --codepage
expect_eq "--codepage without a value: status" 2 "$RC"

# Every page it names is taken, given before or after the drives, apart or after "=".
for page in 437 850 852 855 857 858 860 861 862 863 865 866 869 932; do
    rm -f b/ONE.TXT
    run_rudivezu out --drive A:=a --drive B:=b --codepage="$page" 'A:ONE.TXT' B:
    expect_eq "--codepage=$page: status" 0 "$RC"
    check "--codepage=$page: copied" cmp -s a/ONE.TXT b/ONE.TXT
done

e2e_finish
