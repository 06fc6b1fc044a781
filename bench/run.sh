#!/bin/bash
# Times trijam against the commands a Linux user would run instead, on generated landscapes.
#
#   bench/run.sh [--rounds N] [--runs N] [--sizes LIST] [--quick] [--keep] [--readme]
#                [--trijam PROGRAM] [--trijam-baseline PROGRAM]
#
# Installs what it needs (apt), builds trijam in release without its tests, generates inputs
# of 10,000, 200,000 and 1,000,000 triangles in both layouts, laid out as Fractint writes them,
# each with CR LF line ends and with LF alone, and runs every command once on each under GNU
# time, for its peak memory and to check its output file: trijam's is the one the generator
# predicts (from either line end, with the same stream), the floor's (floor.cpp, the least
# work that writes trijam's files and stream) is trijam's with the same stream, every peer's
# holds the same bytes (paste's with LF for CR LF). Then it times in alternating rounds trijam
# with standard output to /dev/null, to a file and on an 80 x 25 terminal (a tmux pane, where
# the process's own elapsed time is recorded), on both inputs, and the floor both redirected
# ways and the peers of peers.sh on the CR LF input (hyperfine for all but the terminal). It
# prints the machine, the commands, the medians, the ratios of trijam to each peer, of every
# command to the floor and of the LF input to the CR LF one, the peak memory and whether the
# targets hold, as Markdown.
#
# --rounds N   rounds of alternation (default 3)
# --runs N     runs of each command per round (default 3); three times as many at 10,000
#              triangles or fewer, a third (at least one) at 1,000,000 or more
# --sizes LIST triangle counts, comma-separated (default 10000,200000,1000000)
# --quick      a smoke run: one round, one run, 10,000 and 200,000 triangles
# --keep       leave the working directory (inputs, outputs, raw timings) behind
# --readme     also put the report into bench/README.md, in place of the previous one
# --trijam PROGRAM           time that program instead of building one
# --trijam-baseline PROGRAM  also time that program, the same three ways, for a comparison
#                            of two builds in one run
set -euo pipefail

rounds=3
runs=3
sizes=10000,200000,1000000
keep=0
readme=0
trijam=
baseline=
usage() {
  sed -n '4,5p' "$0" | sed 's/^# *//' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --quick) rounds=1; runs=1; sizes=10000,200000; shift ;;
    --keep) keep=1; shift ;;
    --readme) readme=1; shift ;;
    --trijam) trijam=$(realpath "$2"); shift 2 ;;
    --trijam-baseline) baseline=$(realpath "$2"); shift 2 ;;
    *) usage ;;
  esac
done
IFS=, read -r -a sizes <<<"$sizes"

