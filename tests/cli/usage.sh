#!/usr/bin/env bash
# The command line as a photographer meets it, from a fresh home: discovery, refusals with
# their exit status, the record's names, dry runs, completion and the man page; and, each in a
# home of its own, presets, preferences, the keyword vocabulary and the catalogue's records.
#
# Usage: usage.sh CARDWRIGHT MAKE_SAMPLE_CARD BUILD_DIR
set -u
cw=$1 make_card=$2 build=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/cw-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
# in_home DIR: the commands that follow run as a user whose home (and data and settings) is DIR.
in_home() {
  export HOME=$1 XDG_DATA_HOME=$1/data XDG_CONFIG_HOME=$1/config
  mkdir -p "$HOME"
}
in_home "$work/home"
cd "$work" || exit 1
failed=0

# check STATUS PATTERN ARGS...: cardwright ARGS exits with STATUS and prints (on either stream)
# a line matching the extended regular expression PATTERN; its output stays in $out.
check() {
  local want=$1 pattern=$2 status
  shift 2
  out=$("$cw" "$@" 2>&1 </dev/null)
  status=$?
  if [[ $status -ne $want ]] || ! grep -qE -- "$pattern" <<<"$out"; then
    printf 'FAIL: cardwright %s\n  exit %s (want %s), output without /%s/:\n%s\n' "$*" "$status" \
      "$want" "$pattern" "$(head -c 3000 <<<"$out")"
    failed=$((failed + 1))
  fi
}
fail_unless() { "$@" || { echo "FAIL: $*"; failed=$((failed + 1)); }; }
# has TEXT: the last output holds TEXT (line breaks and tabs in it too).
has() {
  [[ $out == *"$1"* ]] && return
  printf 'FAIL: output without %q:\n%s\n' "$1" "$(head -c 3000 <<<"$out")"
  failed=$((failed + 1))
}
# sql STATEMENTS: run on the catalogue file of the current home; what they select, a row a line.
sql() { sqlite3 "$XDG_DATA_HOME/CardwrightPro/cw_main.sqlite3" "$1"; }
records() { "$cw" db ingestions 2>&1 >/dev/null | grep -oE '^[0-9]+'; }

"$make_card" card >/dev/null
printf 'clip' >card/DCIM/100CWRGT/CLIP.AVI
printf 'sound' >card/DCIM/100CWRGT/NOTE.WAV
mkdir -p backup

# Settings can be discovered on a fresh home.
check 0 '^\* Default \(not saved yet' preset list master
check 0 $'^PrimaryFolder\t\t\\(default\\)$' preset show master
check 0 '^WantJPEGVerify \(0 or 1, default 0\)$' preset keys master
check 0 '^ImageCity ' preset keys content
check 2 'not a setting of the Master preset \(did you mean PrimaryFolder\?\)' \
  preset set master Default PrimaryFoldr x
check 2 'NumberRangeDigits takes 4, 5 or 6, not "7"' preset set master Default NumberRangeDigits 7
check 2 "unknown kind 'mastr' \(did you mean master\?\)" preset keys mastr

# Macros can be discovered, and an unknown one is named with what it was meant to be.
check 0 '^  Model +\{@exif\.Model\} +\[model\]$' macro --reference
check 0 'holds \{@model\} \(did you mean \{@exif\.model\}\?\)' macro '{@model}_{@filename}'
check 1 'did you mean \{@exif\.model\}' macro --strict '{@model}'
check 1 'cannot read /nonexistent.jpg' macro --image /nonexistent.jpg x
check 1 'did you mean \{@exif\.model\}' ingest --card card/DCIM --primary archive --no-backup \
  --strict --name-format '{@model}'

# A newcomer is told how to name the backup the master preset asks for.
check 1 "give --backup DIR \(an existing folder\), run 'cardwright init'" \
  ingest --card card/DCIM --primary archive
check 1 "\"$work/nowhere\" does not exist: create it \(mkdir -p" \
  ingest --card card/DCIM --primary archive --backup "$work/nowhere"

