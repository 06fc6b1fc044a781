#!/bin/bash
# Checks the awk peer, under mawk and under gawk, on small inputs whose conversion is known:
# how lines end, which lines are dropped, how groups are joined. Also checks that the
# generator's inputs convert to the files it predicts. Exit status 1 on any mismatch.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Each case: awks to run, group size, input bytes and expected output bytes (printf formats).
cases=(
  "mawk gawk|3|A\r\nB\r\nC\r\n|ABC\r\n"
  "mawk gawk|3|A\rB\rC|ABC\r\n"
  "mawk gawk|3|A\nB\r\nC\r\nD\r\n|A\nBCD\r\n"
  "mawk gawk|3|A\n\rB\r\nC\r\nD\r\n|A\n\rBCD\r\n"
  "mawk gawk|3|A\n\n\rB\rC\rD\r|A\n\n\rBCD\r\n"
  "mawk gawk|3|\n\r\nX\rB\rC|\n\r\nXBC\r\n"
  "mawk gawk|3|x\ny\n\rP\rQ\rR|x\ny\n\rPQR\r\n"
  "mawk gawk|3|A\r\r\nB\r\nC\r\nD\r\n|ABC\r\n"
  "mawk gawk|3|A\0\r\n\0\r\nB\r\nC\r\n|ABC\r\n"
  "mawk gawk|3|\n\0\rB\rC\r|\nBC\r\n"
  "mawk gawk|3|A\r\0\nB\rC\r|A\nBC\r\n"
  "mawk gawk|3|A\r\nB\r\nC\032D\r\nE\r\nF\r\n|ABC\r\n"
  "mawk gawk|3|A\r\nB\r\nC\r\n\032X\r\nY\r\nZ\r\n|ABC\r\n"
  "mawk gawk|3|P\rQ\rR\n\032S\r|PQR\n\r\n"
  "mawk gawk|3|P\rQ\rR\n|PQR\n\r\n"
  "mawk gawk|3|P\rQ\rR\n\r|PQR\n\r\r\n"
  "gawk|3|P\rQ\rR\n\r\n|PQR\n\r\n\r\n"
  "mawk gawk|3|P\r\nQ\r\nR\n\r\n\032S\r\nT\r\nU\r\n|PQR\n\r\n\r\n"
  "mawk gawk|3|\r\n\rA\r\r\nB\rC|ABC\r\n"
  "mawk gawk|3|{ hdr }\r\n\r\n   \r\n {x\r\n{\r\nq{\r\n|    {xq{\r\n"
  "mawk gawk|4|a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n|bcda\r\nfghe\r\n"
  "mawk gawk|3|1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n|123\r\n456\r\n"
  "mawk gawk|3||"
  "mawk gawk|4|\r\n\r\n{\r\n|"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r awks group input expected <<<"$entry"
  printf "$input" >"$work/in"
  printf "$expected" >"$work/expected"
  for awk in $awks; do
    LC_ALL=C "$awk" -v group="$group" -f "$here/trijam.awk" "$work/in" >"$work/out"
    if ! cmp -s "$work/out" "$work/expected"; then
      echo "FAIL $awk group $group input '$input': got '$(od -An -c "$work/out" | tr -s ' ')'"
      failures=$((failures + 1))
    fi
  done
done

g++ -std=c++20 -O2 -Wall -Wextra -o "$work/gen" "$here/gen_triangles.cpp" || exit 1
for layout in brief colour; do
  group=3
  [ "$layout" = colour ] && group=4
  "$work/gen" "$layout" 2000 7 "$work/in" "$work/expected"
  for awk in mawk gawk; do
    LC_ALL=C "$awk" -v group="$group" -f "$here/trijam.awk" "$work/in" >"$work/out"
    if ! cmp -s "$work/out" "$work/expected"; then
      echo "FAIL $awk on the generated $layout input"
      failures=$((failures + 1))
    fi
  done
done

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
echo "all peer checks passed"
