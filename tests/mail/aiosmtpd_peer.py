"""A real SMTP server for the mail tests, and the check of what it received.

    aiosmtpd_peer.py serve FOLDER
        Serves SMTP on 127.0.0.1 on a free port, prints the port, and stores each
        message it accepts as FOLDER/N.eml (the data as received, dot-stuffing
        undone) and its envelope as FOLDER/N.envelope (sender, then recipients).
    aiosmtpd_peer.py check MESSAGE FILE...
        Parses MESSAGE with the email package and checks that its attachments,
        in order, carry the names and the exact bytes of FILE...: base64 parts
        decoded by the email package, uuencoded parts line by line by
        binascii.a2b_uu. Prints what differs and exits 1, else exits 0.
"""
import asyncio
import binascii
import email
import email.policy
import os
import socket
import sys

from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".envelope", "w") as f:
            f.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        # The message file appears whole, so a reader never sees half of it.
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 Message accepted"


def serve(folder):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    loop = asyncio.new_event_loop()
    store = Store(folder)
    # The host name is given, so that the server asks no resolver for one.
    loop.run_until_complete(loop.create_server(
        lambda: SMTP(store, hostname="localhost", data_size_limit=None), sock=listener))
    print(listener.getsockname()[1], flush=True)
    loop.run_forever()


def uudecode(payload):
    data = b""
    for line in payload.splitlines():
        if line.startswith(b"begin ") or line == b"end":
            continue
        data += binascii.a2b_uu(line)
    return data


def check(message_path, files):
    with open(message_path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    parts = list(message.iter_attachments())
    problems = []
    if len(parts) != len(files):
        problems.append(f"{len(parts)} attachments, expected {len(files)}")
    for part, path in zip(parts, files):
        name = os.path.basename(path)
        with open(path, "rb") as f:
            expected = f.read()
        if part.get_filename() != name:
            problems.append(f"name {part.get_filename()!r}, expected {name!r}")
        if part["Content-Transfer-Encoding"] == "x-uuencode":
            data = uudecode(part.get_payload(decode=False).encode("ascii"))
        else:
            data = part.get_payload(decode=True)
        if data != expected:
            problems.append(f"{name}: {len(data)} bytes differ from the file's {len(expected)}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2], sys.argv[3:]))