started="$(date '+%Y-%m-%d %H:%M %Z'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
bench=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench")
source "$bench/peers.sh"
say() { echo "== $*" >&2; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- tools -----------------------------------------------------------------------------------
missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need hyperfine hyperfine
[ -x /usr/bin/time ] || missing+=(time)
need mawk mawk
need gawk gawk
need tmux tmux
need g++ g++
need python3 python3
if [ -z "$trijam" ]; then
  need cmake cmake
  need ninja ninja-build
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# --- build -----------------------------------------------------------------------------------
built="the program given, $trijam"
if [ -z "$trijam" ]; then
  built="built from commit $(git -C "$repo" describe --always --dirty)"
  say "building trijam (release, without the tests)"
  (cd "$repo" && cmake --preset release -B build/bench -DTRIJAM_TESTS=OFF >/dev/null &&
    cmake --build build/bench --target trijam -j2 >/dev/null)
  trijam="$repo/build/bench/trijam"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/trijam-bench.XXXXXX")
sock="trijam-bench-$$"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  if [ "$keep" -eq 1 ]; then say "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/in" "$work/run" "$work/times" "$work/rss"
g++ -std=c++20 -O2 -Wall -Wextra -I "$repo/tests/support" -o "$work/bin/gen" "$bench/gen_triangles.cpp"
g++ -std=c++20 -O2 -Wall -Wextra -o "$work/bin/stopwatch" "$bench/stopwatch.cpp"
g++ -std=c++20 -O2 -Wall -Wextra -o "$work/bin/floor" "$bench/floor.cpp"
stopwatch="$work/bin/stopwatch"
floor="$work/bin/floor"
# The one-liners run in the locale a user has; C.UTF-8 stands for it on every machine.
unset LC_ALL
export LANG=C.UTF-8

# --- commands --------------------------------------------------------------------------------
# trijam's ways: null and file are redirected, tty runs on the terminal; lf-* are the same on
# the input with LF line ends, base-* the same for the baseline program (on the CR LF input
# alone: a program before LF ended lines reads such a file as one line). The floor runs the two
# redirected ways on the CR LF input. The peers come from peers.sh.
layouts=(brief colour)
ways=(null file tty lf-null lf-file lf-tty)
[ -n "$baseline" ] && ways+=(base-null base-file base-tty)
floors=(floor-null floor-file)
option() { [ "$1" = brief ] && echo -b || echo -c; }
program() { [ "${1#base-}" = "$1" ] && echo "$trijam" || echo "$baseline"; }
input_of() { [ "${1#lf-}" = "$1" ] && echo "$work/in/$2-$3.ray" || echo "$work/in/$2-$3-lf.ray"; }  # command layout size
redirected() { echo "${ways[@]/*tty/}" "${floors[@]}" $(peers_of "$1"); }  # layout
all_commands() { echo "${ways[@]}" "${floors[@]}" $(peers_of "$1"); }  # layout
dir() { echo "$work/run/$2-$3/$1"; }  # command layout size

# The shell command of a redirected command, run in its own directory. trijam takes IN and OUT
# there and shapes them into IN.RAY and OUT.TXT; it writes TEMP there too. The floor takes the
# names as they are, and writes its TEMP there as well. A runner given as
# the fourth argument is put right before each program (GNU time, for the peak memory).
shell_command() {  # command layout size [runner]
  local run=${4:-}
  printf "cd '%s' && " "$(dir "$@")"
  case "$1" in
    null | base-null | lf-null) echo "$run'$(program "$1")' IN OUT $(option "$2") > /dev/null" ;;
    file | base-file | lf-file) echo "$run'$(program "$1")' IN OUT $(option "$2") > stream" ;;
    floor-null) echo "$run'$floor' IN.RAY OUT.TXT $(option "$2") > /dev/null" ;;
    floor-file) echo "$run'$floor' IN.RAY OUT.TXT $(option "$2") > stream" ;;
    *) peer_command "$1" "$2" "$run" ;;
  esac
}

say "generating inputs"
for layout in "${layouts[@]}"; do
  for size in "${sizes[@]}"; do
    "$work/bin/gen" "$layout" "$size" 1 "$work/in/$layout-$size.ray" "$work/in/$layout-$size.expected"
    "$work/bin/gen" --lf "$layout" "$size" 1 "$work/in/$layout-$size-lf.ray"
    for command in $(all_commands "$layout"); do
      mkdir -p "$(dir "$command" "$layout" "$size")"
      ln "$(input_of "$command" "$layout" "$size")" "$(dir "$command" "$layout" "$size")/IN.RAY"
    done
  done
done

# --- the terminal ----------------------------------------------------------------------------
# A detached tmux server of our own with one 80 x 25 pane and no status line. Each job runs as
# the pane's command, which signals a channel when it is done.
tmux -L "$sock" -f /dev/null new-session -d -s bench -x 80 -y 25 "sleep 1"
tmux -L "$sock" set-option -g status off \; set-option -g remain-on-exit on >/dev/null
tmux -L "$sock" resize-window -t bench -x 80 -y 25 2>/dev/null || true
pane=$(tmux -L "$sock" display-message -p -t bench '#{pane_width}x#{pane_height}')
[ "$pane" = 80x25 ] || fail "the tmux pane is $pane, not 80x25"

