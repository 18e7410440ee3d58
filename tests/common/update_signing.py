#!/usr/bin/env python3
"""Update-signing keys made for a test run, never a player's key.

  update_signing.py make-key PEM      a new P-256 key in PEM (kept if there); prints its public point (04||X||Y, hex)
  update_signing.py fixture HEADER    a C++ header of two new public keys and signatures by the first

The fixture's signatures are over what the overlay checks: the version, a
line feed and the lower-case digest. Signing here uses python3-cryptography,
apart from the publisher's own code.
"""
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils

DIGEST = '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08'


def public_hex(key):
    return key.public_key().public_bytes(serialization.Encoding.X962,
                                         serialization.PublicFormat.UncompressedPoint).hex()


def load_key(pem):
    return serialization.load_pem_private_key(pem, password=None)


def sign(key, message):
    r, s = utils.decode_dss_signature(key.sign(message.encode(), ec.ECDSA(hashes.SHA256())))
    return (r.to_bytes(32, 'big') + s.to_bytes(32, 'big')).hex()


def main(command, path):
    if command == 'make-key':
        if os.path.exists(path):
            with open(path, 'rb') as file:
                key = load_key(file.read())
        else:
            key = ec.generate_private_key(ec.SECP256R1())
            with open(path, 'wb') as file:
                file.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                             serialization.NoEncryption()))
        print(public_hex(key))
        return 0
    publisher, other = ec.generate_private_key(ec.SECP256R1()), ec.generate_private_key(ec.SECP256R1())
    message = '1.4.2\n' + DIGEST
    lines = [
        '// Made at configure time by tests/common/update_signing.py: keys of this build only.',
        '#pragma once',
        f'inline constexpr char FixturePublisherKey[] = "{public_hex(publisher)}";',
        f'inline constexpr char FixtureOtherKey[] = "{public_hex(other)}";',
        f'inline constexpr char FixtureDigest[] = "{DIGEST}";',
        f'inline constexpr char FixtureSignature[] = "{sign(publisher, message)}";',
        f'inline constexpr char FixtureOtherKeySignature[] = "{sign(other, message)}";',
        f'inline constexpr char FixtureSignatureOf143[] = "{sign(publisher, "1.4.3" + chr(10) + DIGEST)}";',
    ]
    with open(path, 'w') as file:
        file.write('\n'.join(lines) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:3]))
