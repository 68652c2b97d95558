#!/usr/bin/env python3
"""A small local stand-in for the photo service's sign-in and setup services,
for the sign-in client's tests. Each account has its own SRP verifier; the
service computes B, u, S, K and M1 itself and accepts only the right M1 with
the headers it expects. Prints its port on the first line, then serves until
stdin closes. GET /_requests gives every request it received as JSON.
Standard library only."""
import base64
import json
import os
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from srp_server_reference import G, H, N, pad, password_key, to_bytes  # noqa: E402

KEY = sys.argv[1] if len(sys.argv) > 1 else ""
# The photo database address the account login hands out (a local stand-in
# when a test passes one).
DATABASE = sys.argv[2] if len(sys.argv) > 2 else "https://p1-ckdatabasews.icloud.com:443"
SALT = bytes.fromhex("5eed5eed5eed5eed5eed5eed5eed5eed")
ITERATIONS = 1500

# account: password, protocol and what the service does with it
ACCOUNTS = {
    "user@example.com": {"password": "hunter2", "protocol": "s2k"},
    "jürgen@example.de": {"password": "pässwort", "protocol": "s2k_fo"},
    "wang@example.cn": {"password": "密码", "protocol": "s2k"},
    "short@example.com": {"password": "pw", "protocol": "s2k", "shortB": True},
    "twofa@example.com": {"password": "pw", "protocol": "s2k", "complete": 409},
    "twophones@example.com": {"password": "pw", "protocol": "s2k", "complete": 409,
                              "phones": [{"id": 7, "obfuscatedNumber": "\u2022\u2022\u2022\u2022 \u202242"},
                                         {"id": 9, "obfuscatedNumber": "\u2022\u2022\u2022\u2022 \u202277"}]},
    "repair@example.com": {"password": "pw", "protocol": "s2k", "complete": 412},
    "locked@example.com": {"password": "pw", "protocol": "s2k", "complete": 403},
    "zero@example.com": {"password": "pw", "protocol": "s2k", "B": 0},
    "n@example.com": {"password": "pw", "protocol": "s2k", "B": N},
    "twon@example.com": {"password": "pw", "protocol": "s2k", "B": 2 * N},
    "stall@example.com": {"password": "pw", "protocol": "s2k", "stall": True},
    "terms@example.com": {"password": "pw", "protocol": "s2k", "login": "terms"},
    "gate421@example.com": {"password": "pw", "protocol": "s2k", "login": 421},
    "gate400@example.com": {"password": "pw", "protocol": "s2k", "login": 400},
    "gate503@example.com": {"password": "pw", "protocol": "s2k", "login": 503},
    "domain@example.com": {"password": "pw", "protocol": "s2k", "login": "domain"},
    "nodb@example.com": {"password": "pw", "protocol": "s2k", "login": "nodb"},
    "rounds@example.com": {"password": "pw", "protocol": "s2k", "iteration": 100000000},
}

lock = threading.Lock()
requests = []
attempts = {}  # c -> attempt state
tokens = {}  # session token -> account
trusted = set()  # trust tokens given out after a verified code


