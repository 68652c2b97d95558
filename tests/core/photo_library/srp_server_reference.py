#!/usr/bin/env python3
"""The server side of the sign-in's SRP-6a proof, written independently of the
client: reads one JSON request on stdin, answers with B and the proofs the
server expects. Standard library only."""
import hashlib
import json
import secrets
import sys

N = int(
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13DD52312AB4B03310D"
    "CD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975EEAA80D740ADBF4FF74"
    "7359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F87748544523B524B0D57D"
    "5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB6"
    "94B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73", 16)
G = 2


def H(*parts):
    return hashlib.sha256(b"".join(parts)).digest()


def to_bytes(n):
    return n.to_bytes(max(1, (n.bit_length() + 7) // 8), "big")


def pad(b):
    return b.rjust(256, b"\0")


def password_key(password, protocol, salt, iterations):
    p = hashlib.sha256(password.encode("utf-8")).digest()
    if protocol == "s2k_fo":
        p = p.hex().encode("ascii")
    return hashlib.pbkdf2_hmac("sha256", p, salt, iterations, 32)


def server_answer(req):
    salt = bytes.fromhex(req["salt"])
    A = int(req["A"], 16)
    key = password_key(req["password"], req["protocol"], salt, req["iterations"])
    x = int.from_bytes(H(salt, H(b":", key)), "big")
    v = pow(G, x, N)
    k = int.from_bytes(H(to_bytes(N), pad(to_bytes(G))), "big")
    while True:
        b = secrets.randbits(256) | 1
        B = (k * v + pow(G, b, N)) % N
        if req.get("shortB") and len(to_bytes(B)) >= 256:
            continue
        break
    u = int.from_bytes(H(pad(to_bytes(A)), pad(to_bytes(B))), "big")
    S = pow(A * pow(v, u, N) % N, b, N)
    K = H(to_bytes(S))
    hn = H(to_bytes(N))
    hg = H(pad(to_bytes(G)))
    x_ng = bytes(i ^ j for i, j in zip(hn, hg))
    M1 = H(x_ng, H(req["account"].encode("utf-8")), salt, to_bytes(A), to_bytes(B), K)
    M2 = H(to_bytes(A), M1, K)
    return {"B": to_bytes(B).hex(), "M1": M1.hex(), "M2": M2.hex(), "key": key.hex()}


if __name__ == "__main__":
    print(json.dumps(server_answer(json.load(sys.stdin))))
