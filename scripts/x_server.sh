# Sourced by the scripts that need an X server with GLX (the x11 tests, the screenshots): when no
# display is set, starts Xvfb (1920 x 1080) on a free display, exports DISPLAY, and stops it (by
# its process id) when the sourcing script ends. Also picks Mesa's software OpenGL, so the OpenGL
# check passes under Xvfb.
xvfb_pid=
if [[ -z ${DISPLAY:-} ]]; then
  for n in $(seq 90 140); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 +extension GLX -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [[ -e /tmp/.X11-unix/X$n ]]; then
      export DISPLAY=":$n"
      break
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  trap '[[ -n $xvfb_pid ]] && { kill "$xvfb_pid"; wait "$xvfb_pid"; } 2>/dev/null; true' EXIT
fi
export LIBGL_ALWAYS_SOFTWARE=1
