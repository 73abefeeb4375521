# Shared by the build scripts; sourced, never run.

# timed_step WHO LOG TAIL NAME COMMAND...: runs COMMAND with its output
# appended to LOG, then says on standard error how long it took, as
# "WHO: NAME: N s"; on failure it shows the last TAIL lines of LOG and ends
# the script with COMMAND's status.
timed_step() {
  local who=$1 log=$2 tail_lines=$3 name=$4 start=$SECONDS
  shift 4
  echo "== $name" >>"$log"
  if "$@" >>"$log" 2>&1; then
    echo "$who: $name: $((SECONDS - start)) s" >&2
  else
    local status=$?
    echo "$who: $name FAILED (exit status $status); the end of $log:" >&2
    tail -n "$tail_lines" "$log" >&2
    exit "$status"
  fi
}