pane_jobs=0
in_pane() {  # shell command to run in the pane; waits until it has ended
  pane_jobs=$((pane_jobs + 1))
  local channel="done-$pane_jobs"
  printf '%s\n' "$1" >"$work/pane-$pane_jobs.sh"
  tmux -L "$sock" respawn-pane -k -t bench \
    "sh '$work/pane-$pane_jobs.sh'; tmux -L '$sock' wait-for -S '$channel'"
  tmux -L "$sock" wait-for "$channel"
}

# tty_command command layout size count runner [null-runner]: that trijam run count times in
# the pane; with a null-runner, each run is followed by the same run with its standard output on
# /dev/null, timed by the null-runner, so that the terminal's time is compared with a redirected
# time taken by the same clock in the same place.
tty_command() {
  local run="'$(program "$1")' IN OUT $(option "$2")" body
  body="$5 $run"
  [ -n "${6:-}" ] && body="$body; $6 $run > /dev/null"
  echo "cd '$(dir "$1" "$2" "$3")' && for i in \$(seq $4); do $body; done"
}

# --- checks ----------------------------------------------------------------------------------
check_outputs() {  # layout size
  local layout=$1 size=$2 command out reference
  reference="$work/in/$layout-$size.expected"
  for command in "${ways[@]}" "${floors[@]}"; do
    out="$(dir "$command" "$layout" "$size")"
    cmp -s "$out/OUT.TXT" "$reference" ||
      fail "$command on $layout $size wrote an output that differs from the prediction"
    [ ! -e "$out/TEMP" ] || fail "$command on $layout $size left TEMP behind"
  done
  cmp -s "$(dir file "$layout" "$size")/stream" "$(dir lf-file "$layout" "$size")/stream" ||
    fail "trijam's stream on $layout $size differs between the LF and the CR LF input"
  cmp -s "$(dir file "$layout" "$size")/stream" "$(dir floor-file "$layout" "$size")/stream" ||
    fail "the floor's stream on $layout $size differs from trijam's"
  # Every peer against the file trijam wrote.
  reference="$(dir null "$layout" "$size")/OUT.TXT"
  for command in $(peers_of "$layout"); do
    out="$(dir "$command" "$layout" "$size")"
    if [ "$command" = cat ]; then
      cmp -s "$out/OUT.TXT" "$out/IN.RAY" || fail "cat did not copy $layout $size"
    else
      as_trijam_writes "$command" "$out/OUT.TXT" | cmp -s - "$reference" ||
        fail "$command on $layout $size wrote other triangles than trijam"
    fi
  done
}

say "checking the peers and the floor on small cases"
"$bench/test_peers.sh" "$trijam" >&2

# Each command once on each input under GNU time, which runs each program itself (no shell
# between), inside the redirections: its peak memory, the page cache filled, the outputs
# checked, and trijam's summary read off the terminal's screen.
for layout in "${layouts[@]}"; do
  for size in "${sizes[@]}"; do
    say "checking the outputs and the peak memory: $layout, $size triangles"
    for command in $(all_commands "$layout"); do
      rss="$work/rss/$layout-$size-$command"
      gnu_time="/usr/bin/time -a -f %M -o '$rss' "
      if [ "${command%tty}" = "$command" ]; then
        bash -c "$(shell_command "$command" "$layout" "$size" "$gnu_time")"
      else
        screen="$work/times/screen-$layout-$size-$command"
        in_pane "$(tty_command "$command" "$layout" "$size" 1 "$gnu_time")
tmux -L '$sock' capture-pane -p -t bench > '$screen'"
        if [ "$(sed -n 4p "$screen")" != "Done!" ] ||
          [ "$(sed -n 6p "$screen")" != "  $size  Triangles Processed." ]; then
          cat "$screen" >&2
          fail "trijam's screen on the terminal is not the summary"
        fi
      fi
    done
    check_outputs "$layout" "$size"
  done
done

