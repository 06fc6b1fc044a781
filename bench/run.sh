#!/bin/bash
# Times trijam against the tools a Linux user would reach for, on generated landscapes.
#
#   bench/run.sh [--rounds N] [--runs N] [--keep] [--trijam PROGRAM]
#
# Installs what it needs (apt), builds trijam in release, generates inputs of 10,000, 200,000
# and 1,000,000 triangles in both layouts, and checks that every command writes the same output
# file. Then, on 200,000 triangles in each layout, it times in alternating rounds: trijam with
# standard output to /dev/null, to a file, and on an 80 x 25 terminal (a tmux pane, where the
# process's own elapsed time is recorded), the awk conversion under mawk and gawk, and cat as
# the floor. It prints the medians, the ratios of trijam to each peer, and the peak resident
# memory of every command at 10,000 and 1,000,000 triangles, as Markdown tables.
#
# --rounds N  rounds of alternation (default 3); --runs N  runs of each command per round
# (default 3); --keep  leave the working directory (inputs, outputs, raw timings) behind;
# --trijam PROGRAM  time that program instead of building one.
set -euo pipefail

rounds=3
runs=3
keep=0
trijam=
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --trijam) trijam=$(realpath "$2"); shift 2 ;;
    *) echo "usage: bench/run.sh [--rounds N] [--runs N] [--keep] [--trijam PROGRAM]" >&2; exit 2 ;;
  esac
done

bench=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench")
say() { echo "== $*" >&2; }

# --- tools -----------------------------------------------------------------------------------
missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need hyperfine hyperfine
[ -x /usr/bin/time ] || missing+=(time)
need mawk mawk
need gawk gawk
need tmux tmux
need g++ g++
need cmake cmake
need ninja ninja-build
need python3 python3
# The release preset also configures the test suite, which needs GoogleTest.
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# --- build -----------------------------------------------------------------------------------
if [ -z "$trijam" ]; then
  say "building trijam (release)"
  (cd "$repo" && cmake --preset release >/dev/null && cmake --build build/release --target trijam -j2 >/dev/null)
  trijam="$repo/build/release/trijam"
fi
awkfile="$bench/trijam.awk"

work=$(mktemp -d "${TMPDIR:-/tmp}/trijam-bench.XXXXXX")
sock="trijam-bench-$$"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  if [ "$keep" -eq 1 ]; then say "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/in" "$work/run" "$work/times" "$work/rss"
g++ -std=c++20 -O2 -Wall -Wextra -o "$work/bin/gen" "$bench/gen_triangles.cpp"
g++ -std=c++20 -O2 -Wall -Wextra -o "$work/bin/stopwatch" "$bench/stopwatch.cpp"
stopwatch="$work/bin/stopwatch"

# --- inputs ----------------------------------------------------------------------------------
layouts=(brief colour)
sizes=(10000 200000 1000000)
option() { [ "$1" = brief ] && echo -b || echo -c; }
group() { [ "$1" = brief ] && echo 3 || echo 4; }
commands=(null file tty mawk gawk cat)

say "generating inputs"
for layout in "${layouts[@]}"; do
  for size in "${sizes[@]}"; do
    "$work/bin/gen" "$layout" "$size" 1 "$work/in/$layout-$size.ray" "$work/in/$layout-$size.expected"
    for command in "${commands[@]}"; do
      dir="$work/run/$layout-$size/$command"
      mkdir -p "$dir"
      ln "$work/in/$layout-$size.ray" "$dir/IN.RAY"
    done
  done
done

# The shell command of each peer, run in its own directory. trijam takes IN and OUT there and
# shapes them into IN.RAY and OUT.TXT; it writes TEMP there too. A runner given as the fourth
# argument is put right before the program (GNU time, for the peak memory).
shell_command() {  # command layout size [runner]
  local dir="$work/run/$2-$3/$1" opt group run=${4:-}
  opt=$(option "$2")
  group=$(group "$2")
  case "$1" in
    null) echo "cd '$dir' && $run'$trijam' IN OUT $opt > /dev/null" ;;
    file) echo "cd '$dir' && $run'$trijam' IN OUT $opt > stream" ;;
    mawk | gawk) echo "cd '$dir' && LC_ALL=C $run$1 -v group=$group -f '$awkfile' IN.RAY > OUT.TXT" ;;
    cat) echo "cd '$dir' && ${run}cat IN.RAY > OUT.TXT" ;;
  esac
}

