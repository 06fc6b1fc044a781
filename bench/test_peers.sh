#!/bin/bash
# Checks the peers of the benchmark (peers.sh) and its floor (floor.cpp).
#
#   bench/test_peers.sh [TRIJAM]
#
# The peers on small inputs whose conversion is known: the
# one-liners on the cases where they agree with trijam (CR LF lines, dropped lines, grouping,
# the layouts), the full-rules awk program under mawk and gawk also on LF lines, the odd line
# ends, NUL and Ctrl-Z. Also checks that every peer converts the generator's inputs to the
# files it predicts (the full-rules program and paste its inputs with LF ends too), that the
# LF input is the CR LF one without its CRs, and that the generator is deterministic. Given a
# trijam program, also checks that the floor writes the same output file and standard output
# as trijam, and leaves no TEMP, on the generator's inputs of both layouts with both line ends
# and on small plain inputs, and fails where trijam fails. Exit status 1 on any mismatch.
set -u
trijam=${1:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Each case: the peers it holds for (full: trijam.awk under mawk and gawk; lines: those and the
# mawk and gawk one-liners; all: those and, in the brief layout, grep | paste), the layout,
# input bytes and the bytes trijam writes for them (printf formats).
cases=(
  "all|brief|A\r\nB\r\nC\r\n|ABC\r\n"
  "all|brief|A\r\nB\r\nC|ABC\r\n"
  "all|brief|{ c }\r\n\r\n\r\n\r\nx \r\ny \r\nz \r\n\r\nu \r\nv \r\nw \r\n|x y z \r\nu v w \r\n"
  "all|brief|{ hdr }\r\n\r\n   \r\n {x\r\n{\r\nq{\r\n|    {xq{\r\n"
  "all|brief||"
  "lines|brief|1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n|123\r\n456\r\n"
  "lines|colour|{ c }\r\n\r\n1 \r\nx \r\ny \r\nz \r\n\r\n2 \r\nu \r\nv \r\nw \r\n\r\n|x y z 1 \r\nu v w 2 \r\n"
  "lines|colour|a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\n|bcda\r\nfghe\r\n"
  "lines|colour|\r\n\r\n{\r\n|"
  "full|brief|A\nB\nC\n|ABC\r\n"
  "full|brief|A\nB\r\nC\r\nD\r\n|ABC\r\n"
  "full|colour|{ c }\n\n\n1 \nx \ny \nz \n\n2 \nu \nv \nw \n\n|x y z 1 \r\nu v w 2 \r\n"
  "full|brief|A\rB\rC|ABC\r\n"
  "full|brief|A\nB\rC\r\nD\n|ABC\r\n"
  "full|brief|A\n\rB\r\nC\r\nD\r\n|ABC\r\n"
  "full|brief|A\n\r\nB\n\rC\n\r|ABC\r\n"
  "full|brief|A\n\n\rB\rC\rD\r|ABC\r\n"
  "full|brief|\n\r\nX\rB\rC|XBC\r\n"
  "full|brief|x\ny\n\rP\rQ\rR|xyP\r\n"
  "full|brief|A\r\r\nB\r\nC\r\nD\r\n|ABC\r\n"
  "full|brief|A\0\r\n\0\r\nB\r\nC\r\n|ABC\r\n"
  "full|brief|\n\0\rB\rC\rD\r|BCD\r\n"
  "full|brief|A\r\0\nB\rC\r|ABC\r\n"
  "full|brief|A\r\nB\r\nC\032D\r\nE\r\nF\r\n|ABC\r\n"
  "full|brief|A\r\nB\r\nC\r\n\032X\r\nY\r\nZ\r\n|ABC\r\n"
  "full|brief|P\rQ\rR\n\032S\r|PQR\r\n"
  "full|brief|P\nQ\nR\032\nS\nT\nU\n|PQR\r\n"
  "full|brief|P\rQ\rR\n\r|PQR\r\n"
  "full|brief|\r\n\rA\r\r\nB\rC|ABC\r\n"
)

# Runs a peer in a fresh directory on the bytes of file $1 and says whether it wrote $2.
peer_agrees() {  # peer layout input expected
  rm -rf "$work/run" && mkdir "$work/run" && cp "$3" "$work/run/IN.RAY"
  (cd "$work/run" && bash -c "$(peer_command "$1" "$2")") &&
    as_trijam_writes "$1" "$work/run/OUT.TXT" | cmp -s - "$4"
}

for entry in "${cases[@]}"; do
  IFS='|' read -r set layout input expected <<<"$entry"
  printf "$input" >"$work/in"
  printf "$expected" >"$work/expected"
  case "$set" in
    full) peers=(mawk-full gawk-full) ;;
    lines) peers=(mawk gawk mawk-full gawk-full) ;;
    all) peers=(mawk gawk mawk-full gawk-full) && [ "$layout" = brief ] && peers+=(paste) ;;
    *) peers=("$set") ;;
  esac
  for peer in "${peers[@]}"; do
    if ! peer_agrees "$peer" "$layout" "$work/in" "$work/expected"; then
      echo "FAIL $peer $layout input '$input': got '$(od -An -c "$work/run/OUT.TXT" | tr -s ' ')'"
      failures=$((failures + 1))
    fi
  done
