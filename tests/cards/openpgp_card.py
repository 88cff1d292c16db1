#!/usr/bin/python3
"""A test card: an OpenPGP card of version 3.4 with no keys, its user PIN
(PW1) and Admin PIN (PW3) three tries each, for OpenSC through pcscd and
vsmartcard's vpcd reader. It answers what OpenSC asks to bind the card and
show its token, and the PIN commands: SELECT, GET DATA, VERIFY, CHANGE
REFERENCE DATA and RESET RETRY COUNTER (also GET RESPONSE and SELECT DATA,
which OpenSC sends to a card of version 3). Any other
command is refused as not supported.

    openpgp_card.py init STATE_DIR LABEL USER_PIN ADMIN_PIN
    openpgp_card.py serve STATE_DIR HOST PORT [LOG]

LABEL becomes the cardholder's name. The PINs and their counters live in STATE_DIR/state.json, rewritten after
every change, so a card served again keeps them. The log has only command
headers and status words, never a command's data.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vpcd  # noqa: E402

# An OpenPGP card 3.x answers to reset with this (its historical bytes
# again in DO 5F52): OpenSC knows it as an OpenPGP card of version 3.
ATR = bytes.fromhex("3bda18ff81b1fe751f030031f573c001600090001c")
HISTORICAL = ATR[10:20]
AID_PREFIX = bytes.fromhex("d27600012401")
VERSION = bytes([0x03, 0x04])
MANUFACTURER = bytes([0xFF, 0xFF])  # the range kept for test cards
TRIES = 3
MIN_LEN = {0x81: 6, 0x83: 8}  # PW1, PW3, as the OpenPGP card requires
MAX_LEN = 127

SW_OK = b"\x90\x00"
SW_WRONG_LENGTH = b"\x67\x00"
SW_SECURITY = b"\x69\x82"
SW_BLOCKED = b"\x69\x83"
SW_WRONG_DATA = b"\x6a\x80"
SW_NOT_FOUND = b"\x6a\x82"
SW_WRONG_P1P2 = b"\x6b\x00"
SW_NO_DATA = b"\x6a\x88"
SW_INS = b"\x6d\x00"
SW_CLA = b"\x6e\x00"


def tlv(tag, value):
    t = tag.to_bytes(2 if tag > 0xFF else 1, "big")
    n = len(value)
    if n < 0x80:
        size = bytes([n])
    elif n < 0x100:
        size = bytes([0x81, n])
    else:
        size = bytes([0x82]) + n.to_bytes(2, "big")
    return t + size + value


def parse_apdu(cmd):
    """(cla, ins, p1, p2, data, le) or None; le 0 means as much as there is."""
    if len(cmd) < 4:
        return None
    cla, ins, p1, p2 = cmd[0], cmd[1], cmd[2], cmd[3]
    body = cmd[4:]
    data, le = b"", 0
    if not body:
        return cla, ins, p1, p2, data, 0
    if len(body) == 1:  # short Le
        return cla, ins, p1, p2, data, body[0] or 256
    if body[0] != 0:  # short Lc
        lc = body[0]
        if len(body) == 1 + lc:
            return cla, ins, p1, p2, body[1:], 0
        if len(body) == 2 + lc:
            return cla, ins, p1, p2, body[1:1 + lc], body[-1] or 256
        return None
    # extended
    if len(body) == 3:
        return cla, ins, p1, p2, data, int.from_bytes(body[1:3], "big") or 65536
    lc = int.from_bytes(body[1:3], "big")
    rest = body[3:]
    if len(rest) == lc:
        return cla, ins, p1, p2, rest, 0
    if len(rest) == lc + 2:
        return cla, ins, p1, p2, rest[:lc], int.from_bytes(rest[lc:], "big") or 65536
    return None


class OpenPgpCard:
    def __init__(self, state_dir):
        self.path = os.path.join(state_dir, "state.json")
        with open(self.path) as f:
            self.state = json.load(f)
        self.verified = set()
        self.pending = b""

    def save(self):
        tmp = self.path + ".new"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            json.dump(self.state, f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, self.path)

    def atr(self):
        return ATR

    def power(self, on):
        self.verified.clear()
        self.pending = b""

    # --- data objects -------------------------------------------------------

    def aid(self):
        serial = bytes.fromhex(self.state["serial"])
        return AID_PREFIX + VERSION + MANUFACTURER + serial + b"\x00\x00"

    def pw_status(self):
        s = self.state
        return bytes([0x01, MAX_LEN, MAX_LEN, MAX_LEN, s["pw1_tries"], 0, s["pw3_tries"]])

    def simple_dos(self):
        rsa2048 = bytes.fromhex("010800002000")
        return {
            0x4F: self.aid(),
            0x5E: b"",
            0x5F50: b"",
            0x5F52: HISTORICAL,
            0xC0: bytes.fromhex("00000000040000ff0000"),
            0xC1: rsa2048,
            0xC2: rsa2048,
            0xC3: rsa2048,
            0xC4: self.pw_status(),
            0xC5: bytes(60),
            0xC6: bytes(60),
            0xCD: bytes(12),
            0xDE: bytes.fromhex("010002000300"),
            0x0101: b"",
            0x0102: b"",
            0x0103: b"",
            0x0104: b"",
        }

    def get_data(self, tag):
        dos = self.simple_dos()
        if tag in dos:
            return dos[tag]
        if tag == 0x65:
            return tlv(0x65, tlv(0x5B, self.state["name"].encode()) + tlv(0x5F2D, b"it") + tlv(0x5F35, b"9"))
        if tag == 0x6E:
            discretionary = b"".join(tlv(t, dos[t]) for t in (0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCD, 0xDE))
            return tlv(0x6E, tlv(0x4F, dos[0x4F]) + tlv(0x5F52, HISTORICAL)
                       + tlv(0x7F66, bytes.fromhex("0202080002020800")) + tlv(0x73, discretionary))
        if tag == 0x7A:
            return tlv(0x7A, tlv(0x93, bytes(3)))
        if tag == 0x7F21:
            return tlv(0x7F21, b"")
        return None

    # --- the PINs -----------------------------------------------------------

    @staticmethod
    def which(p2):  # the PIN a reference names: PW1 (81, 82) or PW3 (83)
        return {0x81: "pw1", 0x82: "pw1", 0x83: "pw3"}.get(p2)

    def wrong(self, pw):
        self.state[pw + "_tries"] = max(0, self.state[pw + "_tries"] - 1)
        self.save()
        return bytes([0x63, 0xC0 | self.state[pw + "_tries"]])

    def right(self, pw):
        if self.state[pw + "_tries"] != TRIES:
            self.state[pw + "_tries"] = TRIES
            self.save()

    def verify(self, p1, p2, data):
        pw = self.which(p2)
        if pw is None:
            return SW_WRONG_P1P2
        if p1 == 0xFF:  # forget the verification
            self.verified.discard(p2)
            return SW_OK
        if p1 != 0x00:
            return SW_WRONG_P1P2
        tries = self.state[pw + "_tries"]
        if not data:  # the status only
            if p2 in self.verified:
                return SW_OK
            return SW_BLOCKED if tries == 0 else bytes([0x63, 0xC0 | tries])
        if tries == 0:
            return SW_BLOCKED
        self.verified.discard(p2)
        if data != self.state[pw].encode():
            return self.wrong(pw)
        self.right(pw)
        self.verified.add(p2)
        return SW_OK

    def valid_new(self, p2, new):
        return MIN_LEN[p2] <= len(new) <= MAX_LEN

    def change(self, p1, p2, data):
        if p1 != 0x00 or p2 not in (0x81, 0x83):
            return SW_WRONG_P1P2
        pw = self.which(p2)
        if self.state[pw + "_tries"] == 0:
            return SW_BLOCKED
        # The card splits old from new by the length of the PIN it holds.
        current = self.state[pw].encode()
        old, new = data[:len(current)], data[len(current):]
        if old != current or not new:
            return self.wrong(pw)
        if not self.valid_new(p2, new):
            self.right(pw)
            return SW_WRONG_DATA
        self.state[pw] = new.decode("utf-8", "replace")
        self.state[pw + "_tries"] = TRIES
        self.save()
        for ref in ((0x81, 0x82) if pw == "pw1" else (0x83,)):
            self.verified.discard(ref)
        return SW_OK

    def reset_retry_counter(self, p1, p2, data):
        if p2 != 0x81:
            return SW_WRONG_P1P2
        if p1 == 0x00:  # with a resetting code: this card has none
            return SW_BLOCKED
        if p1 != 0x02:
            return SW_WRONG_P1P2
        if 0x83 not in self.verified:
            return SW_SECURITY
        if not self.valid_new(0x81, data):
            return SW_WRONG_DATA
        self.state["pw1"] = data.decode("utf-8", "replace")
        self.state["pw1_tries"] = TRIES
        self.save()
        return SW_OK

    # --- commands -----------------------------------------------------------

    def respond(self, data, le):
        if le and len(data) > le:
            self.pending = data[le:]
            rest = len(self.pending)
            return data[:le] + bytes([0x61, rest if rest < 256 else 0])
        return data + SW_OK

    def apdu(self, cmd):
        parsed = parse_apdu(cmd)
        if parsed is None:
            return SW_WRONG_LENGTH
        cla, ins, p1, p2, data, le = parsed
        if cla & 0x80:
            return SW_CLA
        if ins != 0xC0:
            self.pending = b""
        if ins == 0xA4:  # SELECT
            if p1 == 0x04 and len(data) >= len(AID_PREFIX) and self.aid().startswith(data):
                self.verified.clear()
                return SW_OK
            return SW_NOT_FOUND
        if ins == 0xA5:  # SELECT DATA: which cardholder certificate; there is one, empty
            return SW_OK if p2 == 0x04 and p1 <= 2 else SW_WRONG_P1P2
        if ins == 0xCA:  # GET DATA
            value = self.get_data((p1 << 8) | p2)
            if value is None:
                return SW_NO_DATA
            return self.respond(value, le)
        if ins == 0xC0:  # GET RESPONSE
            if not self.pending:
                return SW_WRONG_P1P2
            data, self.pending = self.pending, b""
            return self.respond(data, le)
        if ins == 0x20:
            return self.verify(p1, p2, data)
        if ins == 0x24:
            return self.change(p1, p2, data)
        if ins == 0x2C:
            return self.reset_retry_counter(p1, p2, data)
        return SW_INS


def init(state_dir, name, user_pin, admin_pin):
    for pin, p2 in ((user_pin, 0x81), (admin_pin, 0x83)):
        if not MIN_LEN[p2] <= len(pin.encode()) <= MAX_LEN:
            sys.stderr.write("openpgp_card.py: the %s takes %d..%d bytes\n"
                             % ("user PIN" if p2 == 0x81 else "Admin PIN", MIN_LEN[p2], MAX_LEN))
            sys.exit(2)
    os.makedirs(state_dir, exist_ok=True)
    card = OpenPgpCard.__new__(OpenPgpCard)
    card.path = os.path.join(state_dir, "state.json")
    card.state = {"pw1": user_pin, "pw3": admin_pin, "pw1_tries": TRIES, "pw3_tries": TRIES,
                  "serial": os.urandom(4).hex(), "name": name}
    card.save()


def main(argv):
    if len(argv) == 5 and argv[0] == "init":
        init(argv[1], argv[2], argv[3], argv[4])
    elif len(argv) in (4, 5) and argv[0] == "serve":
        vpcd.serve(OpenPgpCard(argv[1]), argv[2], int(argv[3]), argv[4] if len(argv) == 5 else None)
    else:
        vpcd.main_usage("openpgp_card.py")


if __name__ == "__main__":
    main(sys.argv[1:])