# Usage mistakes name the option and its value and exit 2, in every command.
check 2 "--extensions needs --include or --exclude" ingest --card card/DCIM --extensions JPG
check 2 "option '--card' given twice \('A', then 'B'\)" ingest --card A --card B
check 2 "--digits '7': expects 4, 5 or 6" ingest --card card/DCIM --digits 7
check 2 "'--backup' and '--no-backup' exclude each other" ingest --backup x --no-backup
check 2 "unknown option '--bakup' \(did you mean --backup\?\)" ingest --bakup x
check 2 "option '--primary' needs a value \(DIR\)" ingest --card card/DCIM --primary
check 2 "--preset 'Nosuch': no such master preset" ingest --preset Nosuch --card card/DCIM
check 2 'no card: give --card DIR' ingest --primary archive --no-backup
check 2 "unknown preference 'LogV' \(did you mean LogV3\?\)" pref get LogV
check 2 'LogV3 takes a whole number' pref set LogV3 often
check 2 "option '--json' does not go with 'drives'" disc drives --json
check 2 "unknown command 'ingestion' \(did you mean ingestions\?\)" db ingestion
check 2 "unknown command 'ingets' \(did you mean ingest\?\)" ingets
check 2 "give the shell" completion zsh

# A card folder that will not do is refused before anything is recorded, without a trace.
before=$(records)
check 1 'card folder "card/DCIM/missing" does not exist' ingest --card card/DCIM/missing \
  --primary archive --no-backup
fail_unless test "$(grep -c '\.cpp' <<<"$out")" = 0
check 1 'None of the 9 files .* passes the extension filter \(Include: NEF\)' \
  ingest --card card/DCIM --primary archive --no-backup --only NEF
fail_unless test "$(records)" = "$before"
fail_unless test ! -e archive

# The switch rules of the presets apply to every edit, with their messages.
"$cw" preset set master Default KeepRaw 1 >/dev/null 2>&1
check 0 'DNG Conversion/Verification can run only if a backup is created' \
  preset set master Default WantBackup 0
check 1 'DNG Converter can run only if a pre-conversion backup is created' \
  preset set master Default KeepRaw 1
check 1 'Post-conversion backup allowed only if pre-conversion backup created' \
  preset set master Default WantBackupPost 1
# A message's "\r\r" line breaks come out as new lines.
"$cw" preset set master Default Template Old >/dev/null 2>&1
check 0 '^Save the Master Preset' preset select master Default
fail_unless test "$(tr -cd '\r' <<<"$out" | wc -c)" = 0

# 'init' saves the archive; a dry run lists what the real run then writes, in every tree.
check 0 'Saved in the master preset "Default"' init --archive archive --backup backup
check 0 '^Client: Smith \(new\)$' ingest --card card/DCIM --client Smith --dry-run
fail_unless test "$(records)" = "$before"
fail_unless test ! -e archive -a -z "$(ls backup)"
planned=$(grep -oE -- '-> .*' <<<"$out" | cut -c4- | sort)
check 0 "^Ingestion $((before + 1))$" ingest --card card/DCIM --client Smith
fail_unless grep -q '^Client: Smith (new)$' <<<"$out"
written=$(find "$work/archive" "$work/backup" -type f ! -name '*.xmp' ! -path '*/Manifests/*' | sort)
fail_unless test "$planned" = "$written"
fail_unless test "$(wc -l <<<"$written")" = 18
# The help's defaults are those used: the number comes from the camera's file name.
check 0 $'NRsource: 1' db params "$((before + 1))"
fail_unless grep -q 'default: the master preset.s NumberRangeSource, 1 in a new preset' \
  <("$cw" ingest --help)
# Video and sound files: one log line for the run, no failed read for each.
log=$("$cw" log show)
fail_unless grep -q '2 video or sound files (AVI WAV) without EXIF dated by file time' <<<"$log"
fail_unless test "$(grep -c 'Failed to open image file.*\.\(AVI\|WAV\)' <<<"$log")" = 0

# The next run carries the client over; --json names the record too.
check 0 '"ingestion_id": [0-9]+, "client": "Smith", "project": "\[unknown\]"' \
  ingest --card card/DCIM --json

# The record's names: each new one is added and said to be new, before anything is copied;
# an empty name is refused, by `watch` too.
check 0 '^Project: Wedding \(new\)$' ingest --card card/DCIM --client Smith --project Wedding \
  --card-name 'Card A' --no-backup
