#!/usr/bin/env python3
"""A local SMTP server for the e-mail tests (aiosmtpd).

Usage: smtp_test_server.py --cert CERT --key KEY [--no-starttls]
                           [--user NAME --password SECRET]

Listens on a free loopback port and prints one JSON object per line on
standard output: {"event": "listening", "port": N} first, then
{"event": "auth", "mechanism": ..., "ok": bool} for every AUTH command and
{"event": "message", ...} for every message received, with its envelope,
decoded subject and the content types and texts of its parts. Runs until
standard input closes.
"""
import argparse
import asyncio
import email
import email.header
import email.policy
import json
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult


def emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def raw_header(content, name):
    """The header's first line as sent, before any decoding."""
    for line in content.split(b"\r\n"):
        if not line:
            break
        if line.lower().startswith(name.lower() + b":"):
            return line[len(name) + 1:].strip().decode("ascii", "replace")
    return ""


class Handler:
    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        parts = []
        for part in message.walk():
            if part.is_multipart():
                continue
            parts.append({"type": part.get_content_type(), "text": part.get_content()})
        emit({
            "event": "message",
            "from": envelope.mail_from,
            "rcpt": envelope.rcpt_tos,
            "subject": str(message["subject"]),
            "raw_subject": raw_header(envelope.content, b"Subject"),
            "to": str(message["to"]),
            "headers": list(message.keys()),
            "parts": parts,
            "authenticated": bool(session.authenticated),
        })
        return "250 OK"


class Authenticator:
    def __init__(self, user, password):
        self.user = user
        self.password = password

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == self.user and auth_data.password.decode() == self.password)
        emit({"event": "auth", "mechanism": mechanism, "ok": ok})
        return AuthResult(success=ok, handled=False)


class RecordingSMTP(SMTP):
    async def smtp_AUTH(self, arg):
        # Every AUTH command the client sends, whether or not it is offered.
        emit({"event": "auth-command", "tls": self._tls_protocol is not None})
        return await super().smtp_AUTH(arg)


class RecordingController(Controller):
    def factory(self):
        return RecordingSMTP(self.handler, **self.SMTP_kwargs)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--no-starttls", action="store_true")
    parser.add_argument("--user", default="mailer")
    parser.add_argument("--password", default="secret")
    args = parser.parse_args()

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    kwargs = {
        "authenticator": Authenticator(args.user, args.password),
        "auth_require_tls": not args.no_starttls,
    }
    if args.no_starttls:
        kwargs["require_starttls"] = False
    else:
        kwargs["tls_context"] = context
        kwargs["require_starttls"] = True
    port = free_port()
    controller = RecordingController(Handler(), hostname="127.0.0.1", port=port, **kwargs)
    controller.start()
    emit({"event": "listening", "port": port})
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