done

g++ -std=c++20 -O2 -Wall -Wextra -I "$here/../tests/support" -o "$work/gen" \
  "$here/gen_triangles.cpp" || exit 1
for layout in brief colour; do
  "$work/gen" "$layout" 2000 7 "$work/in" "$work/expected"
  for peer in $(peers_of "$layout"); do
    [ "$peer" = cat ] && continue
    if ! peer_agrees "$peer" "$layout" "$work/in" "$work/expected"; then
      echo "FAIL $peer on the generated $layout input"
      failures=$((failures + 1))
    fi
  done
  "$work/gen" --lf "$layout" 2000 7 "$work/in-lf" "$work/expected-lf"
  if ! tr -d '\r' <"$work/in" | cmp -s - "$work/in-lf" || ! cmp -s "$work/expected" "$work/expected-lf"; then
    echo "FAIL the generator's $layout input with LF ends is not the CR LF one without its CRs"
    failures=$((failures + 1))
  fi
  for peer in $(peers_of "$layout"); do
    case "$peer" in mawk-full | gawk-full | paste) ;; *) continue ;; esac
    if ! peer_agrees "$peer" "$layout" "$work/in-lf" "$work/expected"; then
      echo "FAIL $peer on the generated $layout input with LF ends"
      failures=$((failures + 1))
    fi
  done
done

# The floor against trijam, each in a fresh directory with the same IN.RAY: the same OUT.TXT and
# the same standard output (to a file), no TEMP left; where trijam fails (an incomplete last
# group), the floor fails too.
floor_agrees() {  # layout input
  local option=-b status
  [ "$1" = colour ] && option=-c
  rm -rf "$work/trijam" "$work/floor" && mkdir "$work/trijam" "$work/floor"
  cp "$2" "$work/trijam/IN.RAY" && cp "$2" "$work/floor/IN.RAY"
  (cd "$work/trijam" && "$trijam" IN OUT "$option" >stream)
  status=$?
  if [ "$status" -ne 0 ]; then
    ! (cd "$work/floor" && "$work/floor-program" IN.RAY OUT.TXT "$option" >stream 2>/dev/null)
    return
  fi
  (cd "$work/floor" && "$work/floor-program" IN.RAY OUT.TXT "$option" >stream) &&
    cmp -s "$work/trijam/OUT.TXT" "$work/floor/OUT.TXT" &&
    cmp -s "$work/trijam/stream" "$work/floor/stream" && [ ! -e "$work/floor/TEMP" ]
}
if [ -n "$trijam" ]; then
  g++ -std=c++20 -O2 -Wall -Wextra -o "$work/floor-program" "$here/floor.cpp" || exit 1
  for layout in brief colour; do
    for ends in "" --lf; do
      "$work/gen" $ends "$layout" 2000 7 "$work/in"
      if ! floor_agrees "$layout" "$work/in"; then
        echo "FAIL the floor on the generated $layout input ${ends:+with LF ends }differs from trijam"
        failures=$((failures + 1))
      fi
    done
  done
  # The plain cases above (CR LF lines, and the same with LF alone: among them a last line with
  # no line end, an empty input, an incomplete last group), and a colour one with no last LF.
  floor_cases=("colour|A\nB\nC\nD")
  for entry in "${cases[@]}"; do
    IFS='|' read -r set layout input _ <<<"$entry"
    [ "$set" = full ] && continue
    floor_cases+=("$layout|$input" "$layout|${input//\\r\\n/\\n}")
  done
  for entry in "${floor_cases[@]}"; do
    IFS='|' read -r layout input <<<"$entry"
    printf "$input" >"$work/in"
    if ! floor_agrees "$layout" "$work/in"; then
      echo "FAIL the floor on $layout input '$input' differs from trijam"
      failures=$((failures + 1))
    fi
  done
else
  echo "the floor is not checked: no trijam program given"
fi

# The same seed gives the same file; another seed another file.
"$work/gen" colour 500 3 "$work/a"
"$work/gen" colour 500 3 "$work/b"
"$work/gen" colour 500 4 "$work/c"
cmp -s "$work/a" "$work/b" || { echo "FAIL generator not deterministic"; failures=$((failures + 1)); }
cmp -s "$work/a" "$work/c" && { echo "FAIL generator ignores its seed"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
if [ -n "$trijam" ]; then echo "all peer and floor checks passed"; else echo "all peer checks passed"; fi
