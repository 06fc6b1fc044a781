#!/usr/bin/env bash
# The converter on a shared host, under stress for a set time on a real file
# system (not a test with a fixed outcome: it reports what it found):
#
#   churn    several runs looping in one directory, each on its own input
#            and output, while another loop removes TEMP again and again;
#   plants   runs looping while a loop puts a symbolic link or a hard link
#            to a victim file, a FIFO or a directory at TEMP, and a run that
#            puts one of those (or a FIFO it reads) at its own output before
#            or while it runs;
#   signals  runs one after another on a terminal (a tmux pane of a server
#            of the script's own), reading a large file or a FIFO that the
#            pane feeds piece by piece, each sent one or more random signals
#            at random moments, stops and continues among them.
#
# It reports every run that ended 0 with an output or a stream that is not
# exactly its own conversion, every other status a run should not end with,
# every file changed that was not the run's to change, and every run after
# which the terminal's modes differ or its cursor stays hidden. It exits 1
# when it found any of these, 2 when it could not run.
#
# Usage: tests/stress/shared_host.sh [--seconds N] [--dir DIR] [--keep] TRIJAM
#   --seconds N  the whole time, shared by the three parts (default 90)
#   --dir DIR    where to make the working directories (default $TMPDIR or /tmp)
#   --keep       keep the working directories (they are removed otherwise,
#                unless something was found)
set -uo pipefail