fail_unless grep -q '^Client: Smith$' <<<"$out"
fail_unless grep -q '^Card record: Card A (new)$' <<<"$out"
fail_unless test "$(grep -n -m1 '^Card record:' <<<"$out" | cut -d: -f1)" -lt \
  "$(grep -n -m1 'SUCCESSFUL INGESTION' <<<"$out" | cut -d: -f1)"
check 0 '^Card A' db cards
check 0 "^Wedding" db projects --client Smith
check 2 "--client ' ': expects a name" ingest --card card/DCIM --client ' '
check 2 "--card-name '': expects a name" watch --card-name ''

# Completion and man page come from the command table and install with the program.
source <("$cw" completion bash)
COMP_WORDS=(cardwright ingest --dr) && COMP_CWORD=2 && _cardwright
fail_unless test "${COMPREPLY[*]}" = "--dry-run"
COMP_WORDS=(cardwright preset keys "") && COMP_CWORD=3 && _cardwright
fail_unless grep -q 'file-handling' <<<"${COMPREPLY[*]}"
check 0 '^\.SH PRESET KEYS' manpage
cmake --install "$build" --prefix "$work/installed" >/dev/null
fail_unless test -s "$work/installed/share/bash-completion/completions/cardwright"
fail_unless test -s "$work/installed/share/man/man1/cardwright.1"

# Presets: kinds in any spelling, a value of the wrong type refused, the master following its
# component through a rename, a deletion only when confirmed, and the files they leave.
in_home "$work/presets"
check 0 '' preset set 'file handling' Raw KeepRaw 1
check 0 '' preset set File-Handling Raw ExtensionsMRU 'Include: .NEF  .CR2'
check 2 '' preset set file-handling Raw KeepRaw yes
check 0 '' preset list 'File Handling'
fail_unless test "$out" = '* Raw'
check 0 $'^KeepRaw\t1$' preset show 'FILE HANDLING' Raw
has $'ExtensionsMRU\tInclude: NEF CR2\nExtensionsMRU\tExclude: BC'
check 0 '' preset select 'file handling' Raw
check 0 '' preset rename 'file handling' Raw Converted
check 0 $'^PresetFile\tConverted$' preset show master  # not the default
fail_unless grep -q $'^KeepRaw\t1$' <<<"$out"
check 0 '' preset save-as 'file handling' Copy
fail_unless test "$(cd "$XDG_DATA_HOME/CardwrightPro" && find . ! -type d | sort | tr '\n' ' ')" = \
  './Preset_File/Converted ./Preset_File/Copy ./Preset_Master/Default ./cw_log.txt '
check 1 '' preset delete 'file handling' Converted  # without a terminal or --yes: No
fail_unless test -e "$XDG_DATA_HOME/CardwrightPro/Preset_File/Converted"
check 0 '' preset delete 'file handling' Converted --yes
fail_unless test ! -e "$XDG_DATA_HOME/CardwrightPro/Preset_File/Converted"
check 0 $'^PresetFile\tDefault\t\\(default\\)$' preset show master
fail_unless test "$(grep -c CWParam-18 <<<"$out")" = 0

# Preferences and the keyword vocabulary.
in_home "$work/vocabulary"
check 0 '' pref get PresetReminder
fail_unless test "$out" = 1
check 0 '' pref set presetreminder 0
check 0 '' pref get PresetReminder
fail_unless test "$out" = 0
check 0 '' vocab add Keywords Animals
check 0 '' vocab add keywords/animals Dog
check 0 '' vocab add 'Catalog Sets' Portfolio
check 0 '' vocab check Keywords/Animals/Dog
check 0 '' vocab show
fail_unless test "$out" = $'Catalog Sets\n  [ ] Portfolio\nKeywords\n  [ ] Animals\n    [x] Dog'
check 1 '' vocab delete Keywords
check 1 '' vocab check Keywords/Cat
check 0 '' vocab delete Keywords/Animals
check 0 '' vocab show
fail_unless test "$out" = $'Catalog Sets\n  [ ] Portfolio\nKeywords'

