# Sourced by the benchmarks that run the program: $build, the build folder
# named by the first argument; a temporary folder $work with config/
# (XDG_CONFIG_HOME) and runtime/ (XDG_RUNTIME_DIR); write_settings LINES, which
# writes tethermon.conf on loopback with LINES (whole lines, groups of their
# own included) after the window's two values. The processes listed in
# $started end with the benchmark, and $work goes.
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
mkdir -p "$work/config"
mkdir -m 700 "$work/runtime"
started=
trap 'kill $started 2>/dev/null; rm -rf "$work"' EXIT

write_settings() {
    printf '[TForm1]\nPingAddress_Text=127.0.0.1\nSMTPServer_Text=127.0.0.1\n%s' "${1:-}" > "$work/config/tethermon.conf"
}