# --- the terminal ----------------------------------------------------------------------------
# A detached tmux server of our own with one 80 x 25 pane and no status line. Each job runs as
# the pane's command, which signals a channel when it is done.
export LANG=C.UTF-8
tmux -L "$sock" -f /dev/null new-session -d -s bench -x 80 -y 25 "sleep 1"
tmux -L "$sock" set-option -g status off \; set-option -g remain-on-exit on >/dev/null
tmux -L "$sock" resize-window -t bench -x 80 -y 25 2>/dev/null || true
size=$(tmux -L "$sock" display-message -p -t bench '#{pane_width}x#{pane_height}')
[ "$size" = 80x25 ] || { echo "the tmux pane is $size, not 80x25" >&2; exit 1; }

pane_jobs=0
in_pane() {  # shell command to run in the pane; waits until it has ended
  pane_jobs=$((pane_jobs + 1))
  local channel="done-$pane_jobs"
  printf '%s\n' "$1" >"$work/pane-$pane_jobs.sh"
  tmux -L "$sock" respawn-pane -k -t bench \
    "sh '$work/pane-$pane_jobs.sh'; tmux -L '$sock' wait-for -S '$channel'"
  tmux -L "$sock" wait-for "$channel"
}

tty_command() {  # layout size log count: trijam run count times in the pane, each timed
  local dir="$work/run/$1-$2/tty"
  echo "cd '$dir' && for i in \$(seq $4); do '$stopwatch' '$3' '$trijam' IN OUT $(option "$1"); done"
}

# --- checks ----------------------------------------------------------------------------------
check_outputs() {  # layout size: every command's output against the generator's prediction
  local layout=$1 size=$2 command dir
  for command in "${commands[@]}"; do
    [ "$command" = cat ] && continue
    dir="$work/run/$layout-$size/$command"
    if ! cmp -s "$dir/OUT.TXT" "$work/in/$layout-$size.expected"; then
      echo "FAIL: $command on $layout $size wrote an output that differs from the prediction" >&2
      exit 1
    fi
    if [ -e "$dir/TEMP" ]; then
      echo "FAIL: $command on $layout $size left TEMP behind" >&2
      exit 1
    fi
  done
  cmp -s "$work/run/$layout-$size/cat/OUT.TXT" "$work/in/$layout-$size.ray" ||
    { echo "FAIL: cat did not copy $layout $size" >&2; exit 1; }
}

say "checking the awk program on small cases"
"$bench/test_peers.sh" >&2

say "checking every command's output on 200,000 triangles"
for layout in "${layouts[@]}"; do
  for command in null file mawk gawk cat; do
    bash -c "$(shell_command "$command" "$layout" 200000)"
  done
  in_pane "$(tty_command "$layout" 200000 "$work/times/check-$layout.log" 1)
tmux -L '$sock' capture-pane -p -t bench > '$work/times/screen-$layout'"
  read -r _ _ status <"$work/times/check-$layout.log"
  [ "$status" = 0 ] || { echo "FAIL: trijam on the terminal ended with status $status" >&2; exit 1; }
  if [ "$(sed -n 4p "$work/times/screen-$layout")" != "Done!" ] ||
    [ "$(sed -n 6p "$work/times/screen-$layout")" != "  200000  Triangles Processed." ]; then
    echo "FAIL: trijam's screen on the terminal is not the summary:" >&2
    cat "$work/times/screen-$layout" >&2
    exit 1
  fi
  check_outputs "$layout" 200000
done

# --- timing ----------------------------------------------------------------------------------
for round in $(seq "$rounds"); do
  for layout in "${layouts[@]}"; do
    say "round $round of $rounds: $layout, 200,000 triangles"
    args=()
    for command in null file mawk gawk cat; do
      args+=(-n "$command" "$(shell_command "$command" "$layout" 200000)")
    done
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/times/round$round-$layout.json" \
      "${args[@]}" >/dev/null
    in_pane "$(tty_command "$layout" 200000 "$work/times/tty-$layout.log" "$runs")"
  done
done
for layout in "${layouts[@]}"; do check_outputs "$layout" 200000; done

# --- peak resident memory --------------------------------------------------------------------
for layout in "${layouts[@]}"; do
  for size in 10000 1000000; do
    say "peak memory: $layout, $size triangles"
    for command in null file mawk gawk cat; do
      # GNU time runs the program itself (no shell between), inside the redirections.
      bash -c "$(shell_command "$command" "$layout" "$size" \
        "/usr/bin/time -f %M -o '$work/rss/$layout-$size-$command' ")"
    done
    in_pane "cd '$work/run/$layout-$size/tty' && /usr/bin/time -f %M -o '$work/rss/$layout-$size-tty' '$trijam' IN OUT $(option "$layout")"
    check_outputs "$layout" "$size"
  done
done

python3 "$bench/summarize.py" "$work" "$rounds" "$runs"
