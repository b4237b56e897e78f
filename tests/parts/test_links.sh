#!/usr/bin/env bash
# What the programs and their optional parts are linked from, read off the built files.
#   test_links.sh part PART LOADER...
#     PART holds nothing that a program loading it also holds (no second failure sink, chooser or record: one copy of
#     the program's state), and every symbol of the program it calls is exported by each LOADER.
#   test_links.sh collector COLLECTOR FILE[:MEMBERS]...
#     The collector needs no window or plotting library and holds no code of FILE (an archive or object; MEMBERS, a
#     regular expression, narrows an archive to some of its members).
set -euo pipefail

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# fail_listing MESSAGE SYMBOLS: fails with the (mangled) symbols listed below the message, unless there are none.
fail_listing() { [ -z "$2" ] || { fail "$1:"; c++filt <<<"$2" | sed 's/^/  /' >&2; }; }

# What a file defines for good: global code, data and constants, and file-local data (the state an anonymous
# namespace keeps); not the inline and template copies every user may hold, nor the unwinder's DW.ref.* pointers.
strong() { nm --defined-only "$1" | awk '$2 ~ /^[TDBRdb]$/ && $3 !~ /^DW\.ref\./ { print $3 }' | sort -u; }

check_part() {
  local part=$1 own loader twice missing
  shift
  own=$(strong "$part" | grep 5orvik || true)
  [ -n "$own" ] || fail "$(basename "$part") has no symbol table to read (stripped?)"
  for loader in "$@"; do
    twice=$(comm -12 <(echo "$own") <(strong "$loader"))
    fail_listing "$(basename "$part") holds its own copy of what $(basename "$loader") holds" "$twice"
    missing=$(comm -23 <(nm -D -u "$part" | awk '$2 ~ /5orvik/ { print $2 }' | sort -u) \
      <(nm -D --defined-only "$loader" | awk '{ print $3 }' | sort -u))
    fail_listing "$(basename "$loader") does not export what $(basename "$part") calls" "$missing"
  done
}

check_collector() {
  local collector=$1 entry file members foreign carried
  shift
  foreign=$(ldd "$collector" | awk '{ print $1 }' \
    | grep -E '^lib(Qt6Widgets|Qt6Gui|Qt6PrintSupport|qcustomplot)' || true)
  [ -z "$foreign" ] || fail "$(basename "$collector") loads $(tr '\n' ' ' <<<"$foreign")"
  for entry in "$@"; do
    file=${entry%%:*}
    members=${entry#"$file"}
    members=${members#:}
    # nm -A names each symbol's file, and for an archive its member: "lib.a:member.o:address type symbol".
    carried=$(comm -12 <(nm -A --defined-only "$file" | grep -E "${members:+:(${members})[^:/]*:}" \
      | awk '$2 ~ /^[TDBR]$/ { print $3 }' | sort -u) <(strong "$collector"))
    fail_listing "$(basename "$collector") carries code of $(basename "$file") ${members}" "$carried"
  done
}

for file in "${@:2}"; do
  [ -f "${file%%:*}" ] || { echo "FAIL: ${file%%:*} is missing" >&2; exit 1; }
done
case ${1:-} in
  part) shift; check_part "$@" ;;
  collector) shift; check_collector "$@" ;;
  *) echo "usage: $0 part PART LOADER... | collector COLLECTOR FILE[:MEMBERS]..." >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ]
