#!/usr/bin/env bash
# Code pages of 8.3 names: --codepage and its values; images that mtools wrote with names beyond
# ASCII read and restored; images written in 850, 866 and 932 read by mtools, fsck.fat and DOSBox
# with the bytes that iconv gives; round trips host -> image -> host; arguments converted into the
# page or refused; standard output and the manifest in UTF-8.
source "$E2E_LIB"

for tool in mdir mcopy mkfs.fat fsck.fat iconv python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
for page in IBM437 IBM850 IBM866 CP932; do
    iconv -l | grep -qw "$page" || { fail "iconv does not know $page"; }
done
export MTOOLS_SKIP_CHECK=1 LANG=C.UTF-8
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

# An mtools configuration of code page N; its path.
mtools_rc() {
    printf 'DEFAULT_CODEPAGE=%s\n' "$1" >"rc$1"
    echo "$E2E_TMP/rc$1"
}
# The 11 name bytes (hex) and the case byte of each short entry in the root of a 1440K image.
short_entries() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
root = 19 * 512
for i in range(224):
    e = data[root + 32 * i:root + 32 * i + 32]
    if e[0] == 0:
        break
    if e[0] == 0xE5 or e[11] == 0x0F or e[11] & 0x08:
        continue
    print(e[:11].hex(), "%02x" % (e[12] & 0x18))
