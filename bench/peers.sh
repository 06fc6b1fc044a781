# shellcheck shell=bash
# The commands that trijam is timed against, as a Linux user would type them in a directory
# that holds IN.RAY, writing OUT.TXT. Sourced by run.sh and test_peers.sh, so that the commands
# checked on small cases are the ones timed.
#
#   mawk, gawk            the one-liner: drop empty lines and lines that begin with "{", join
#                         three lines (brief) or lines 2, 3, 4 and then 1 (colour); records
#                         split at CR LF and written with CR LF, as the files have them
#   paste                 tr -d '\r' | grep -v | paste -d '' - - -, brief layout only: paste
#                         cannot move a group's first line to its end; writes LF line ends
#   cat                   copies the input: the cost of moving its bytes once
#   mawk-full, gawk-full  trijam.awk, trijam's full line rules, under each awk
#
# Where the one-liners and trijam part ways: they take a lone CR or a lone LF (so also CR CR LF
# and LF CR LF) as part of a line where trijam ends a line, keep NUL bytes and read on past a
# Ctrl-Z; paste joins the lines around a lone CR, which it deletes with the others, and writes
# an incomplete last group.

peers_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The peers of a layout.
peers_of() {
  if [ "$1" = brief ]; then echo mawk gawk paste cat mawk-full gawk-full; else echo mawk gawk cat mawk-full gawk-full; fi
}

# The awk program of the one-liner, for a layout.
one_liner() {
  if [ "$1" = brief ]; then
    echo '/^$|^\{/{next} {s=s $0} ++n%3==0{print s; s=""}'
  else
    echo '/^$|^\{/{next} ++n%4==1{c=$0; next} {s=s $0} n%4==0{print s c; s=""}'
  fi
}

# The shell command of a peer for a layout. A runner given as the third argument (GNU time,
# for the peak memory) is put right before every program of the command.
peer_command() {  # peer layout [runner]
  local run=${3:-} group=3
  [ "$2" = colour ] && group=4
  case "$1" in
    mawk | gawk) echo "$run$1 -v RS='\r\n' -v ORS='\r\n' '$(one_liner "$2")' IN.RAY > OUT.TXT" ;;
    paste) echo "${run}tr -d '\r' < IN.RAY | ${run}grep -v -e '^\$' -e '^{' | ${run}paste -d '' - - - > OUT.TXT" ;;
    cat) echo "${run}cat IN.RAY > OUT.TXT" ;;
    mawk-full | gawk-full)
      echo "LC_ALL=C $run${1%-full} -v group=$group -f '$peers_dir/trijam.awk' IN.RAY > OUT.TXT" ;;
    *) echo "unknown peer $1" >&2; return 1 ;;
  esac
}

# Writes a peer's output file as trijam would have written the same lines: paste's LF line ends
# become CR LF; every other peer's file is taken byte for byte.
as_trijam_writes() {  # peer file
  if [ "$1" = paste ]; then sed 's/$/\r/' "$2"; else cat "$2"; fi
}