# --- timing ----------------------------------------------------------------------------------
# Runs of each command per round for a size: small inputs are quick and noisy, large ones slow;
# their first run of a round is a warm-up, except on large ones, whose caches stay warm anyway.
runs_for() {
  if [ "$1" -le 10000 ]; then
    echo $((3 * runs))
  elif [ "$1" -ge 1000000 ]; then
    echo $(((runs + 2) / 3))
  else
    echo "$runs"
  fi
}
warmup_for() { if [ "$1" -ge 1000000 ]; then echo 0; else echo 1; fi; }

for round in $(seq "$rounds"); do
  for layout in "${layouts[@]}"; do
    for size in "${sizes[@]}"; do
      say "round $round of $rounds: $layout, $size triangles"
      count=$(runs_for "$size")
      args=()
      for command in $(redirected "$layout"); do
        args+=(-n "$command" "$(shell_command "$command" "$layout" "$size")")
      done
      # Left out: hyperfine's warning that a command took less than 5 ms.
      hyperfine --style none --warmup "$(warmup_for "$size")" --runs "$count" \
        --export-json "$work/times/round$round-$layout-$size.json" "${args[@]}" \
        2> >(grep -v -e 'less than 5 ms' -e '^ *$' >&2) >/dev/null
      for command in "${ways[@]}"; do
        [ "${command%tty}" = "$command" ] && continue
        in_pane "$(tty_command "$command" "$layout" "$size" "$count" \
          "'$stopwatch' '$work/times/$command-$layout-$size.log'" \
          "'$stopwatch' '$work/times/${command%tty}pane-null-$layout-$size.log'")"
      done
    done
  done
done
for layout in "${layouts[@]}"; do
  for size in "${sizes[@]}"; do check_outputs "$layout" "$size"; done
done

# --- report ----------------------------------------------------------------------------------
# What summarize.py needs besides the timings: the run's settings and machine, and each
# command as it was typed, with this run's paths taken out.
{
  echo "rounds	$rounds"
  echo "sizes	${sizes[*]}"
  for size in "${sizes[@]}"; do echo "runs	$size	$(runs_for "$size")"; done
  for layout in "${layouts[@]}"; do
    for size in "${sizes[@]}"; do
      echo "bytes	$layout	$size	$(stat -c %s "$work/in/$layout-$size.ray" \
        "$work/in/$layout-$size.expected" "$(dir file "$layout" "$size")/stream" \
        "$work/in/$layout-$size-lf.ray" | xargs)"
    done
  done
  echo "cores	$(nproc)"
  echo "cpu	$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  echo "memory	$(free -g | awk '/^Mem:/ {print $2}') GiB"
  echo "system	$(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r)"
  echo "filesystem	$(df --output=fstype "$work" | tail -1)"
  echo "started	$started"
  echo "finished	$(date '+%Y-%m-%d %H:%M %Z'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "tools	$(mawk -W version 2>&1 | head -1 | cut -d' ' -f1-2), $(gawk --version | head -1 | cut -d, -f1), $(grep --version | head -1), $(hyperfine --version), $(tmux -V)"
  echo "trijam	$built${baseline:+; the baseline, $baseline}"
  for layout in "${layouts[@]}"; do
    for command in $(all_commands "$layout"); do
      case "$command" in
        floor-null) typed="floor IN.RAY OUT.TXT $(option "$layout") > /dev/null" ;;
        floor-file) typed="floor IN.RAY OUT.TXT $(option "$layout") > stream" ;;
        *null) typed="trijam IN OUT $(option "$layout") > /dev/null" ;;
        *file) typed="trijam IN OUT $(option "$layout") > stream" ;;
        *tty) typed="trijam IN OUT $(option "$layout")" ;;
        *) typed=$(peer_command "$command" "$layout" | sed "s|'$bench/|'bench/|") ;;
      esac
      echo "command	$layout	$command	$typed"
    done
  done
} >"$work/run.tsv"
python3 "$bench/summarize.py" "$work" >"$work/report.md"
cat "$work/report.md"
if [ "$readme" -eq 1 ]; then
  python3 "$bench/summarize.py" --readme "$bench/README.md" "$work/report.md"
  say "bench/README.md now holds this report"
fi
