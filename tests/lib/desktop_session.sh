#!/bin/sh
# Runs inside xvfb-run and dbus-run-session: starts the desktop app with its self-check, waits for
# the result, photographs the screen and ends the app with SIGTERM.
# usage: desktop_session.sh BINARY OUTDIR
binary=$1
out=$2
"$binary" &
pid=$!
i=0
while [ ! -f "$out/result.json" ] && [ $i -lt 240 ]; do
  sleep 0.25
  i=$((i + 1))
done
import -window root "$out/screen.png"
kill -TERM "$pid"
wait "$pid"
echo $? > "$out/exit"
