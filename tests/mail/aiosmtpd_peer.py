"""A real SMTP server for the mail tests, and the check of what it received.

    aiosmtpd_peer.py serve FOLDER [--tls starttls|implicit CERT KEY]
                                  [--login USER PASSWORD] [--mechanisms NAME,...]
        Serves SMTP on 127.0.0.1 on a free port, prints the port, and stores each
        message it accepts as FOLDER/N.eml (the data as received, dot-stuffing
        undone) and its envelope as FOLDER/N.envelope (sender, then recipients).
        With --tls it offers STARTTLS, or speaks TLS from the first byte, with
        the certificate CERT and its key KEY. With --login it requires a login
        before MAIL (offering only the mechanisms named, PLAIN and LOGIN by
        default), writes each attempt to FOLDER/logins ("MECHANISM USER ok" or
        "... refused"), and adds to N.envelope the TLS version and the user.
    aiosmtpd_peer.py certificate FOLDER NAME SUBJECT-ALT-NAME
        Makes, with openssl, a CA (FOLDER/NAME-ca.pem) and a server certificate
        that it signed for SUBJECT-ALT-NAME (FOLDER/NAME.pem and NAME.key).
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
import logging
import os
import socket
import ssl
import subprocess
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        lines = [envelope.mail_from] + envelope.rcpt_tos
        if session.authenticated:
            secured = server.transport.get_extra_info("ssl_object")
            lines += [secured.version() if secured else "plain", session.auth_data.login.decode()]
        with open(base + ".envelope", "w") as f:
            f.write("\n".join(lines) + "\n")
        # The message file appears whole, so a reader never sees half of it.
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 Message accepted"


class Logins:
    def __init__(self, folder, user, password):
        self.path = os.path.join(folder, "logins")
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and (auth_data.login, auth_data.password) == (
            self.user, self.password)
        with open(self.path, "a") as f:
            f.write("%s %s %s\n" % (mechanism, auth_data.login.decode(errors="replace"), "ok" if ok else "refused"))
        return AuthResult(success=ok, handled=False, auth_data=auth_data)


def serve(folder, options):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    loop = asyncio.new_event_loop()
    store = Store(folder)
    # The host name is given, so that the server asks no resolver for one.
    settings = dict(hostname="localhost", data_size_limit=None)
    server_tls = None
    while options:
        option = options.pop(0)
        if option == "--tls":
            mode, certificate, key = options[:3]
            del options[:3]
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(certificate, key)
            if mode == "starttls":
                settings.update(tls_context=context, require_starttls=True)
            else:
                server_tls = context
                # The whole session is encrypted, which aiosmtpd only knows of
                # STARTTLS: its warnings about a login without TLS do not apply.
                settings.update(auth_require_tls=False)
                logging.getLogger("mail.log").setLevel(logging.ERROR)
                warnings.simplefilter("ignore", UserWarning)
        elif option == "--login":
            settings.update(auth_required=True, authenticator=Logins(folder, options[0], options[1]))
            del options[:2]
        elif option == "--mechanisms":
            offered = set(options.pop(0).split(","))
            settings.update(auth_exclude_mechanism=[m for m in ("PLAIN", "LOGIN") if m not in offered])
    loop.run_until_complete(loop.create_server(lambda: SMTP(store, **settings), sock=listener, ssl=server_tls))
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


def certificate(folder, name, alt_name):
    base = os.path.join(folder, name)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]

    def openssl(*arguments):
        subprocess.run(["openssl"] + list(arguments), check=True, capture_output=True)

    openssl("req", "-x509", *key, "-keyout", base + "-ca.key", "-out", base + "-ca.pem", "-days", "2",
            "-subj", "/CN=%s test CA" % name, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", *key, "-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=%s server" % name)
    with open(base + ".ext", "w") as f:
        f.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\n" % alt_name)
    openssl("x509", "-req", "-in", base + ".csr", "-CA", base + "-ca.pem", "-CAkey", base + "-ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", base + ".ext", "-out", base + ".pem")


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3:])
    elif sys.argv[1] == "certificate":
        certificate(*sys.argv[2:5])
    else:
        sys.exit(check(sys.argv[2], sys.argv[3:]))