PY
}
# The 11 bytes (hex) that 8.3 name NAME (UTF-8) has in iconv's code page PAGE, blank padded.
entry_bytes() {
    local page=$1 name=$2 base ext
    base=${name%%.*}
    ext=${name#"$base"}
    ext=${ext#.}
    python3 - "$(printf %s "$base" | iconv -t "$page" | od -An -tx1 | tr -d ' \n')" \
        "$(printf %s "$ext" | iconv -t "$page" | od -An -tx1 | tr -d ' \n')" <<'PY'
import sys
base, ext = (bytes.fromhex(x) for x in sys.argv[1:3])
name = base.ljust(8, b" ") + ext.ljust(3, b" ")
print(("05" if name[0] == 0xE5 else "%02x" % name[0]) + name[1:].hex())
PY
}
# The short entries' name bytes of IMG decoded by iconv from PAGE: the 8.3 names, sorted.
decoded_names() {
    local line hex
    short_entries "$1" | while read -r hex _; do
        python3 -c 'import sys; b = bytes.fromhex(sys.argv[1]); b = (b"\xe5" + b[1:]) if b[0] == 5 else b
n, e = b[:8].rstrip(b" "), b[8:].rstrip(b" ")
sys.stdout.buffer.write(n + (b"." + e if e else b"") + b"\n")' "$hex" | iconv -f "$2"
    done | LC_ALL=C sort
}

# --- An image that mtools wrote in 850 from a folder of accented names ---------------------
mkdir latin
for name in 'café crème.txt' 'Übersicht März.txt' 'café.txt' 'ÉTÉ.TXT' 'naïve.doc' 'plain.txt'; do
    echo "$name" >"latin/$name"
done
mkfs.fat -C mtools850.img 1440 >/dev/null
MTOOLSRC=$(mtools_rc 850) mcopy -i mtools850.img latin/* ::
E2E_LONG_NAMED+=("$E2E_TMP/mtools850.img")
# Every file is seen and restored: under the 8.3 names, their bytes decoded by iconv, or with
# --long-names under the names the folder had.
for page in '' 850; do
    rm -rf short long
    mkdir short long
    run_rudivezu out ${page:+--codepage "$page"} --drive A:=mtools850.img --drive B:=short \
        'A:*.*' B:
    expect_eq "mtools' 850 image, page ${page:-437}: every file copied" "6 Files Copied" \
        "$(tail -n 1 out)"
    expect_eq "mtools' 850 image, page ${page:-437}: the 8.3 names" \
        "$(decoded_names mtools850.img "IBM${page:-437}")" "$(cd short && ls | LC_ALL=C sort)"
    expect_eq "mtools' 850 image, page ${page:-437}: the bytes" \
        "$(cat latin/* | LC_ALL=C sort)" "$(cat short/* | LC_ALL=C sort)"
    run_rudivezu out ${page:+--codepage "$page"} --long-names --drive A:=mtools850.img \
        --drive B:=long 'A:*.*' B:
    expect_eq "mtools' 850 image, page ${page:-437}, --long-names: status" 0 "$RC"
done
check "mtools' 850 image restored with --long-names in 850: diff -r" diff -r latin long
# The arguments name its entries in the letters they have: É is 0x90 in 437 and in 850.
for page in '' 850; do
    run_rudivezu out ${page:+--codepage "$page"} --drive A:=mtools850.img --drive B:=b \
        'A:cafécr~1.txt' B:
    expect_eq "'A:cafécr~1.txt', page ${page:-437}" \
        "$(printf '\ncopy from A:CAFÉCR~1.TXT to B:CAFÉCR~1.TXT done\n1 Files Copied')" "$(cat out)"
done

# --- Images written in 850 and 866 ----------------------------------------------------------
mkdir cyrillic cyrillic/Папка
for name in 'документ.txt' 'ОТЧЁТ.DOC' 'Привет мир.txt' 'ёлка.txt' 'plain.txt'; do
    echo "$name" >"cyrillic/$name"
done
echo inside >cyrillic/Папка/файл.txt
for run in '850 latin' '866 cyrillic'; do
    read -r page folder <<<"$run"
    rc=$(mtools_rc "$page")
    mkfs.fat -C "mtools$page-$folder.img" 1440 >/dev/null
    MTOOLSRC=$rc mcopy -s -i "mtools$page-$folder.img" "$folder"/* ::
    E2E_LONG_NAMED+=("$E2E_TMP/mtools$page-$folder.img")
    for long in '' --long-names; do
        img=w$page$long.img
        run_rudivezu out --codepage "$page" $long --batch --recursive --drive A:="$folder" \
            --drive B:="$img" --media-size B:=1440K 'A:*.*' B:
        expect_eq "$page$long: status" 0 "$RC"
        check "$page$long: fsck.fat -c $page clean" fsck.fat -n -c "$page" "$img"
        # The short names are those that mtools gives the same folder, byte for byte.
        expect_eq "$page$long: the entries' names are mtools'" \
            "$(short_entries "mtools$page-$folder.img" | cut -d' ' -f1 | sort)" \
            "$(short_entries "$img" | cut -d' ' -f1 | sort)"
    done
    E2E_LONG_NAMED+=("$E2E_TMP/w$page--long-names.img")
    # With long names, mtools reads every name as it reads those it wrote itself.
    expect_eq "$page --long-names: mtools lists the names" \
        "$(MTOOLSRC=$rc mdir -/ -b -i "mtools$page-$folder.img" :: | sort)" \
        "$(MTOOLSRC=$rc mdir -/ -b -i "w$page--long-names.img" :: | sort)"
    expect_eq "$page --long-names: case bits as mtools writes them" \
        "$(short_entries "mtools$page-$folder.img" | sort)" \
        "$(short_entries "w$page--long-names.img" | sort)"
done
# The bytes are iconv's: the names of the examples, and every one against its own page.
for run in '850 CAFÉ.TXT CAFÉCR~1.TXT ÜBERSI~1.TXT NAÏVE.DOC ÉTÉ.TXT' \
    '866 ДОКУМЕНТ.TXT ОТЧЁТ.DOC ПРИВЕТ~1.TXT ЁЛКА.TXT ПАПКА'; do
    read -r page names <<<"$run"
    for name in $names; do
        check "$page: $name in iconv's bytes" grep -q "^$(entry_bytes "IBM$page" "$name") " \
            <(short_entries "w$page.img")
    done
done
# The examples' bytes, as a reader of the old machine sees them.
expect_eq "850: CAFÉ.TXT" 4341469020202020545854 "$(entry_bytes IBM850 CAFÉ.TXT)"
expect_eq "866: ДОКУМЕНТ.TXT" 848e8a938c858d92545854 "$(entry_bytes IBM866 ДОКУМЕНТ.TXT)"
expect_eq "932: ソフト.TXT" 835c837483672020545854 "$(entry_bytes CP932 ソフト.TXT)"

# Arguments are converted into the page and upper-cased in it; a character it lacks is refused.
run_rudivezu out --codepage 866 --drive A:=w866.img --drive B:=b 'A:документ.txt' B:
expect_eq "866: 'A:документ.txt'" \
    "$(printf '\ncopy from A:ДОКУМЕНТ.TXT to B:ДОКУМЕНТ.TXT done\n1 Files Copied')" "$(cat out)"
check "866: copied to the host as ДОКУМЕНТ.TXT" cmp -s cyrillic/документ.txt b/ДОКУМЕНТ.TXT
run_rudivezu out --drive A:=w866.img --drive B:=b 'A:документ.txt' B:
expect_eq "437: 'A:документ.txt' refused: status" 1 "$RC"
expect_eq "437: 'A:документ.txt' refused: standard error" \
    "rudivezu: 'A:документ.txt': 'д' is no character of code page 437" "$(cat out.err)"
expect_eq "437: 'A:документ.txt' refused: the message" \
    "$(printf '\nSource Specification A:\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.TXT Invalid')" \
    "$(cat out)"
# A pattern around a lost character is refused too, not read as the pattern left.
run_rudivezu out --drive A:=a --drive B:=b 'A:*д.*' B:
expect_eq "437: 'A:*д.*' refused" 1 "$RC"
run_rudivezu out --codepage 850 --drive A:=a --drive B:=b 'A:ONE.TXT' 'B:\папка'
expect_eq "850: destination 'B:\\папка' refused: status" 1 "$RC"
expect_eq "850: destination 'B:\\папка' refused: the message" \
    "$(printf '\nInvalid destination path specification')" "$(cat out)"
expect_eq "850: destination 'B:\\папка' refused: standard error" \
    "rudivezu: 'B:\\папка': 'п' is no character of code page 850" "$(cat out.err)"

# --- 932: two-byte characters ---------------------------------------------------------------
# ソ 表 能 end in 0x5C, ツ ヅ in 'c' and 'd', ポ in '|'; ｱ ｶ ﾅ are one byte each.
mkdir -p japanese/ソフト
echo inside >japanese/ソフト/表.txt
for name in 'ソフト.TXT' '表.txt' 'ツヅ.txt' '日本語.TXT' 'ｱ日本語ファイル.txt' 'ｶﾅ.txt' '能ポ.txt'; do
    echo "$name" >"japanese/$name"
done
run_rudivezu out --codepage 932 --drive A:=japanese --drive B:=j.img --media-size B:=1440K \
    'A:*.*' B:
expect_eq "932: status" 0 "$RC"
# The bytes are iconv's exactly, second bytes never upper-cased; an alias never ends inside a
# character (ｱ日本 and ~1: the next character would take the stem past 6 bytes).
for name in ソフト.TXT 表.TXT ツヅ.TXT 日本語.TXT ｱ日本~1.TXT ｶﾅ.TXT 能ポ.TXT; do
    check "932: $name in iconv's bytes" grep -q "^$(entry_bytes CP932 "$name") " \
        <(short_entries j.img)
done
expect_eq "932: the entries" 7 "$(short_entries j.img | wc -l)"
# A 0x5C second byte is no backslash in an argument, nor a 'c' one a letter to upper-case.
for arg in 'A:表.txt|表.TXT' 'A:ツ*.*|ツヅ.TXT' 'A:ソフト.TXT|ソフト.TXT'; do
    rm -rf one && mkdir one
    run_rudivezu out --codepage 932 --drive A:=j.img --drive B:=one "${arg%|*}" B:
    expect_eq "932: ${arg%|*}" "${arg#*|}" "$(ls one)"
done

# DOSBox's DIR lists each 8.3 name in its bytes (name, a blank, extension).
if ! command -v dosbox >/dev/null; then
    fail "DOSBox: dosbox is not installed (./run sets it up)"
else
    mkdir -p dos
    dosbox_run "$E2E_TMP/dos" "imgmount a $E2E_TMP/j.img -t floppy" 'dir a: > c:\j.txt' \
        'imgmount -u a' "imgmount a $E2E_TMP/w850.img -t floppy" 'dir a: > c:\l.txt'
    for run in 'J.TXT j.img' 'L.TXT w850.img'; do
        read -r listing img <<<"$run"
        expect_eq "DOSBox: $img's names" "$(short_entries "$img" | cut -c1-22 | sort)" \
            "$(python3 -c 'import sys
for line in open(sys.argv[1], "rb").read().split(b"\r\n"):
    if len(line) > 12 and line[8:9] == b" " and line[:1] != b" " and b"<DIR>" not in line \
            and not line.startswith(b"Directory"):
        print((line[:8] + line[9:12]).hex())' "dos/$listing" | sort)"
    done
fi

# --- Round trips host -> image -> host ------------------------------------------------------
mkdir -p trip/437 trip/850 trip/866 trip/932
for name in 'café.txt' 'Ñandú.txt' 'ÉTÉ.TXT' 'Straße 1.txt' 'plain.txt'; do
    echo "$name" >"trip/437/$name"
done
cp -r latin/. trip/850/
cp -r cyrillic/. trip/866/
cp -r japanese/. trip/932/
for page in 437 850 866 932; do
    rm -rf "back$page"
    mkdir "back$page"
    run_rudivezu out --codepage "$page" --long-names --batch --recursive \
        --drive A:="trip/$page" --drive B:="trip$page.img" --media-size B:=1440K 'A:*.*' B:
    expect_eq "round trip $page: onto the image" 0 "$RC"
    run_rudivezu out --codepage "$page" --long-names --recursive --drive A:="trip$page.img" \
        --drive B:="back$page" 'A:*.*' B:
    expect_eq "round trip $page: back" 0 "$RC"
    check "round trip $page: diff -r" diff -r "trip/$page" "back$page"
    # fsck.fat takes a 0x5C byte for a bad one under every page: not a reader of 932.
    [ "$page" = 932 ] || check "round trip $page: fsck.fat -c $page clean" \
        fsck.fat -n -c "$page" "trip$page.img"
    E2E_LONG_NAMED+=("$E2E_TMP/trip$page.img")
done
# A directory's name ending in 0x5C: the path is split at the backslashes alone.
rm -rf one && mkdir one
run_rudivezu out --codepage 932 --drive A:=trip932.img --drive B:=one 'A:\ソフト\表.txt' B:
check "932: 'A:\ソフト\表.txt'" cmp -s japanese/ソフト/表.txt one/表.TXT

# Copied from 8.3 bytes, a name keeps them: onto a folder (UTF-8) and from there onto an image,
# also without --codepage.
rm -rf short && mkdir short
run_rudivezu out --drive A:=w850.img --drive B:=short 'A:*.*' B:
run_rudivezu out --drive A:=short --drive B:=again.img --media-size B:=1440K 'A:*.*' B:
expect_eq "image -> folder -> image: the entries" "$(short_entries w850.img | sort)" \
    "$(short_entries again.img | sort)"

# --- An entry's own bytes, the page's small letters kept --------------------------------------
# An entry of such a name is found by its capitals, and is listed and copied as it is: to an
# image, to a folder (in UTF-8) and from there back, its bytes stay (0xE5, written 0x05, is a
# small sigma in 437 and a small ha in 866; 0x82 is é). "-" runs without --codepage.
# The first entry of IMG (a 1440K image) whose 11 name bytes are OLD gets the bytes NEW (hex).
rename_entry() {
    python3 - "$@" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(sys.argv[2].encode(), 19 * 512)
data[at:at + 11] = bytes.fromhex(sys.argv[3])
open(sys.argv[1], "wb").write(data)
PY
}
while read -r page stored argument listed; do
    what="${page} ${listed}"
    options=()
    [ "$page" = - ] || options=(--codepage "$page")
    rm -rf own.img own own-image.img own-back.img && mkdir own
    mkfs.fat -C own.img 1440 >/dev/null
    echo "$listed" >PLACE.TXT
    mcopy -i own.img PLACE.TXT ::
    rename_entry own.img "PLACE   TXT" "$stored"
    run_rudivezu out "${options[@]}" --drive A:=own.img --drive B:=own-image.img \
        --media-size B:=1440K "$argument" B:
    expect_eq "$what: found by its capitals and listed as it is" \
        "$(printf '\ncopy from A:%s to B:%s done\n1 Files Copied' "$listed" "$listed")" "$(cat out)"
    expect_eq "$what: image to image" "$stored 00" "$(short_entries own-image.img)"
    run_rudivezu out "${options[@]}" --drive A:=own.img --drive B:=own 'A:*.*' B:
    expect_eq "$what: image to folder" "$listed" "$(ls own)"
    check "$what: the file's bytes" cmp -s PLACE.TXT "own/$listed"
    run_rudivezu out "${options[@]}" --drive A:=own --drive B:=own-back.img \
        --media-size B:=1440K 'A:*.*' B:
    expect_eq "$what: folder to image" "$stored 00" "$(short_entries own-back.img)"
done <<'CASES'
- 0541422020202020545854 A:ΣAB.TXT σAB.TXT
- 4341468220202020545854 A:CAFÉ.TXT CAFé.TXT
437 4341468220202020545854 A:café.txt CAFé.TXT
866 0541422020202020545854 A:хab.txt хAB.TXT
CASES
# A directory's too, in a tree's copy.
rm -rf own.img own own-back.img && mkdir own
mkfs.fat -C own.img 1440 >/dev/null
mmd -i own.img ::PLACEDIR
mcopy -i own.img PLACE.TXT ::PLACEDIR
rename_entry own.img "PLACEDIR   " 4341468220202020202020
run_rudivezu out --recursive --drive A:=own.img --drive B:=own 'A:*.*' B:
expect_eq "a directory: image to folder" "CAFé/PLACE.TXT" "$(cd own && find . -type f | cut -c3-)"
run_rudivezu out --recursive --drive A:=own --drive B:=own-back.img --media-size B:=1440K \
    'A:*.*' B:
expect_eq "a directory: folder to image" "4341468220202020202020 00" "$(short_entries own-back.img)"

# --- What the run writes out is UTF-8 ---------------------------------------------------------
run_rudivezu out --codepage 850 --manifest m.jsonl --drive A:=w850.img --drive B:=b \
    --drive C:=a 'A:CAFÉ.TXT' B:
expect_eq "850: the copy line" "$(printf '\ncopy from A:CAFÉ.TXT to B:CAFÉ.TXT done\n1 Files Copied')" \
    "$(cat out)"
check "850: the manifest's source and target" grep -q '"source":"A:CAFÉ.TXT","target":"B:CAFÉ.TXT"' m.jsonl

# A label may hold the page's letters once a page is chosen.
run_rudivezu out --codepage 850 --drive A:=a --drive B:=label.img --media-size B:=1440K \
    --label 'B:=Données' 'A:ONE.TXT' B:
expect_eq "850: --label Données: status" 0 "$RC"
expect_eq "850: the label's bytes" "444f4e4e90455320202020" \
    "$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read()[19 * 512:19 * 512 + 11].hex())' label.img)"
# In 932 the label's second bytes are no characters of their own: 表 ends in 0x5C.
run_rudivezu out --codepage 932 --drive A:=a --drive B:=label932.img --media-size B:=1440K \
    --label 'B:=表ｶﾅ' 'A:ONE.TXT' B:
expect_eq "932: --label 表ｶﾅ: status" 0 "$RC"
expect_eq "932: the label's bytes" "955cb6c5202020202020" \
    "$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read()[19 * 512:19 * 512 + 10].hex())' label932.img)"
run_rudivezu out --drive A:=a --drive B:=label437.img --media-size B:=1440K --label 'B:=Données' \
    'A:ONE.TXT' B:
expect_eq "437 without --codepage: --label Données refused" 2 "$RC"

e2e_finish
