#!/usr/bin/python3
"""A small ISO 7816-4 smart card with a PKCS#15 application, for vpcd.

The card holds a user PIN and a PUK that unblocks it, three tries each, and
nothing else: no keys, no SO PIN.  OpenSC has no driver of its own for it:
its default card driver (once enabled) and its PKCS#15 layer bind it, as
they bind any ISO card with a PKCS#15 application.  Without an SO PIN,
OpenSC's C_Login as SO takes any PUK, and C_InitPIN presents it in a RESET
RETRY COUNTER.

    pkcs15_card.py init STATE_DIR LABEL USER_PIN PUK
        write a fresh card (PINs, counters, label) into STATE_DIR/state.json
    pkcs15_card.py serve STATE_DIR HOST PORT [LOG]
        be the card in vpcd's reader (tests/cards/vpcd.py) until ended;
        every change is written back to the state at once, so the card
        survives a restart of its emulator or of the reader service.  LOG
        gets command headers and status words, never a command's data.

The PINs are arguments of "init" only, so no long-running process shows them
in its command line.  The state is the card's memory; it holds them as a
card would.

The file system:

    MF 3F00
      EF.DIR 2F00              one application template
      DF.PKCS15 5015           AID A0 00 00 00 63 50 4B 43 53 2D 31 35
        EF.ODF 5031            -> AODF
        EF.TokenInfo 5032      label, serial number
        EF.AODF 4401           user PIN (reference 01), PUK (reference 02)
                               that unblocks it

PIN blocks are 8 bytes: the PIN's characters padded with FF (the AODF says
so, and OpenSC pads), so that the two blocks of CHANGE REFERENCE DATA and
RESET RETRY COUNTER split without guessing.  PINs and PUKs have 4 to 8
characters.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vpcd  # noqa: E402

MAX_TRIES = 3
BLOCK = 8           # stored length of a PIN block
MIN_LEN = 4
PAD = 0xFF
USER_REF = 0x01
PUK_REF = 0x02

AID = bytes.fromhex("A000000063504B43532D3135")   # "PKCS-15"

# T=1 only (TD1 = 01), historical bytes: category 80, card service data
# (31 A8: selection by full DF name, EF.DIR present, read by READ BINARY),
# issuer data (59 "CHPIN-P15").
_HIST = bytes([0x80, 0x31, 0xA8, 0x59]) + b"CHPIN-P15"


def _atr():
    body = bytes([0x80 | len(_HIST), 0x01]) + _HIST
    tck = 0
    for b in body:
        tck ^= b
    return bytes([0x3B]) + body + bytes([tck])


ATR = _atr()

SW_OK = b"\x90\x00"
SW_END_OF_FILE = b"\x62\x82"
SW_WRONG_LENGTH = b"\x67\x00"
SW_SECURITY = b"\x69\x82"
SW_BLOCKED = b"\x69\x83"
SW_NO_EF = b"\x69\x86"
SW_WRONG_DATA = b"\x6A\x80"
SW_FUNC_NOT_SUPPORTED = b"\x6A\x81"
SW_NOT_FOUND = b"\x6A\x82"
SW_WRONG_P1P2 = b"\x6A\x86"
SW_REF_NOT_FOUND = b"\x6A\x88"
SW_OFFSET = b"\x6B\x00"
SW_INS = b"\x6D\x00"
SW_CLA = b"\x6E\x00"


# --- BER-TLV -----------------------------------------------------------------

def tlv(tag, value):
    n = len(value)
    if n < 0x80:
        length = bytes([n])
    elif n < 0x100:
        length = bytes([0x81, n])
    else:
        length = bytes([0x82, n >> 8, n & 0xFF])
    tag_bytes = tag.to_bytes(1 if tag < 0x100 else 2, "big")
    return tag_bytes + length + value


def seq(*parts):
    return tlv(0x30, b"".join(parts))


def integer(n):
    return tlv(0x02, n.to_bytes(max(1, (n.bit_length() + 8) // 8), "big"))


def bit_string(*bits):
    """DER BIT STRING with the named bits set (bit 0 is the first one)."""
    if not bits:
        return tlv(0x03, b"\x00")
    top = max(bits)
    data = bytearray((top // 8) + 1)
    for b in bits:
        data[b // 8] |= 0x80 >> (b % 8)
    unused = 7 - (top % 8)
    return tlv(0x03, bytes([unused]) + bytes(data))


def utf8(text):
    return tlv(0x0C, text.encode("utf-8"))


def octets(data):
    return tlv(0x04, data)


# --- the PKCS#15 files ---------------------------------------------------------

# PinFlags bits (PKCS#15 / ISO 7816-15)
CASE_SENSITIVE, LOCAL, CHANGE_DISABLED, UNBLOCK_DISABLED, INITIALIZED, \
    NEEDS_PADDING, UNBLOCKING_PIN, SO_PIN = range(8)
PIN_TYPE_UTF8 = 2


def pin_object(label, auth_id, reference, flags, protected_by=None):
    common = utf8(label) + bit_string()        # flags: neither private nor modifiable
    if protected_by is not None:
        # The object that may unblock this one: OpenSC finds the PUK of a PIN
        # through this authId.
        common += octets(protected_by)
    attrs = seq(
        bit_string(*flags),
        tlv(0x0A, bytes([PIN_TYPE_UTF8])),
        integer(MIN_LEN),
        integer(BLOCK),
        integer(BLOCK),                         # maxLength
        tlv(0x80, bytes([reference])),          # pinReference
        octets(bytes([PAD])),                   # padChar
    )
    return seq(seq(common), seq(octets(auth_id)), tlv(0xA1, attrs))


def build_files(label, serial):
    app_path = bytes.fromhex("3F005015")
    ef_dir = tlv(0x61, tlv(0x4F, AID) + tlv(0x50, b"PKCS15") + tlv(0x51, app_path))
    odf = tlv(0xA8, seq(octets(bytes.fromhex("4401"))))     # authObjects
    token_info = seq(
        integer(0),
        octets(serial),
        utf8("changePin test cards"),
        tlv(0x80, label.encode("utf-8")),
        bit_string(),                                    # tokenflags
    )
    # Labelled "PIN", the user PIN gives OpenSC's token the card's label
    # alone; any other label would be added to it in brackets.
    aodf = (pin_object("PIN", b"\x01", USER_REF,
                       (CASE_SENSITIVE, INITIALIZED, NEEDS_PADDING), protected_by=b"\x02")
            + pin_object("PUK", b"\x02", PUK_REF,
                         (CASE_SENSITIVE, INITIALIZED, NEEDS_PADDING, UNBLOCKING_PIN)))
    mf = DF(0x3F00)
    mf.add(EF(0x2F00, ef_dir))
    app = mf.add(DF(0x5015, AID))
    app.add(EF(0x5031, odf))
    app.add(EF(0x5032, token_info))
    app.add(EF(0x4401, aodf))
    return mf


class DF:
    def __init__(self, fid, name=None):
        self.fid = fid
        self.name = name
        self.parent = None
        self.children = {}

    def add(self, node):
        node.parent = self
        self.children[node.fid] = node
        return node

    def fcp(self):
        body = tlv(0x82, b"\x38") + tlv(0x83, self.fid.to_bytes(2, "big"))
        if self.name:
            body += tlv(0x84, self.name)
        return tlv(0x62, body + tlv(0x8A, b"\x05"))


class EF:
    def __init__(self, fid, data):
        self.fid = fid
        self.data = data
        self.parent = None

    def fcp(self):
        return tlv(0x62, tlv(0x80, len(self.data).to_bytes(2, "big"))
                   + tlv(0x82, b"\x01") + tlv(0x83, self.fid.to_bytes(2, "big"))
                   + tlv(0x8A, b"\x05"))


# --- the card's memory ---------------------------------------------------------

def valid_pin(text):
    raw = text.encode("utf-8")
    return MIN_LEN <= len(raw) <= BLOCK and PAD not in raw


def save_state(path, state):
    tmp = path + ".new"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        json.dump(state, f)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def load_state(path):
    with open(path) as f:
        return json.load(f)


class Card:
    def __init__(self, state_path):
        self.state_path = state_path
        self.state = load_state(state_path)
        self.mf = build_files(self.state["label"], bytes.fromhex(self.state["serial"]))
        self.power(True)

    @staticmethod
    def atr():
        return ATR

    def power(self, on):
        """On, off or reset: the card starts afresh, nothing verified."""
        self.cur_df = self.mf
        self.cur_ef = None
        self.verified = set()

    def save(self):
        save_state(self.state_path, self.state)

    # one PIN's record: {"value": str, "tries": int}
    def pin(self, ref):
        return self.state["pins"].get({USER_REF: "user", PUK_REF: "puk"}.get(ref, ""))

    def check(self, ref, block):
        """Compare a PIN block with the reference data; None when it matched,
        else the status word.  Counts the try."""
        rec = self.pin(ref)
        if rec["tries"] == 0:
            return SW_BLOCKED
        if unpad(block) == rec["value"].encode("utf-8"):
            rec["tries"] = MAX_TRIES
            self.save()
            self.verified.add(ref)
            return None
        rec["tries"] -= 1
        self.verified.discard(ref)
        self.save()
        return bytes([0x63, 0xC0 | rec["tries"]])

    @staticmethod
    def bad_new_pin(block):
        """The status word that refuses a new PIN block, None for a good one."""
        try:
            text = unpad(block).decode("utf-8")
        except UnicodeDecodeError:
            return SW_WRONG_DATA
        return None if valid_pin(text) else SW_WRONG_DATA

    def set_pin(self, ref, block):
        rec = self.pin(ref)
        rec["value"] = unpad(block).decode("utf-8")
        rec["tries"] = MAX_TRIES
        self.save()

    # --- commands ---
    def apdu(self, cmd):
        if len(cmd) < 4:
            return SW_WRONG_LENGTH
        cla, ins, p1, p2 = cmd[0], cmd[1], cmd[2], cmd[3]
        body = cmd[4:]
        data, le = b"", None
        if len(body) == 1:
            le = body[0] or 256
        elif len(body) > 1:
            lc = body[0]
            if lc == 0 or len(body) < 1 + lc or len(body) > 2 + lc:
                return SW_WRONG_LENGTH
            data = body[1:1 + lc]
            if len(body) == 2 + lc:
                le = body[1 + lc] or 256
        if cla & 0xFC != 0x00:
            return SW_CLA
        handler = {0xA4: self.select, 0xB0: self.read_binary, 0x20: self.verify,
                   0x24: self.change, 0x2C: self.reset_retry}.get(ins)
        if handler is None:
            return SW_INS
        return handler(p1, p2, data, le)

    def find_fid(self, fid, p1):
        df = self.cur_df
        if p1 == 0x00 and fid == 0x3F00:
            return self.mf
        if p1 == 0x03:
            return df.parent or df
        if fid == df.fid and p1 == 0x00:
            return df
        node = df.children.get(fid)
        if node is not None:
            if p1 == 0x01 and not isinstance(node, DF):
                return None
            if p1 == 0x02 and not isinstance(node, EF):
                return None
            return node
        if p1 == 0x00 and df.parent is not None:
            if df.parent.fid == fid:
                return df.parent
            return df.parent.children.get(fid)
        return None

    def find_path(self, start, path):
        if len(path) % 2 or not path:
            return None
        node = start
        for i in range(0, len(path), 2):
            fid = int.from_bytes(path[i:i + 2], "big")
            if i == 0 and fid == 0x3F00 and start is self.mf:
                continue
            if not isinstance(node, DF):
                return None
            node = node.children.get(fid)
            if node is None:
                return None
        return node

    def select(self, p1, p2, data, le):
        if p2 & 0x03:                          # only "first or only occurrence"
            return SW_NOT_FOUND if p1 == 0x04 else SW_WRONG_P1P2
        if p1 in (0x00, 0x01, 0x02, 0x03):
            if p1 == 0x03:
                node = self.find_fid(0, 0x03)
            elif not data:
                node = self.mf if p1 == 0x00 else None
            elif len(data) != 2:
                return SW_WRONG_LENGTH
            else:
                node = self.find_fid(int.from_bytes(data, "big"), p1)
        elif p1 == 0x04:
            node = None
            for child in [self.mf] + list(self.mf.children.values()):
                if isinstance(child, DF) and child.name and data \
                        and child.name.startswith(data):
                    node = child
                    break
        elif p1 == 0x08:
            node = self.find_path(self.mf, data)
        elif p1 == 0x09:
            node = self.find_path(self.cur_df, data)
        else:
            return SW_WRONG_P1P2
        if node is None:
            return SW_NOT_FOUND
        if isinstance(node, DF):
            self.cur_df, self.cur_ef = node, None
        else:
            self.cur_df, self.cur_ef = node.parent, node
        answer = p2 & 0x0C
        if answer == 0x0C:
            return SW_OK
        if answer in (0x00, 0x04):             # FCI or FCP: ours is the FCP
            return node.fcp() + SW_OK
        return SW_WRONG_P1P2

    def read_binary(self, p1, p2, data, le):
        if data:
            return SW_WRONG_LENGTH
        if p1 & 0x80:
            sfi = p1 & 0x1F
            ef = next((n for n in self.cur_df.children.values()
                       if isinstance(n, EF) and (n.fid & 0x1F) == sfi), None)
            if ef is None:
                return SW_NOT_FOUND
            self.cur_ef = ef
            offset = p2
        else:
            ef = self.cur_ef
            if ef is None:
                return SW_NO_EF
            offset = (p1 << 8) | p2
        if offset > len(ef.data):
            return SW_OFFSET
        want = le or 256
        chunk = ef.data[offset:offset + want]
        return chunk + (SW_OK if len(chunk) == want else SW_END_OF_FILE)

    def verify(self, p1, p2, data, le):
        if p1 == 0xFF and not data:            # reset the security status
            if self.pin(p2) is None:
                return SW_REF_NOT_FOUND
            self.verified.discard(p2)
            return SW_OK
        if p1 != 0x00:
            return SW_WRONG_P1P2
        rec = self.pin(p2)
        if rec is None:
            return SW_REF_NOT_FOUND
        if not data:                           # ask for the status
            if rec["tries"] == 0:
                return SW_BLOCKED
            if p2 in self.verified:
                return SW_OK
            return bytes([0x63, 0xC0 | rec["tries"]])
        if len(data) != BLOCK:
            return SW_WRONG_LENGTH
        return self.check(p2, data) or SW_OK

    def change(self, p1, p2, data, le):
        rec = self.pin(p2)
        if rec is None:
            return SW_REF_NOT_FOUND
        if p1 == 0x00:                         # current block, then new block
            if len(data) != 2 * BLOCK:
                return SW_WRONG_LENGTH
            # A malformed new PIN is refused before the current one is
            # compared, so it costs no try.
            sw = self.bad_new_pin(data[BLOCK:]) or self.check(p2, data[:BLOCK])
            if sw:
                return sw
            self.set_pin(p2, data[BLOCK:])
            return SW_OK
        if p1 == 0x01:                         # new block only, after a VERIFY
            if len(data) != BLOCK:
                return SW_WRONG_LENGTH
            if rec["tries"] == 0:
                return SW_BLOCKED
            if p2 not in self.verified:
                return SW_SECURITY
            sw = self.bad_new_pin(data)
            if sw:
                return sw
            self.set_pin(p2, data)
            return SW_OK
        return SW_WRONG_P1P2

    def reset_retry(self, p1, p2, data, le):
        if p2 != USER_REF:                     # only the user PIN has a PUK
            return SW_REF_NOT_FOUND
        if p1 == 0x00:                         # PUK block, then new PIN block
            if len(data) != 2 * BLOCK:
                return SW_WRONG_LENGTH
            sw = self.bad_new_pin(data[BLOCK:])
            if sw:
                return sw
        elif p1 == 0x01:                       # PUK block only
            if len(data) != BLOCK:
                return SW_WRONG_LENGTH
        else:
            return SW_FUNC_NOT_SUPPORTED
        sw = self.check(PUK_REF, data[:BLOCK])
        self.verified.discard(PUK_REF)
        if sw:
            return sw
        if p1 == 0x00:
            self.set_pin(USER_REF, data[BLOCK:])
        else:
            self.pin(USER_REF)["tries"] = MAX_TRIES
            self.save()
        self.verified.discard(USER_REF)
        return SW_OK


def unpad(block):
    return bytes(block).rstrip(bytes([PAD]))


def init(state_dir, label, user_pin, puk):
    for what, value in (("user PIN", user_pin), ("PUK", puk)):
        if not valid_pin(value):
            sys.stderr.write("pkcs15_card.py: the %s takes %d..%d bytes\n" % (what, MIN_LEN, BLOCK))
            sys.exit(2)
    os.makedirs(state_dir, exist_ok=True)
    save_state(os.path.join(state_dir, "state.json"), {
        "label": label,
        "serial": os.urandom(8).hex().upper(),
        "pins": {"user": {"value": user_pin, "tries": MAX_TRIES},
                 "puk": {"value": puk, "tries": MAX_TRIES}},
    })


def main(argv):
    if len(argv) == 5 and argv[0] == "init":
        init(argv[1], argv[2], argv[3], argv[4])
    elif len(argv) in (4, 5) and argv[0] == "serve":
        card = Card(os.path.join(argv[1], "state.json"))
        vpcd.serve(card, argv[2], int(argv[3]), argv[4] if len(argv) == 5 else None)
    else:
        vpcd.main_usage("pkcs15_card.py")


if __name__ == "__main__":
    main(sys.argv[1:])
