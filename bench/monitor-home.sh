# Sourced by the benchmarks that run the program: a temporary folder $work
# with config/ (XDG_CONFIG_HOME) and runtime/ (XDG_RUNTIME_DIR), and
# write_settings LINES, which writes tethermon.conf on loopback with LINES
# (whole lines, groups of their own included) after the window's two values.
work=$(mktemp -d)
mkdir -p "$work/config"
mkdir -m 700 "$work/runtime"

write_settings() {
    printf '[TForm1]\nPingAddress_Text=127.0.0.1\nSMTPServer_Text=127.0.0.1\n%s' "${1:-}" > "$work/config/tethermon.conf"
}