def verifier(account):
    acct = ACCOUNTS[account]
    key = password_key(acct["password"], acct["protocol"], SALT, ITERATIONS)
    x = int.from_bytes(H(SALT, H(b":", key)), "big")
    return pow(G, x, N)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=None, headers=()):
        data = b"" if body is None else json.dumps(body).encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self, verb):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        path = self.path.split("?")[0]
        if path == "/_requests":
            with lock:
                return self.reply(200, requests)
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            body = None
        with lock:
            requests.append({"verb": verb, "path": self.path, "headers": dict(self.headers.items()), "body": body})
        auth = path.startswith("/appleauth/auth")
        if auth and (self.headers.get("X-Apple-Widget-Key") != KEY
                     or self.headers.get("X-Apple-OAuth-Client-Id") != KEY
                     or not (self.headers.get("X-Apple-OAuth-State") or "").startswith("auth-")):
            return self.reply(400, {"error": "bad client headers"})
        route = (verb, path)
        if route == ("POST", "/appleauth/auth/signin/init"):
            return self.init(body)
        if route == ("POST", "/appleauth/auth/signin/complete"):
            return self.complete(body)
        if route == ("POST", "/appleauth/auth/repair/complete"):
            return self.reply(200, {})
        if route == ("PUT", "/appleauth/auth/verify/trusteddevice/securitycode"):
            return self.reply(500, {"error": "push failed"})
        if route == ("POST", "/appleauth/auth/verify/trusteddevice/securitycode"):
            code = ((body or {}).get("securityCode") or {}).get("code")
            if code == "123456":
                return self.reply(204)
            return self.reply(401 if code == "000401" else 400, {"error": "wrong code"})
        if route == ("GET", "/appleauth/auth/2sv/trust"):
            account = tokens.get(self.headers.get("X-Apple-ID-Session-Id", ""), "")
            token = "tok-trusted-" + secrets.token_hex(4)
            tokens[token] = account
            trust = "trust-" + secrets.token_hex(4)
            trusted.add(trust)
            return self.reply(204, None, [("X-Apple-TwoSV-Trust-Token", trust),
                                          ("X-Apple-Session-Token", token)])
        if route == ("GET", "/appleauth/auth"):
            return self.phone_page()
        if route == ("PUT", "/appleauth/auth/verify/phone"):
            ok = (any(body == {"phoneNumber": {"id": p["id"]}, "mode": "sms"} for p in self.phones())
                  and "charset=utf-8" in self.headers.get("Content-Type", ""))
            return self.reply(200 if ok else 400, {})
        if route == ("POST", "/appleauth/auth/verify/phone/securitycode"):
            ok = any(body == {"phoneNumber": {"id": p["id"]}, "securityCode": {"code": "654321"}, "mode": "sms"}
                     for p in self.phones())
            return self.reply(200 if ok else 400, {})
        if route == ("POST", "/setup/ws/1/accountLogin"):
            return self.account_login(body)
        return self.reply(404, {"error": "no route"})

    def init(self, body):
        account = body["accountName"]
        acct = ACCOUNTS.get(account)
        if acct is None or body.get("protocols") != ["s2k", "s2k_fo"]:
            return self.reply(401, {"error": "unknown account"})
        if acct.get("stall"):
            time.sleep(8)
        A = int.from_bytes(base64.b64decode(body["a"]), "big")
        v = verifier(account)
        k = int.from_bytes(H(to_bytes(N), pad(to_bytes(G))), "big")
        while True:
            b = secrets.randbits(256) | 1
            B = acct["B"] if "B" in acct else (k * v + pow(G, b, N)) % N
            if "B" in acct or not acct.get("shortB") or len(to_bytes(B)) < 256:
                break
        c = secrets.token_hex(8)
        scnt = "scnt-" + secrets.token_hex(4)
        sid = "sid-" + secrets.token_hex(4)
        attempts[c] = {"account": account, "A": A, "B": B, "b": b, "v": v, "scnt": scnt, "sid": sid}
        self.reply(200, {"iteration": acct.get("iteration", ITERATIONS), "salt": base64.b64encode(SALT).decode(),
                         "protocol": acct["protocol"], "b": base64.b64encode(to_bytes(B)).decode(), "c": c},
                   [("scnt", scnt), ("X-Apple-ID-Session-Id", sid)])

    def complete(self, body):
        attempt = attempts.pop(body.get("c"), None)
        if attempt is None:
            return self.reply(400, {"error": "unknown attempt"})
        if self.headers.get("scnt") != attempt["scnt"] or self.headers.get("X-Apple-ID-Session-Id") != attempt["sid"]:
            return self.reply(400, {"error": "session headers missing"})
        A, B, b, v = attempt["A"], attempt["B"], attempt["b"], attempt["v"]
        u = int.from_bytes(H(pad(to_bytes(A)), pad(to_bytes(B))), "big")
        S = pow(A * pow(v, u, N) % N, b, N)
        K = H(to_bytes(S))
        x_ng = bytes(i ^ j for i, j in zip(H(to_bytes(N)), H(pad(to_bytes(G)))))
        M1 = H(x_ng, H(attempt["account"].encode("utf-8")), SALT, to_bytes(A), to_bytes(B), K)
        if base64.b64decode(body.get("m1", "")) != M1 or body.get("accountName") != attempt["account"]:
            return self.reply(401, {"serviceErrors": [{"code": "-20101"}]})
        acct = ACCOUNTS[attempt["account"]]
        token = "tok-" + secrets.token_hex(4)
        tokens[token] = attempt["account"]
        tokens[attempt["sid"]] = attempt["account"]
        headers = [("X-Apple-Session-Token", token), ("X-Apple-ID-Account-Country", "DEU"),
                   ("Set-Cookie", "X-APPLE-WEBAUTH-HSA-TRUST=cookie-" + secrets.token_hex(4) + "; Path=/"),
                   ("scnt", "")]
        status = acct.get("complete", 200)
        # A device trusted after a code is not asked for one again.
        if status == 409 and any(t in trusted for t in body.get("trustTokens") or []):
            status = 200
        self.reply(status, {}, headers)

    def phones(self):
        account = tokens.get(self.headers.get("X-Apple-ID-Session-Id", ""), "")
        return ACCOUNTS.get(account, {}).get(
            "phones", [{"id": 7, "obfuscatedNumber": "\u2022\u2022\u2022\u2022 \u202242"}])

    def phone_page(self):
        boot = {"direct": {"twoSV": {"phoneNumberVerification": {"trustedPhoneNumbers": self.phones()}}}}
        data = ('<html><script type="application/json" class="boot_args">' + json.dumps(boot)
                + "</script></html>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def account_login(self, body):
        account = tokens.get((body or {}).get("dsWebAuthToken") or "", "")
        mode = ACCOUNTS.get(account, {}).get("login")
        if not account:
            return self.reply(400, {"error": "no session"})
        if isinstance(mode, int):
            return self.reply(mode, {"error": "refused"})
        answer = {"dsInfo": {"dsid": 8765309, "hsaVersion": 2}, "hsaTrustedBrowser": True,
                  "webservices": {"ckdatabasews": {"url": DATABASE},
                                  "plain": {"url": "http://plain.example.com"}, "odd": "x"},
                  "cookieSeen": "X-APPLE-WEBAUTH-HSA-TRUST" in (self.headers.get("Cookie") or "")}
        if mode == "terms":
            answer["termsUpdateNeeded"] = True
            answer["isRepairNeeded"] = True
        if mode == "nodb":
            del answer["webservices"]["ckdatabasews"]
        if mode == "domain":
            answer["domainToUse"] = "com.cn"
        self.reply(200, answer)

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")


if __name__ == "__main__":
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()
