#!/bin/sh
# The whole tethermon-report process on a year of journal, in each format and
# with the plot: bench/report-year.sh BUILD-DIR
set -eu
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/journal_year" "$dir/Ping.log"
ls -l "$dir/Ping.log" | awk '{ print $5 " bytes" }'
for format in text csv json; do
  /usr/bin/time -f "$format: %e s elapsed, %U s user, %M KiB peak" \
    "$build/tethermon-report" --format "$format" "$dir/Ping.log" >/dev/null
done
/usr/bin/time -f "text and plot: %e s elapsed, %U s user, %M KiB peak" \
  "$build/tethermon-report" --plot "$dir/plot.svg" "$dir/Ping.log" >/dev/null
ls -l "$dir/plot.svg" | awk '{ print "plot: " $5 " bytes" }'
