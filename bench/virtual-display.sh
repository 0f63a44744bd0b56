# Sourced by the window benchmarks: start_virtual_display SCRATCH starts Xvfb
# on a display number of our own, the first free one of :140 to :179 whose
# server starts, and sets `display` (":N") and `xvfb` (its process id).
# The server itself says when it is ready (-displayfd), so a server that lost
# a race for the number is never mistaken for ours. stop_virtual_display ends
# it again.
start_virtual_display() {
  local scratch=$1 n
  display=
  xvfb=
  for n in $(seq 140 179); do
    [ -e /tmp/.X$n-lock ] && continue
    : >"$scratch/ready"
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset -displayfd 3 3>"$scratch/ready" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
      if [ -s "$scratch/ready" ]; then display=:$n; return 0; fi
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.05
    done
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=
  done
  return 1
}

stop_virtual_display() {
  if [ -n "${xvfb:-}" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=
  fi
}