seconds=90
base=${TMPDIR:-/tmp}
keep=
while [ $# -gt 1 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --dir) base=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) break ;;
  esac
done
if [ $# != 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 [--seconds N] [--dir DIR] [--keep] TRIJAM" >&2
  exit 2
fi
bin=$(realpath "$1")
for tool in awk cmp timeout realpath; do
  command -v "$tool" >/dev/null || { echo "stress: $tool is missing" >&2; exit 2; }
done
work=$(mktemp -d "$base/trijam-stress.XXXXXX") || exit 2
results=$work/results   # one line per run: PART VERDICT STATUS WHAT
: >"$results"
part_seconds=$(( seconds / 3 > 5 ? seconds / 3 : 5 ))
tmux_socket=trijam-stress-$$

cleanup() {
  if [ -n "${tmux_started:-}" ]; then tmux -L "$tmux_socket" kill-server 2>/dev/null; fi
}
trap cleanup EXIT

# make_sample DIR NAME FIRST COUNT: DIR/NAME.RAY, a brief triangle file of
# COUNT triangles numbered from FIRST (a header, three vertex lines and an
# empty line each), with what a run must leave of it: DIR/NAME.exp, the
# output, and DIR/NAME.stream, the stream of a run with redirected output.
make_sample() {
  awk -v first="$3" -v count="$4" -v raw="$1/$2.RAY" -v out="$1/$2.exp" \
      -v stream="$1/$2.stream" 'BEGIN {
    cr = "\r\n"
    printf "{ sample %d }%s", first, cr > raw
    printf "" > out
    for (t = first; t < first + count; t++) {
      joined = ""
      for (v = 1; v <= 3; v++) {
        line = sprintf(" %d.5 0.25 %d ", t, v)
        printf "%s%s", line, cr > raw
        kept[++n] = line
        joined = joined line
      }
      printf "%s", cr > raw
      printf "%s%s", joined, cr > out
    }
    printf "TRIJAM Format Conversion%s%sFiltering...%s", cr, cr, cr > stream
    for (i = 1; i <= n; i++) printf "%s%s", kept[i], cr > stream
    printf "Processing...%s", cr > stream
    for (i = 1; i <= n; i++) printf "%s%s", kept[i], cr > stream
    printf " %d  Triangles Processed.%s%24s%sDone!%s%s%s", count, cr, "", cr, cr, cr, cr > stream
  }'
}

# record PART VERDICT STATUS WHAT: one line of the results (short enough to
# be appended at once by every loop).
record() { printf '%s %s %s %s\n' "$1" "$2" "$3" "$4" >>"$results"; }

# keep_evidence PART FILE...: copies of what a failing run left, for a look
# (of the first twenty or so).
keep_evidence() {
  local part=$1
  shift
  local to
  [ "$(find "$work/evidence" -maxdepth 1 2>/dev/null | wc -l)" -lt 20 ] || return 0
  to=$work/evidence/$part.$BASHPID.$RANDOM
  mkdir -p "$to" && cp -P -- "$@" "$to"/ 2>/dev/null
}

# run_in DIR LOG WORD...: the converter in DIR, its stream in LOG, its
# standard error in LOG.err; prints the status (124 or 137: it hung).
run_in() {
  local dir=$1 log=$2
  shift 2
  (cd "$dir" && exec timeout -s KILL 60 "$bin" "$@" </dev/null >"$log" 2>"$log.err")
  echo $?
}

# judge_run PART DIR NAME OUT STATUS ALLOWED: a redirected run of NAME.RAY
# into OUT that ended with STATUS; ALLOWED lists the statuses other than 0
# that the part may bring about.
judge_run() {
  local part=$1 dir=$2 name=$3 out=$4 status=$5 allowed=$6 log=$2/$3.log
  if [ -s "$log.err" ]; then
    record "$part" fail "$status" "$name:wrote-to-standard-error"
    keep_evidence "$part" "$log" "$log.err"
  elif [ "$status" = 0 ]; then
    if cmp -s "$dir/$out" "$dir/$name.exp" && cmp -s "$log" "$dir/$name.stream"; then
      record "$part" ok 0 "$name"
    else
      record "$part" fail 0 "$name:ended-0-with-a-wrong-output-or-stream"
      keep_evidence "$part" "$dir/$out" "$log" "$dir/$name.exp"
    fi
  elif [[ " $allowed " == *" $status "* ]]; then
    record "$part" ok "$status" "$name"
  else
    record "$part" fail "$status" "$name:unexpected-status"
    keep_evidence "$part" "$log"
  fi
}

# loop_runs PART DIR NAME OUT ALLOWED END: runs NAME into OUT until SECONDS
# reaches END.
loop_runs() {
  local part=$1 dir=$2 name=$3 out=$4 allowed=$5 end=$6 status
  while [ "$SECONDS" -lt "$end" ]; do
    status=$(run_in "$dir" "$dir/$name.log" "$name" "$out" -b)
    judge_run "$part" "$dir" "$name" "$out" "$status" "$allowed"
  done
}

# Bystanders: files of the directory that no run may change; each has a copy
# outside it to compare with at the end.
make_bystanders() {
  local dir=$1 name
  mkdir -p "$dir.orig"
  for name in "${@:2}"; do
    printf 'not the converter'\''s: %s\r\n' "$name" >"$dir/$name"
    cp "$dir/$name" "$dir.orig/$name"
  done
}
check_bystanders() {
  local part=$1 dir=$2 name
  for name in "${@:3}"; do
    if ! cmp -s "$dir/$name" "$dir.orig/$name"; then
      record "$part" fail - "bystander-$name-changed"
    elif [ "$(stat -c %h "$dir/$name")" != 1 ]; then
      record "$part" fail - "bystander-$name-has-another-name"
    fi
  done
}

# --- churn ---------------------------------------------------------------------

churn() {
  local dir=$work/churn end=$(( SECONDS + part_seconds )) k
  mkdir -p "$dir"
  make_bystanders "$dir" notes.txt thesis.txt
  for k in 1 2 3 4 5 6 7 8; do make_sample "$dir" "IN$k" $(( k * 1000 )) $(( 10 + k * 25 )); done
  for k in 1 2 3 4 5 6 7 8; do
    loop_runs churn "$dir" "IN$k" "OUT$k.TXT" 70 "$end" &
  done
  while [ "$SECONDS" -lt "$end" ]; do rm -f "$dir/TEMP"; done
  wait
  check_bystanders churn "$dir" notes.txt thesis.txt
}

# --- plants --------------------------------------------------------------------

# plant KIND PATH TARGET: puts a thing of KIND at PATH, in place of whatever
# is there.
plant() {
  rm -rf "$2"
  case $1 in
    symlink) ln -s "$(basename "$3")" "$2" ;;
    hardlink) ln "$3" "$2" ;;
    fifo) mkfifo "$2" ;;
    directory) mkdir "$2" ;;
  esac
}