# `db`: clients with their rules; deleting asks, and without a terminal or --yes the answer is
# No.
in_home "$work/clients"
check 0 '' db clients
has $'Name\tID\tTime Record Created\tDescription\nClient_001\t1\t'
check 0 '' db clients add "O'Brien 100%" --description 'Ærø "x"'
check 1 '' db clients add "O'Brien 100%"
check 0 '' db clients rename "O'Brien 100%" "O'Brien & Sons"
fail_unless test "$(sql "select description from client where name = 'O''Brien & Sons'")" = \
  'Ærø "x"'
check 1 '' db clients delete "O'Brien & Sons"
check 0 '' db clients delete "O'Brien & Sons" --yes
fail_unless test "$(sql 'select name from client where hidden = 1')" = "O'Brien & Sons_(2)"
check 2 '' db clients frobnicate
check 1 '' db show Nothing
check 2 '' db --bogus
check 0 'Usage: cardwright db' db --help

# `db`: verification, and the repair any other command makes before it acts (unrepaired, the
# rows whose card or project is gone would not be listed); parameters, history by age, export
# and purge.
in_home "$work/repairs"
check 0 'Verified - No errors detected\.$' db verify
fail_unless sql "alter table ingestion add column params text;
     insert into ingestion (card_id, project_id, ingested_dt, result, params) values
       (1, 1, datetime('now', 'localtime'), 'SUCCESS', 'Source: /media/card'),
       (9, 1, '2001-01-01 00:00:00', 'old', null);
     delete from project;"
check 1 'WARNING: Verification errors detected\.' db verify
check 0 'Database repair message\(s\):' db ingestions
fail_unless grep -q $'\told\t' <<<"$out"
fail_unless grep -q '2 records shown' <<<"$out"
check 0 'Verified - No errors detected or repaired\.$' db repair
check 0 '' db params 1
fail_unless test "$out" = $'Ingestion Parameters\n\nSource: /media/card'
check 1 '' db params 77
check 2 '' db params x
check 0 '1 records shown' db ingestions --age '1 year'
check 1 '' db ingestions --age lately
check 0 '' db export ingestions "$HOME/history.csv"
fail_unless test "$(head -n 1 "$HOME/history.csv")" = \
  '"ID", "Time Ingested", "Client", "Project", "Card", "Start", "Stop", "Images", "Result", "Notes"'
check 1 '' db purge
check 0 '1 ingestion record deleted\.' db purge --yes

# `db`: rows of any table added, edited (a key stays) and deleted (asked, answered No first).
in_home "$work/rows"
check 0 '' db add-row IPTCcontact
fail_unless test "$out" = Contact_0001
check 0 '' db edit IPTCcontact Contact_0001 City 'Old "Mill"'
fail_unless test "$(sql 'select city from IPTCcontact')" = 'Old "Mill"'
check 1 '' db edit IPTCcontact Contact_0009 city x
check 1 '' db edit Clients Client_001 ID 7
check 1 '' db delete-row IPTCcontact Contact_0001
check 0 '' db delete-row IPTCcontact Contact_0001 --yes
fail_unless test "$(sql 'select count(*) from IPTCcontact')" = 0

# A catalogue server that does not answer is named, user@host:port/database, and never with its
# password; nothing falls back to the station's file: nothing is copied, no catalogue is saved.
in_home "$work/away"
for port in $(seq 41000 41999); do  # the first port nothing on this machine listens on
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done
password=pw-Never-Shown where="cw@127.0.0.1:$port/studio"
url="postgresql://cw:$password@127.0.0.1:$port/studio"
check 1 '' db clients --catalogue "$url"
has "Can't open the catalogue $where:"$'\n'
has '"127.0.0.1"'  # the server's own words name the host
mkdir -p "$HOME/card/DCIM/100TEST"
printf 'not really a JPEG' >"$HOME/card/DCIM/100TEST/IMG_0001.JPG"
check 1 '' ingest --card "$HOME/card" --primary "$HOME/archive" --no-backup --no-jpeg-verify \
  --name-format '{@filename}' --folder-format '' --catalogue "$url"
has "$where"
shown=$out
fail_unless test -z "$(find "$HOME/archive" -type f ! -name '*.xmp' ! -name '*.xxh128' 2>/dev/null)"
check 1 '' init --catalogue "$url"  # made the station's catalogue: refused, not saved
has "$where"
shown+=$out
check 0 '' pref get Catalogue
fail_unless test "$(grep -c postgresql <<<"$out")" = 0
shown+=$out$(cat "$XDG_DATA_HOME/CardwrightPro/cw_log.txt")
fail_unless test "$(grep -c -- "$password" <<<"$shown")" = 0
fail_unless test ! -e "$XDG_DATA_HOME/CardwrightPro/cw_main.sqlite3"

