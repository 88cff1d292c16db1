"""The card side of vsmartcard's vpcd reader: a TCP client of the reader
driver inside pcscd. Every message is a 2-byte big-endian length and that
many bytes. A 1-byte message from the reader is a control: power off, power
on, reset or a request for the ATR (answered with the ATR); anything longer
is a command APDU, answered with the response APDU.

A card is an object with atr(), power(on) (also called on a reset) and
apdu(command) -> response; serve() runs it until the process is ended.
Standard library only.
"""

import socket
import struct
import sys
import time

POWER_OFF, POWER_ON, RESET, GET_ATR = 0, 1, 2, 4


def _read_exact(sock, n):
    data = b""
    while len(data) < n:
        # The reader writes a length and its message apart; a delayed
        # acknowledgement of the first would hold the second back 40 ms.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def _send(sock, payload):
    sock.sendall(struct.pack(">H", len(payload)) + payload)


def _connect(host, port):
    # pcscd loads the reader driver a moment after it starts; wait for it.
    while True:
        try:
            sock = socket.create_connection((host, port))
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return sock
        except OSError:
            time.sleep(0.05)


def _run(sock, card, log):
    while True:
        head = _read_exact(sock, 2)
        if head is None:
            return
        (size,) = struct.unpack(">H", head)
        msg = _read_exact(sock, size)
        if msg is None:
            return
        if size == 1:
            ctl = msg[0]
            if ctl == GET_ATR:
                _send(sock, card.atr())
            elif ctl in (POWER_ON, RESET):
                card.power(True)
            elif ctl == POWER_OFF:
                card.power(False)
            log("control %d" % ctl)
            continue
        resp = card.apdu(msg)
        # Only the header and the status word: a command's data may be a PIN.
        log("apdu %s -> %d bytes, %s" % (msg[:4].hex(), len(resp) - 2, resp[-2:].hex()))
        _send(sock, resp)


def serve(card, host, port, log_path=None):
    log_file = open(log_path, "a", buffering=1) if log_path else None

    def log(line):
        if log_file:
            log_file.write(line + "\n")

    # The reader drops the connection when pcscd stops; connect again so a
    # restarted reader finds the card, until this process is ended.
    while True:
        sock = _connect(host, port)
        log("connected")
        try:
            _run(sock, card, log)
        except OSError as e:
            log("connection lost: %s" % e)
        finally:
            sock.close()
        card.power(False)


def main_usage(name):
    sys.stderr.write(
        "usage: %s init STATE_DIR LABEL USER_PIN SO_PIN\n"
        "       %s serve STATE_DIR HOST PORT [LOG]\n" % (name, name))
    sys.exit(2)