# The loop that plants at TEMP: each plant stays a random moment.
plant_at_temp() {
  local dir=$1 end=$2 kinds=(symlink hardlink fifo directory)
  while [ "$SECONDS" -lt "$end" ]; do
    plant "${kinds[RANDOM % 4]}" "$dir/TEMP" "$dir/victim.txt" 2>/dev/null
    sleep "0.00$(( RANDOM % 10 ))"
    rm -rf "$dir/TEMP"
  done
}

# A run whose output name gets a plant before it starts or while it runs (a
# FIFO only before it starts, read by a reader of the script's). A link at
# the output is followed, as the output is the user's name: the file it
# leads to, decoy.txt, may end as the run's output and as nothing else. What
# a run that ended 0 wrote is checked where it went: the file at the output
# name, the decoy, or what the reader read.
plant_at_output() {
  local dir=$1 end=$2 name=IN9 out=PLANTED.TXT kinds=(none directory symlink hardlink fifo)
  local kind moment status run reader where
  make_sample "$dir" "$name" 9000 40
  printf 'a decoy\r\n' >"$dir/decoy.orig"
  while [ "$SECONDS" -lt "$end" ]; do
    kind=${kinds[RANDOM % 5]}
    moment=$(( RANDOM % 2 ))
    [ "$kind" = fifo ] && moment=0
    rm -rf "${dir:?}/$out" "$dir/decoy.txt" "$dir/drained"
    cp "$dir/decoy.orig" "$dir/decoy.txt"
    : >"$dir/drained"
    reader=
    if [ "$moment" = 0 ] && [ "$kind" != none ]; then plant "$kind" "$dir/$out" "$dir/decoy.txt"; fi
    if [ "$kind" = fifo ]; then
      cat "$dir/$out" >"$dir/drained" &
      reader=$!
    fi
    run_in "$dir" "$dir/$name.log" "$name" "$out" -b >"$dir/status" &
    run=$!
    if [ "$moment" = 1 ] && [ "$kind" != none ]; then
      sleep "0.00$(( RANDOM % 10 ))"
      plant "$kind" "$dir/$out" "$dir/decoy.txt" 2>/dev/null
    fi
    wait "$run"
    status=$(cat "$dir/status")
    if [ -n "$reader" ]; then
      # A run that ended 0 wrote its output into the FIFO and closed it: the
      # reader drains what the pipe holds and meets its end. A run that never
      # opened it leaves the reader waiting for a writer.
      if [ "$status" = 0 ]; then
        for _ in $(seq 500); do kill -0 "$reader" 2>/dev/null || break; sleep 0.01; done
      fi
      kill -KILL "$reader" 2>/dev/null
      wait "$reader" 2>/dev/null
    fi
    # The decoy holds its own bytes or the run's output, nothing else.
    if ! cmp -s "$dir/decoy.txt" "$dir/decoy.orig" && ! cmp -s "$dir/decoy.txt" "$dir/$name.exp"; then
      record plants fail "$status" "$name:decoy-changed-into-something-else($kind,$moment)"
      keep_evidence plants "$dir/decoy.txt" "$dir/$name.log"
      continue
    fi
    if [ -s "$dir/$name.log.err" ]; then
      record plants fail "$status" "$name:wrote-to-standard-error"
      continue
    fi
    case $status in
      0)
        where=
        if [ -f "$dir/$out" ] && [ ! -L "$dir/$out" ] && cmp -s "$dir/$out" "$dir/$name.exp"; then
          where="file"
        elif cmp -s "$dir/decoy.txt" "$dir/$name.exp"; then
          where=decoy
        elif cmp -s "$dir/drained" "$dir/$name.exp"; then
          where=reader
        elif [ "$moment" = 1 ]; then
          where=replaced  # the run's file went from its name while it ran
        fi
        if [ -n "$where" ] && cmp -s "$dir/$name.log" "$dir/$name.stream"; then
          record plants ok 0 "$name($kind,$moment,$where)"
        else
          record plants fail 0 "$name:ended-0-with-a-wrong-output-or-stream($kind,$moment)"
          keep_evidence plants "$dir/$name.log" "$dir/decoy.txt" "$dir/drained"
        fi
        ;;
      70 | 75) record plants ok "$status" "$name($kind,$moment)" ;;  # TEMP held or planted
      *) record plants fail "$status" "$name:unexpected-status($kind,$moment)" ;;
    esac
  done
  rm -rf "${dir:?}/$out" "$dir/decoy.txt"
}

