#!/usr/bin/env bash
# Names on the fix-up screens in the run's code page: a Cyrillic name that mtools wrote in code
# page 866 shows in its own letters in the source list and the destination manager, and F2 there
# deletes that very file; a Japanese name in 932 is wide characters; the frames and the system's
# texts stay as they are under every page.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

for tool in mkfs.fat mcopy mdir; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done

printf 'DEFAULT_CODEPAGE=866\nmtools_skip_check=1\n' >"$E2E_TMP/mtoolsrc"
export MTOOLSRC="$E2E_TMP/mtoolsrc"

fresh_drives
A="$E2E_TMP/a.img" # launch mounts A: and B: on whatever they name
B="$E2E_TMP/b.img"
mkfs.fat --invariant -C "$A" 360 >/dev/null
mkfs.fat --invariant -C "$B" 360 >/dev/null
head -c 200000 /dev/urandom >"$E2E_TMP/src"
head -c 200000 /dev/urandom >"$E2E_TMP/old"
mcopy -i "$A" "$E2E_TMP/src" ::ПРИВЕТ.DAT
mcopy -i "$B" "$E2E_TMP/old" ::ДОКУМЕНТ.TXT
check "mtools wrote the 866 bytes" grep -qF $'\x84\x8E\x8A\x93\x8C\x85\x8D\x92TXT' "$B"

launch --codepage 866 'A:*.DAT' B:
check "menu opens" wait_menu
tmux_keys 1
check "source list shows the Cyrillic name" wait_text "ПРИВЕТ.DAT   200000"
check "source list's title as ever" shows "Source Directory Pick List"
tmux_keys Escape
check "menu again" wait_text "Rudivezu Menu"
tmux_keys 2
check "manager shows the Cyrillic name" wait_text "ДОКУМЕНТ.TXT 200000"
tmux_keys F2
check "manager credits its room" wait_text " 200000 Needed   361792 Available"
check "that file is gone from the image" bash -c "! mdir -b -i '$B' :: | grep -q ."
tmux_keys Escape
check "menu before the copy" wait_text "Rudivezu Menu"
tmux_keys 4
finished "866"
expect_eq "866: status" 0 "$RC"
expect_eq "866: copied under its name" "::/ПРИВЕТ.DAT" "$(mdir -b -i "$B" ::)"

# Under 932 the frame's bytes 0xBA-0xCD are katakana of that page: the menu's frame is still
# the double line, never those letters. A name of two-byte characters (written by a run of its
# own) is three wide characters in the manager, the size still in its column.
A="$E2E_TMP/a"
B="$E2E_TMP/b"
fresh_drives
source_files 2 100000
B="$E2E_TMP/b932.img"
mkfs.fat --invariant -C "$B" 360 >/dev/null
mkdir -p "$E2E_TMP/host"
head -c 200000 /dev/urandom >"$E2E_TMP/host/ソフト.TXT"
check "932: the name written" "$RUDIVEZU" --codepage 932 --drive "A:=$E2E_TMP/host" --drive "B:=$B" \
    'A:*.TXT' B: >/dev/null
check "932: its bytes are iconv's" grep -qF "$(printf 'ソフト  TXT' | iconv -t CP932)" "$B"
launch --codepage 932 'A:*.DAT' B:
check "932: menu opens" wait_menu
check "932: the frame is box drawing" shows "╔═══"
for katakana in ｺ ｻ ｼ ﾈ ﾉ ﾍ; do # what 0xBA 0xBB 0xBC 0xC8 0xC9 0xCD are in 932
    check "932: no $katakana in the frame" hides "$katakana"
done
tmux_keys 2
check "932: manager shows the wide characters" wait_text "ソフト.TXT   200000"
tmux_keys Escape
check "932: menu again" wait_text "Rudivezu Menu"
tmux_keys Escape
finished "932"
expect_eq "932: status" 0 "$RC"

e2e_finish
