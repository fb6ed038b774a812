#!/bin/sh
# Whole-process figures of tethermon-mail beside curl, both sending to postfix's
# smtp-sink on 127.0.0.1: an alert-sized message, and one with a 20 MiB
# attachment (curl uploads the same message pre-built as a file).
#   bench/mail-tool.sh [BUILD-DIR]      (default: build)
set -eu
build=${1:-build}
tool=$build/tethermon-mail
port=${SINK_PORT:-28025}
work=$(mktemp -d)

smtp-sink -u nobody 127.0.0.1:$port 100 &
sink=$!
trap 'kill $sink; rm -rf "$work"' EXIT
sleep 0.3

head -c 20971520 /dev/urandom > "$work/big.bin"
crlf() { sed 's/$/\r/'; }
{
    printf 'From: Bench<bench@example.test>\nTo: sink@example.test\nSubject: Report\nMime-Version: 1.0\n'
    printf 'Content-Type: multipart/mixed; boundary="b"\n\n\n--b\nContent-Type: text/plain; charset=us-ascii\n\n'
    printf -- '--b\nContent-Type: application/octet-stream; name="big.bin"\nContent-Transfer-Encoding: base64\n'
    printf 'Content-Disposition: attachment; filename="big.bin"\n\n'
    base64 -w 60 "$work/big.bin"
    printf -- '--b--\n'
} | crlf > "$work/big.eml"
printf 'From: Tethermon<bench@example.test>\nTo: sink@example.test\nSubject: Link lost\nMime-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n\n\n' |
    crlf > "$work/alert.eml"

mail="$tool --server 127.0.0.1 --port $port --helo bench --from bench@example.test --to sink@example.test"
curl="curl -sS --url smtp://127.0.0.1:$port --mail-from bench@example.test --mail-rcpt sink@example.test"

hyperfine -N --warmup 20 --runs 200 \
    -n "tethermon-mail alert" "$mail --from-name Tethermon --subject 'Link lost'" \
    -n "curl alert" "$curl --upload-file $work/alert.eml"
hyperfine -N --warmup 3 --runs 20 \
    -n "tethermon-mail 20 MiB attachment" "$mail --subject Report --attach $work/big.bin" \
    -n "curl 20 MiB message" "$curl --upload-file $work/big.eml"

encoded=$(stat -c %s "$work/big.eml")
peak=$(/usr/bin/time -f %M $mail --subject Report --attach "$work/big.bin" 2>&1 >/dev/null | tail -1)
echo "tethermon-mail peak memory: $peak KiB for an encoded message of $((encoded / 1024)) KiB"
peak=$(/usr/bin/time -f %M $curl --upload-file "$work/big.eml" 2>&1 >/dev/null | tail -1)
echo "curl peak memory: $peak KiB"
