#!/usr/bin/env bash
# The three descriptions of the command line name the same options: the options that --help
# lists, the rows of the README's option table and the entries of the manual's OPTIONS section.
# An option added to one of them and not to the others is a user's question without an answer.
source "$E2E_LIB"

root=$(realpath "$(dirname "$E2E_LIB")/../..")
help=$("$RUDIVEZU" --help | grep -o '^  --[a-z-]*' | sed 's/^ *//' | sort -u)
readme=$(grep -o '^| `--[a-z-]*' "$root/README.md" | sed 's/^| `//' | sort -u)
# An entry is the line after .TP; its first word is the option, with roff's \- for each -.
manual=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$root/doc/rudivezu.1" |
    sed -n '/^\.TP/{n;p}' | sed 's/\\-/-/g' | grep -o '^\.B[IR]\{0,1\} --[a-z-]*' |
    sed 's/^[^ ]* //' | sort -u)

check "--help lists options" test -n "$help"
expect_eq "the README's option table has the options of --help" "$help" "$readme"
expect_eq "the manual's OPTIONS section has the options of --help" "$help" "$manual"

e2e_finish
