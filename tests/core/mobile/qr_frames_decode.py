#!/usr/bin/env python3
"""Decodes QR frame texts (one Base64 text a line on stdin) with the PIN given
as the only argument, as the phone does, and prints the payload's JSON text.
Exits non-zero with a message on any fault in the frames."""
import base64
import gzip
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC


def main():
    pin = sys.argv[1]
    frames = [base64.b64decode(line.strip(), validate=True)
              for line in sys.stdin if line.strip()]
    if not frames:
        sys.exit("no frames")
    if frames[0][0] == 0x01:
        if len(frames) != 1:
            sys.exit("a single frame came with others")
        salt, nonce, ct = frames[0][1:17], frames[0][17:29], frames[0][29:]
    else:
        chunks = {}
        ids, salts, nonces, counts = set(), set(), set(), set()
        for f in frames:
            if f[0] != 0x03:
                sys.exit("unknown frame type %d" % f[0])
            ids.add(f[1:17])
            counts.add(f[17])
            salts.add(f[19:35])
            nonces.add(f[35:47])
            chunks[f[18]] = f[47:]
        if len(ids) != 1 or len(salts) != 1 or len(nonces) != 1 or len(counts) != 1:
            sys.exit("frames of one transfer disagree")
        count = counts.pop()
        if sorted(chunks) != list(range(count)):
            sys.exit("missing frames")
        for i in range(count - 1):
            if len(chunks[i]) != 1700:
                sys.exit("frame %d carries %d bytes" % (i, len(chunks[i])))
        salt, nonce = salts.pop(), nonces.pop()
        ct = b"".join(chunks[i] for i in range(count))
    key = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt,
                     iterations=100000).derive(pin.encode("utf-8"))
    plain = AESGCM(key).decrypt(nonce, ct, None)
    sys.stdout.buffer.write(gzip.decompress(plain))


if __name__ == "__main__":
    main()
