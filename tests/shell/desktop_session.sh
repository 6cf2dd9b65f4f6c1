#!/bin/sh
# Runs inside xvfb-run and dbus-run-session: starts the desktop app with its self-check, waits for
# the result, photographs the screen, then closes the window and records how the process ended
# ("timeout" when it did not end by itself and had to be stopped).
# usage: desktop_session.sh BINARY OUTDIR [close|quit]
binary=$1
out=$2
how=${3:-close}
"$binary" &
pid=$!
i=0
while [ ! -f "$out/result.json" ] && [ $i -lt 240 ]; do
  sleep 0.25
  i=$((i + 1))
done
import -window root "$out/screen.png"
touch "$out/result.json.$how"
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 40 ]; do
  sleep 0.25
  i=$((i + 1))
done
if kill -0 "$pid" 2>/dev/null; then
  kill -TERM "$pid"
  wait "$pid"
  echo timeout > "$out/exit"
else
  wait "$pid"
  echo $? > "$out/exit"
fi
