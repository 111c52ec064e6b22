# Shared body of the desktop tool stand-ins in this folder (spectacle,
# ydotool, xdotool, kscreen-doctor, vesk-ei), sourced by each of them. Tests
# put this folder first on PATH. A stub:
#   - appends one line to $VESK_STUB_LOG: its name and its arguments, joined
#     by blanks (ydotool's line starts with "YDOTOOL_SOCKET=<socket> ");
#   - with VESK_STUB_HANG_<NAME> set, sleeps for good (a hung tool);
#   - prints VESK_STUB_PRINT_<NAME> through printf %b (a tool's output,
#     escapes such as \033 allowed);
#   - spectacle copies $VESK_STUB_PICTURE to the path after -o;
#   - exits with VESK_STUB_STATUS_<NAME> (default 0).
# <NAME> is the tool's name in capitals with "-" as "_" (KSCREEN_DOCTOR).

stub_name=$(basename "$0")
stub_key=$(printf '%s' "$stub_name" | tr 'a-z-' 'A-Z_')

stub_line="$stub_name $*"
[ "$stub_name" = ydotool ] && stub_line="YDOTOOL_SOCKET=$YDOTOOL_SOCKET $stub_line"
[ -n "$VESK_STUB_LOG" ] && printf '%s\n' "$stub_line" >> "$VESK_STUB_LOG"

eval "stub_hang=\${VESK_STUB_HANG_$stub_key:-}"
eval "stub_print=\${VESK_STUB_PRINT_$stub_key:-}"
eval "stub_status=\${VESK_STUB_STATUS_$stub_key:-0}"

[ -n "$stub_hang" ] && exec sleep 3600
[ -n "$stub_print" ] && printf '%b' "$stub_print"

if [ "$stub_name" = spectacle ] && [ -n "$VESK_STUB_PICTURE" ]; then
  while [ $# -gt 0 ]; do
    if [ "$1" = -o ] && [ $# -gt 1 ]; then
      cp "$VESK_STUB_PICTURE" "$2" || exit 1
    fi
    shift
  done
fi
exit "$stub_status"
