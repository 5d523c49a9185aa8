#!/usr/bin/env bash
# Runs a command inside a private desktop session: Xvfb (with a compositor and a window
# manager), a D-Bus session bus with an unlocked gnome-keyring secret service, and a
# PulseAudio daemon with a "Speakers" null sink as default output and a "VirtualMic" source.
# Everything started here is ended here, by PID. Usage: scripts/test-env.sh CMD [ARGS...]
set -euo pipefail

if [ "${KELVANE_TEST_ENV_INNER:-}" != 1 ]; then
  work=$(mktemp -d /tmp/kelvane-env.XXXXXX)
  mkdir -p "$work/home" "$work/run"; chmod 700 "$work/run"
  pids=()
  cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    # The sound daemon detaches from us; its PID file is the way back to it.
    if [ -s "$work/run/pulse/pid" ]; then kill "$(cat "$work/run/pulse/pid")" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
  }
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # -displayfd picks a free display, so parallel runs never collide.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension MIT-SHM 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")"
  xcompmgr >/dev/null 2>&1 & pids+=($!)
  openbox >/dev/null 2>&1 & pids+=($!)

  export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state" XDG_CONFIG_HOME="$HOME/.config"
  # WebKit's shared-memory renderer (WEBKIT_DISABLE_DMABUF_RENDERER=1) paints updates of a
  # transparent view over its old pixels: translucent windows turn opaque and keep ghosts.
  export NO_AT_BRIDGE=1
  export KELVANE_TEST_ENV_INNER=1
  echo "[test-env] DISPLAY=$DISPLAY HOME=$HOME"
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

# Inside the session bus.
echo -n kelvane-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
pulseaudio -D -n --exit-idle-time=-1 --disallow-exit --resample-method=soxr-vhq \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=speakers rate=48000 sink_properties=device.description=Speakers" \
  --load="module-null-sink sink_name=micsink channels=1 rate=48000 sink_properties=device.description=MicFeed" \
  --load="module-remap-source master=micsink.monitor source_name=vmic source_properties=device.description=VirtualMic" \
  --load=module-always-sink 2>/dev/null
pactl set-default-sink speakers
pactl set-default-source vmic
status=0
"$@" || status=$?
exit $status