plants() {
  local dir=$work/plants end=$(( SECONDS + part_seconds )) k
  mkdir -p "$dir"
  make_bystanders "$dir" victim.txt notes.txt
  for k in 1 2 3 4; do make_sample "$dir" "IN$k" $(( k * 1000 )) $(( 10 + k * 25 )); done
  for k in 1 2 3 4; do
    loop_runs plants "$dir" "IN$k" "OUT$k.TXT" "70 75" "$end" &
  done
  plant_at_output "$dir" "$end" &
  plant_at_temp "$dir" "$end"
  wait
  rm -rf "$dir/TEMP"
  check_bystanders plants "$dir" victim.txt notes.txt
}

# --- signals -------------------------------------------------------------------

# Signals that end a run (with 128 + N), that leave it running, and the stop
# that the script always follows with a continue.
ending_signals=(INT TERM HUP QUIT USR1 USR2 ALRM VTALRM PROF XCPU PIPE)
harmless_signals=(WINCH CONT URG CHLD)

signals() {
  local dir=$work/signals end=$(( SECONDS + part_seconds ))
  mkdir -p "$dir"
  if ! command -v tmux >/dev/null; then
    record signals fail - "tmux-is-missing:no-terminal-to-run-on"
    return
  fi
  make_sample "$dir" BIG 1 100000
  split -n 20 "$dir/BIG.RAY" "$dir/piece."
  # The pane's loop: one run after another on the pane's terminal, of the
  # file and of the FIFO in turn, each followed by a look at the terminal:
  # its modes (stty) and its cursor (tmux's cursor flag, once tmux has taken
  # in all the run wrote).
  cat >"$dir/pane.sh" <<'EOF'
cd "$1" || exit 1
bin=$2
stty -g >modes.before
turn=0
while [ ! -e stop ]; do
  rm -rf OUT.TXT FED.RAY
  turn=$(( 1 - turn ))
  input=big
  feeder=
  if [ "$turn" = 1 ]; then
    input=fed
    mkfifo FED.RAY
    (for piece in piece.*; do cat "$piece" || exit; sleep 0.01; done >FED.RAY) 2>/dev/null &
    feeder=$!
  fi
  sh -c 'echo $$ >pid.new && mv pid.new pid && exec "$0" "$@"' "$bin" "$input" out -b </dev/null
  status=$?
  # A feeder whose run ended before it read everything goes too.
  [ -z "$feeder" ] || kill "$feeder" 2>/dev/null
  wait
  pid=$(cat pid)
  rm -f pid
  modes=same
  [ "$(stty -g)" = "$(cat modes.before)" ] || modes=changed
  cursor=hidden
  for i in 1 2 3 4 5 6 7 8 9 10; do
    if [ "$(tmux display-message -p '#{cursor_flag}')" = 1 ]; then cursor=shown; break; fi
    sleep 0.1
  done
  output=other
  if cmp -s OUT.TXT BIG.exp && [ ! -e TEMP ]; then output=whole; fi
  echo "$pid $status $modes $cursor $output" >>runs
done
touch done
EOF
  : >"$dir/sent"
  tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 \
    "sh '$dir/pane.sh' '$dir' '$bin'" && tmux_started=1
  local pid last='' sig count
  while [ "$SECONDS" -lt "$end" ]; do
    pid=$(cat "$dir/pid" 2>/dev/null) || pid=
    if [ -z "$pid" ] || [ "$pid" = "$last" ]; then sleep 0.01; continue; fi
    last=$pid
    # One to three signals at random moments of this run.
    for (( count = 1 + RANDOM % 3; count > 0; count-- )); do
      sleep "0.$(( RANDOM % 3 ))$(( RANDOM % 10 ))"
      [ "$(cat "$dir/pid" 2>/dev/null)" = "$pid" ] || break
      case $(( RANDOM % 4 )) in
        0) sig=${harmless_signals[RANDOM % ${#harmless_signals[@]}]} ;;
        1) sig=TSTP ;;
        *) sig=${ending_signals[RANDOM % ${#ending_signals[@]}]} ;;
      esac
      echo "$pid $sig" >>"$dir/sent"
      kill -s "$sig" "$pid" 2>/dev/null
      if [ "$sig" = TSTP ]; then
        sleep "0.0$(( RANDOM % 5 ))"
        kill -s CONT "$pid" 2>/dev/null
      fi
    done
  done
  touch "$dir/stop"
  local waited=0
  while [ ! -e "$dir/done" ] && [ "$waited" -lt 600 ]; do sleep 0.1; waited=$(( waited + 1 )); done
  [ -e "$dir/done" ] || record signals fail - "the-pane's-last-run-did-not-end"
  tmux -L "$tmux_socket" kill-server 2>/dev/null
  tmux_started=
  # Each run: its status, against the signals it was sent.
  local status modes cursor output allowed verdict
  while read -r pid status modes cursor output; do
    allowed=0
    while read -r _ sig; do
      case " ${ending_signals[*]} " in *" $sig "*) allowed="$allowed $(( 128 + $(kill -l "$sig") ))" ;; esac
    done < <(grep "^$pid " "$dir/sent")
    verdict=ok
    if [[ " $allowed " != *" $status "* ]]; then verdict="unexpected-status"
    elif [ "$status" = 0 ] && [ "$output" != whole ]; then verdict="ended-0-with-a-wrong-output"
    elif [ "$modes" != same ]; then verdict="terminal-modes-changed"
    elif [ "$cursor" != shown ]; then verdict="cursor-left-hidden"
    fi
    if [ "$verdict" = ok ]; then record signals ok "$status" BIG
    else record signals fail "$status" "BIG:$verdict(signals:$(grep "^$pid " "$dir/sent" | cut -d' ' -f2 | tr '\n' ,))"
    fi
  done <"$dir/runs"
}

# --- the report ----------------------------------------------------------------

echo "trijam stress: $bin, $seconds s in $work"
churn
plants
signals
found=0
for part in churn plants signals; do
  runs=$(awk -v part="$part" '$1 == part && $3 != "-"' "$results" | wc -l)
  failed=$(grep -c "^$part fail " "$results")
  statuses=$(awk -v part="$part" '$1 == part && $3 != "-" { n[$3]++ }
    END { for (s in n) printf " %s:%d", s, n[s] }' "$results")
  printf '%-8s %6d runs, %d found; statuses%s\n' "$part" "$runs" "$failed" "$statuses"
  # What was found, by status and kind, whichever input it was.
  grep "^$part fail " "$results" | cut -d' ' -f3- | sed 's/ [A-Z0-9]*:/ /; s/(.*)$//' |
    sort | uniq -c | sort -rn | sed 's/^/           /'
  found=$(( found + failed ))
done
if [ "$found" = 0 ] && [ -z "$keep" ]; then
  rm -rf "$work"
else
  echo "kept: $work"
fi
[ "$found" = 0 ]
