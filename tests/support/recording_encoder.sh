#!/bin/sh
# Stands in for the encoder in tests. Appends its working folder and every argument, one a line,
# to $ENCODER_RECORD, with a line "--" after each run; reports $ENCODER_FRAMES frames on standard
# error the way the encoder does; then writes the output (the last argument) unless it is
# /dev/null, and ends as $ENCODER_END says: a number is the exit code, "crash" ends on a signal,
# "hang" waits to be killed.
record=${ENCODER_RECORD:-/dev/null}
pwd >> "$record"
for a in "$@"; do printf '%s\n' "$a" >> "$record"; done
echo "--" >> "$record"
n=1
frames=${ENCODER_FRAMES:-0}
while [ "$n" -le "$frames" ]; do
  printf 'frame=%5d fps=0.0 q=0.0 size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x    \r' "$n" >&2
  n=$((n + 1))
done
for last; do :; done
case "${ENCODER_END:-0}" in
  crash) kill -SEGV $$ ;;
  hang) exec sleep 60 ;; # a hung encoder: the test ends it
esac
if [ "${ENCODER_END:-0}" = 0 ] && [ -n "$last" ] && [ "$last" != /dev/null ]; then
  printf 'new video' > "$last"
fi
printf '\n' >&2
[ "${ENCODER_END:-0}" = 0 ] || echo "Error writing trailer of $last: File too large" >&2
exit "${ENCODER_END:-0}"