# Discs: planned, burned into an image file (the archive named relative to its parent folder,
# as typed there) with progress in whole lines, and checked by `verify --disc`: the image, the
# files extracted from it, and a copy or an image of them with files added, which are named
# and fail the check; then one flipped byte inside an image's data in the image file.
in_home "$work/discs"
"$make_card" --many 3 "$HOME/card" >/dev/null
check 0 '' disc plan "$HOME/card" DCIM --subfolders --json
has '{"name": "DCIM/100CWRGT", "files": 3,'
check 0 '' ingest --no-backup --folder-format day --card "$HOME/card" --primary "$HOME/archive"
mkdir -p "$HOME/iso" && cd "$HOME" || exit 1
check 0 '1 of 1 disc\(s\) written' disc burn archive day --image-dir iso --yes
cd "$work" || exit 1
has $'\nDisc_001: 100%'  # however soon a small disc is written
has $'\nBurned disc Disc_001 successfully.\n'
fail_unless test "$(tr -cd '\r' <<<"$out" | wc -c)" = 0
iso=$HOME/iso/Disc_001.iso
check 0 '6 OK, 0 FAILED, 0 MISSING' verify --disc "$iso"
has '3 of 6 in the ledger'  # the images; the sidecars are not
has 'day/IMG_20240601_0001.xmp: not in the ledger'
if command -v xorriso >/dev/null; then
  files=$HOME/extracted
  quiet() { "$@" >/dev/null 2>&1; }
  fail_unless quiet xorriso -osirrox on -indev "$iso" -extract / "$files"
  fail_unless grep -q 'Ingestions: ' "$files/PROVENANCE.txt"
  if command -v xxh128sum >/dev/null; then
    fail_unless sh -c 'cd "$1" && xxh128sum --quiet -c MANIFEST.xxh128' sh "$files"
  fi
  check 0 '' verify --disc "$files"
  printf 'not from the disc' >"$files/day/extra.JPG"
  printf 'added later' >"$files/notes.txt"
  fail_unless quiet xorriso -as mkisofs -R -o "$HOME/grown.iso" "$files"
  for copy in "$files/" "$HOME/grown.iso"; do
    check 1 '6 OK, 0 FAILED, 0 MISSING, 2 not in the manifest' verify --disc "$copy"
    has $'  day/extra.JPG: not in the manifest\n  notes.txt: not in the manifest\n'
    fail_unless test "$(grep -cE '(MANIFEST.xxh128|PROVENANCE.txt): not' <<<"$out")" = 0
  done
  # The byte in the middle of the image's data: its first block (from the image's own
  # directory), plus half its size.
  lba=$(xorriso -indev "$iso" -find /day/IMG_20240601_0002.JPG -exec report_lba -- 2>/dev/null |
    awk -F' *, *' '/^File data lba/ {print $2}')
  at=$((lba * 2048 + $(stat -c %s "$HOME/archive/day/IMG_20240601_0002.JPG") / 2))
  byte=$(od -An -tu1 -j "$at" -N 1 "$iso")
  printf "\\$(printf %03o $((byte ^ 1)))" | dd of="$iso" bs=1 seek="$at" conv=notrunc 2>/dev/null
  check 1 'day/IMG_20240601_0002.JPG: FAILED' verify --disc "$iso"
  has '5 OK, 1 FAILED'
fi
in_home "$work/home"

# On a terminal, the first ingestion offers to set up the archive.
if command -v script >/dev/null; then
  rm -rf "$HOME" && mkdir -p "$HOME"
  answers=$'y\n'"$work/archive2"$'\n'"$work/backup"$'\n'
  out=$(printf '%s' "$answers" | script -qec "'$cw' ingest --card card/DCIM --dry-run" /dev/null)
  fail_unless grep -q "PrimaryFolder  $work/archive2" <<<"$out"
fi

[[ $failed -eq 0 ]] && echo "All command-line checks passed."
exit $((failed > 0))
