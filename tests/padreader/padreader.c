/* An emulated PIN-pad reader for the tests: a pcscd reader driver that wraps
 * vsmartcard's vpcd driver and adds a keypad, whose keys a test scripts.
 *
 * Every IFDH call goes to vpcd's driver but IFDHControl. There the reader
 * answers CM_IOCTL_GET_FEATURE_REQUEST with FEATURE_VERIFY_PIN_DIRECT and
 * FEATURE_MODIFY_PIN_DIRECT, as a CCID reader with a keypad does, and on
 * those two codes builds the command APDU from PIN_VERIFY_STRUCTURE or
 * PIN_MODIFY_STRUCTURE with the PINs "typed" on its keypad, sends it to the
 * card and returns the card's status words; or answers as a reader does:
 * 64 00 timeout, 64 01 cancel, 64 02 the two new PINs differ, 64 03 a PIN
 * of a length outside the structure's minimum and maximum.
 *
 * The keypad is a file (PADREADER_KEYS): one entry a line, taken first to
 * last, one for each PIN the reader asks for: the digits, or "timeout" or
 * "cancel" (the holder lets the time run out, or presses Cancel). When the
 * file has no entry, the reader waits for one as long as the structure's
 * timeout says, as a reader waits for the holder, then answers 64 00. A
 * writer appends under flock(2) on the same file. The entries are removed
 * as they are taken, and nothing here writes a PIN anywhere else.
 *
 * Environment, read when pcscd loads the driver:
 *   PADREADER_DRIVER  the wrapped driver (vpcd's libifdvpcd.so)
 *   PADREADER_KEYS    the keypad file
 *   PADREADER_LOG     a line for each keypad command: what was asked, the
 *                     command's header and the answer; never a PIN or its
 *                     length.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <ifdhandler.h>
#include <reader.h>

/* libccid's codes for the two features: SCARD_CTL_CODE(0x330000 + tag). */
#define CODE_VERIFY SCARD_CTL_CODE(0x330000 + FEATURE_VERIFY_PIN_DIRECT)
#define CODE_MODIFY SCARD_CTL_CODE(0x330000 + FEATURE_MODIFY_PIN_DIRECT)

#define MAX_DIGITS 64       /* longer than any keypad takes */
#define MAX_APDU 261        /* a short APDU: header, Lc, 255 bytes, Le */
#define DEFAULT_TIMEOUT 30  /* seconds, when the structure gives 0 */
#define WAIT_STEP_MS 20

typedef RESPONSECODE (*create_by_name_fn)(DWORD, LPSTR);
typedef RESPONSECODE (*create_fn)(DWORD, DWORD);
typedef RESPONSECODE (*lun_fn)(DWORD);
typedef RESPONSECODE (*get_caps_fn)(DWORD, DWORD, PDWORD, PUCHAR);
typedef RESPONSECODE (*set_caps_fn)(DWORD, DWORD, DWORD, PUCHAR);
typedef RESPONSECODE (*set_protocol_fn)(DWORD, DWORD, UCHAR, UCHAR, UCHAR, UCHAR);
typedef RESPONSECODE (*power_fn)(DWORD, DWORD, PUCHAR, PDWORD);
typedef RESPONSECODE (*transmit_fn)(DWORD, SCARD_IO_HEADER, PUCHAR, DWORD, PUCHAR, PDWORD, PSCARD_IO_HEADER);
typedef RESPONSECODE (*control_fn)(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD, LPDWORD);

static struct {
    void *handle;
    create_by_name_fn create_by_name;
    create_fn create;
    lun_fn close;
    get_caps_fn get_caps;
    set_caps_fn set_caps;
    set_protocol_fn set_protocol;
    power_fn power;
    transmit_fn transmit;
    lun_fn presence;
    control_fn control;
} inner;

/* One PIN as typed: its digits, or what ended its entry. */
enum entry_kind { ENTRY_DIGITS, ENTRY_TIMEOUT, ENTRY_CANCEL };

struct entry {
    enum entry_kind kind;
    size_t len;
    char digits[MAX_DIGITS];
};

static void say(const char *fmt, ...)
{
    const char *path = getenv("PADREADER_LOG");
    if (path == NULL)
        return;
    FILE *f = fopen(path, "a");
    if (f == NULL)
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    fputc('\n', f);
    fclose(f);
}

static void wipe(void *p, size_t n)
{
    volatile unsigned char *v = p;
    while (n--)
        *v++ = 0;
}

static int load_inner(void)
{
    if (inner.handle != NULL)
        return 0;
    const char *path = getenv("PADREADER_DRIVER");
    if (path == NULL) {
        say("PADREADER_DRIVER is not set");
        return -1;
    }
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (h == NULL) {
        say("cannot load %s: %s", path, dlerror());
        return -1;
    }
    inner.create_by_name = (create_by_name_fn)dlsym(h, "IFDHCreateChannelByName");
    inner.create = (create_fn)dlsym(h, "IFDHCreateChannel");
    inner.close = (lun_fn)dlsym(h, "IFDHCloseChannel");
    inner.get_caps = (get_caps_fn)dlsym(h, "IFDHGetCapabilities");
    inner.set_caps = (set_caps_fn)dlsym(h, "IFDHSetCapabilities");
    inner.set_protocol = (set_protocol_fn)dlsym(h, "IFDHSetProtocolParameters");
    inner.power = (power_fn)dlsym(h, "IFDHPowerICC");
    inner.transmit = (transmit_fn)dlsym(h, "IFDHTransmitToICC");
    inner.presence = (lun_fn)dlsym(h, "IFDHICCPresence");
    inner.control = (control_fn)dlsym(h, "IFDHControl");
    if (!inner.create_by_name || !inner.create || !inner.close || !inner.get_caps || !inner.set_caps ||
        !inner.set_protocol || !inner.power || !inner.transmit || !inner.presence) {
        say("%s lacks an IFDH entry point", path);
        dlclose(h);
        return -1;
    }
    inner.handle = h;
    return 0;
}

/* --- the keypad ----------------------------------------------------------- */

/* Takes the first line of the keypad file into `e`: 1 when one was there,
 * 0 when the file holds none, -1 on an error. */
static int take_entry(struct entry *e)
{
    const char *path = getenv("PADREADER_KEYS");
    if (path == NULL)
        return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    char buf[4096];
    size_t have = 0;
    ssize_t n;
    while (have < sizeof(buf) && (n = pread(fd, buf + have, sizeof(buf) - have, (off_t)have)) > 0)
        have += (size_t)n;
    int rc = 0;
    char *nl = memchr(buf, '\n', have);
    if (nl != NULL) {
        size_t line = (size_t)(nl - buf);
        size_t rest = have - line - 1;
        rc = 1;
        if (line == 7 && memcmp(buf, "timeout", 7) == 0) {
            e->kind = ENTRY_TIMEOUT;
        } else if (line == 6 && memcmp(buf, "cancel", 6) == 0) {
            e->kind = ENTRY_CANCEL;
        } else if (line > 0 && line <= MAX_DIGITS && strspn(buf, "0123456789") >= line) {
            e->kind = ENTRY_DIGITS;
            e->len = line;
            memcpy(e->digits, buf, line);
        } else {
            say("keypad entry is neither digits nor timeout nor cancel: taken as a cancel");
            e->kind = ENTRY_CANCEL;
        }
        memmove(buf, nl + 1, rest);
        if (pwrite(fd, buf, rest, 0) != (ssize_t)rest || ftruncate(fd, (off_t)rest) != 0)
            rc = -1;
        wipe(buf, sizeof(buf));
    }
    flock(fd, LOCK_UN);
    close(fd);
    return rc;
}

/* The next PIN typed on the keypad, waiting for it up to `seconds`, as the
 * reader waits for the holder. */
static void next_entry(struct entry *e, unsigned seconds)
{
    struct timespec step = {0, WAIT_STEP_MS * 1000000L};
    unsigned long waits = seconds * 1000UL / WAIT_STEP_MS;
    for (unsigned long i = 0;; ++i) {
        int rc = take_entry(e);
        if (rc == 1)
            return;
        if (rc < 0 || i >= waits) {
            if (rc == 0)
                say("no key within %u s", seconds);
            e->kind = ENTRY_TIMEOUT;
            return;
        }
        nanosleep(&step, NULL);
    }
}

/* --- building the command ------------------------------------------------- */

/* Writes the low `bits` of `value` at bit `at` (the first bit is the most
 * significant of byte 0) of a buffer of `size` bytes. */
static int put_bits(uint8_t *buf, size_t size, size_t at, unsigned bits, unsigned value)
{
    if (bits == 0)
        return 0;
    if (at + bits > size * 8)
        return -1;
    for (unsigned i = 0; i < bits; ++i) {
        size_t bit = at + i;
        unsigned v = (value >> (bits - 1 - i)) & 1u;
        uint8_t mask = (uint8_t)(0x80u >> (bit % 8));
        buf[bit / 8] = (uint8_t)(v ? buf[bit / 8] | mask : buf[bit / 8] & ~mask);
    }
    return 0;
}

/* The layout shared by both structures. */
struct format {
    uint8_t format_string;   /* bmFormatString */
    uint8_t block_string;    /* bmPINBlockString */
    uint8_t length_format;   /* bmPINLengthFormat */
    unsigned min_len, max_len;
};

/* A short command APDU, split. */
struct apdu {
    uint8_t header[4];
    size_t lc;
    uint8_t data[255];
    int has_le;
    uint8_t le;
};

static int parse_apdu(const uint8_t *p, size_t n, struct apdu *a)
{
    memset(a, 0, sizeof(*a));
    if (n < 4)
        return -1;
    memcpy(a->header, p, 4);
    if (n == 4)
        return 0;
    a->lc = p[4];
    if (n == 5) /* Lc 0: the PIN alone makes the data */
        return 0;
    if (n == 5 + a->lc) {
    } else if (n == 6 + a->lc) {
        a->has_le = 1;
        a->le = p[5 + a->lc];
    } else {
        return -1;
    }
    memcpy(a->data, p + 5, a->lc);
    return 0;
}

/* Puts one PIN into the data at byte `offset`, formatted as `f` says: into
 * the block of the structure's size there, or, when that size is 0, as data
 * of its own length inserted at `offset`. */
static int put_pin(struct apdu *a, const struct format *f, size_t offset, const struct entry *e)
{
    const unsigned type = f->format_string & 0x03;
    const int right = (f->format_string & 0x04) != 0;
    const unsigned pos = (f->format_string >> 3) & 0x0F;
    const int pos_bytes = (f->format_string & 0x80) != 0;
    const unsigned len_bits = (f->block_string >> 4) & 0x0F;
    size_t block = f->block_string & 0x0F;
    const unsigned len_pos = f->length_format & 0x0F;
    const int len_pos_bytes = (f->length_format & 0x10) != 0;
    const unsigned digit_bits = type == 0x01 ? 4 : 8;

    if (type == 0x03)
        return -1;
    const size_t pin_bits = e->len * digit_bits;
    size_t start = offset * 8 + (pos_bytes ? pos * 8u : pos);
    if (block == 0) {
        /* Variable length: the PIN's own bytes are inserted at its place. */
        const size_t grow = (pin_bits + 7) / 8;
        const size_t at = start / 8;
        if (start % 8 != 0 || at > a->lc || a->lc + grow > sizeof(a->data))
            return -1;
        memmove(a->data + at + grow, a->data + at, a->lc - at);
        memset(a->data + at, type == 0x01 ? 0xFF : 0x00, grow);
        a->lc += grow;
    } else {
        if (offset + block > a->lc || start + pin_bits > (offset + block) * 8)
            return -1;
        if (right)
            start = (offset + block) * 8 - pin_bits;
    }
    for (size_t i = 0; i < e->len; ++i) {
        unsigned d = (unsigned)(e->digits[i] - '0');
        unsigned v = type == 0x02 ? '0' + d : d;
        if (put_bits(a->data, a->lc, start + i * digit_bits, digit_bits, v) != 0)
            return -1;
    }
    if (len_bits > 0) {
        size_t at = offset * 8 + (len_pos_bytes ? len_pos * 8u : len_pos);
        if (put_bits(a->data, a->lc, at, len_bits, (unsigned)e->len) != 0)
            return -1;
    }
    return 0;
}

static size_t encode_apdu(const struct apdu *a, uint8_t *out)
{
    size_t n = 4;
    memcpy(out, a->header, 4);
    if (a->lc > 0) {
        out[n++] = (uint8_t)a->lc;
        memcpy(out + n, a->data, a->lc);
        n += a->lc;
    }
    if (a->has_le)
        out[n++] = a->le;
    return n;
}

static RESPONSECODE answer(PUCHAR rx, DWORD rx_len, LPDWORD returned, uint8_t sw1, uint8_t sw2)
{
    if (rx_len < 2)
        return IFD_ERROR_INSUFFICIENT_BUFFER;
    rx[0] = sw1;
    rx[1] = sw2;
    *returned = 2;
    return IFD_SUCCESS;
}

static const char *entry_name(const struct entry *e)
{
    return e->kind == ENTRY_TIMEOUT ? "timeout" : "cancel";
}

static int in_range(const struct format *f, const struct entry *e)
{
    return e->len >= f->min_len && e->len <= f->max_len;
}

/* Sends the finished command to the card; its answer goes back whole. */
static RESPONSECODE send_to_card(DWORD lun, const char *what, const struct apdu *a, PUCHAR rx, DWORD rx_len,
                                 LPDWORD returned)
{
    uint8_t cmd[MAX_APDU];
    size_t n = encode_apdu(a, cmd);
    SCARD_IO_HEADER send = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_HEADER)};
    SCARD_IO_HEADER recv = send;
    DWORD got = rx_len;
    RESPONSECODE rc = inner.transmit(lun, send, cmd, (DWORD)n, rx, &got, &recv);
    wipe(cmd, sizeof(cmd));
    if (rc != IFD_SUCCESS || got < 2) {
        say("%s: apdu %02x%02x%02x%02x -> no answer (%ld)", what, a->header[0], a->header[1], a->header[2],
            a->header[3], (long)rc);
        *returned = 0;
        return rc != IFD_SUCCESS ? rc : IFD_COMMUNICATION_ERROR;
    }
    *returned = got;
    say("%s: apdu %02x%02x%02x%02x -> %02x%02x", what, a->header[0], a->header[1], a->header[2], a->header[3],
        rx[got - 2], rx[got - 1]);
    return IFD_SUCCESS;
}

static unsigned timeout_of(uint8_t t)
{
    return t ? t : DEFAULT_TIMEOUT;
}

static RESPONSECODE verify(DWORD lun, const uint8_t *tx, size_t tx_len, PUCHAR rx, DWORD rx_len, LPDWORD returned)
{
    const size_t head = sizeof(PIN_VERIFY_STRUCTURE);
    if (tx_len < head)
        return IFD_COMMUNICATION_ERROR;
    PIN_VERIFY_STRUCTURE s;
    memcpy(&s, tx, head);
    if (s.ulDataLength != tx_len - head)
        return IFD_COMMUNICATION_ERROR;
    struct format f = {s.bmFormatString, s.bmPINBlockString, s.bmPINLengthFormat,
                       (unsigned)(s.wPINMaxExtraDigit >> 8), (unsigned)(s.wPINMaxExtraDigit & 0xFF)};
    struct apdu a;
    if (parse_apdu(tx + head, s.ulDataLength, &a) != 0)
        return IFD_COMMUNICATION_ERROR;

    struct entry e;
    next_entry(&e, timeout_of(s.bTimerOut));
    RESPONSECODE rc;
    if (e.kind != ENTRY_DIGITS) {
        say("verify: %s -> %s", entry_name(&e), e.kind == ENTRY_TIMEOUT ? "6400" : "6401");
        rc = answer(rx, rx_len, returned, 0x64, e.kind == ENTRY_TIMEOUT ? 0x00 : 0x01);
    } else if (!in_range(&f, &e)) {
        say("verify: a PIN of a length outside %u..%u -> 6403", f.min_len, f.max_len);
        rc = answer(rx, rx_len, returned, 0x64, 0x03);
    } else if (put_pin(&a, &f, 0, &e) != 0) {
        say("verify: the PIN does not fit the command");
        rc = IFD_COMMUNICATION_ERROR;
    } else {
        rc = send_to_card(lun, "verify", &a, rx, rx_len, returned);
    }
    wipe(&e, sizeof(e));
    wipe(&a, sizeof(a));
    return rc;
}

static RESPONSECODE modify(DWORD lun, const uint8_t *tx, size_t tx_len, PUCHAR rx, DWORD rx_len, LPDWORD returned)
{
    const size_t head = sizeof(PIN_MODIFY_STRUCTURE);
    if (tx_len < head)
        return IFD_COMMUNICATION_ERROR;
    PIN_MODIFY_STRUCTURE s;
    memcpy(&s, tx, head);
    if (s.ulDataLength != tx_len - head)
        return IFD_COMMUNICATION_ERROR;
    struct format f = {s.bmFormatString, s.bmPINBlockString, s.bmPINLengthFormat,
                       (unsigned)(s.wPINMaxExtraDigit >> 8), (unsigned)(s.wPINMaxExtraDigit & 0xFF)};
    struct apdu a;
    if (parse_apdu(tx + head, s.ulDataLength, &a) != 0)
        return IFD_COMMUNICATION_ERROR;
    const int ask_old = (s.bConfirmPIN & 0x02) != 0;
    const int confirm = (s.bConfirmPIN & 0x01) != 0;
    const char *what = ask_old ? "modify (current, new, new again)" : "modify (new, new again)";
    if (!confirm)
        what = ask_old ? "modify (current, new)" : "modify (new)";

    /* The reader asks for each PIN in turn; the first one that ends in a
     * timeout or a cancel ends the command. */
    struct entry pins[3];
    size_t asked = 0;
    const size_t wanted = (size_t)(1 + ask_old + confirm);
    const unsigned seconds = timeout_of(s.bTimerOut);
    RESPONSECODE rc = IFD_SUCCESS;
    int done = 0;
    while (asked < wanted) {
        next_entry(&pins[asked], seconds);
        if (pins[asked++].kind != ENTRY_DIGITS) {
            const struct entry *e = &pins[asked - 1];
            say("%s: %s at PIN %zu -> %s", what, entry_name(e), asked, e->kind == ENTRY_TIMEOUT ? "6400" : "6401");
            rc = answer(rx, rx_len, returned, 0x64, e->kind == ENTRY_TIMEOUT ? 0x00 : 0x01);
            done = 1;
            break;
        }
    }
    const struct entry *old = ask_old ? &pins[0] : NULL;
    const struct entry *new_pin = &pins[ask_old ? 1 : 0];
    if (!done) {
        int lengths_ok = in_range(&f, new_pin) && (old == NULL || in_range(&f, old));
        if (confirm && (pins[wanted - 1].len != new_pin->len ||
                        memcmp(pins[wanted - 1].digits, new_pin->digits, new_pin->len) != 0)) {
            say("%s: the two new PINs differ -> 6402", what);
            rc = answer(rx, rx_len, returned, 0x64, 0x02);
        } else if (!lengths_ok) {
            say("%s: a PIN of a length outside %u..%u -> 6403", what, f.min_len, f.max_len);
            rc = answer(rx, rx_len, returned, 0x64, 0x03);
        } else {
            /* The current PIN first: a variable-length one moves what
             * follows it, the new PIN's place included. */
            size_t new_at = s.bInsertionOffsetNew;
            int ok = 1;
            if (old != NULL) {
                size_t before = a.lc;
                ok = put_pin(&a, &f, s.bInsertionOffsetOld, old) == 0;
                if (ok && new_at >= s.bInsertionOffsetOld)
                    new_at += a.lc - before;
            }
            ok = ok && put_pin(&a, &f, new_at, new_pin) == 0;
            if (!ok) {
                say("%s: the PINs do not fit the command", what);
                rc = IFD_COMMUNICATION_ERROR;
            } else {
                rc = send_to_card(lun, what, &a, rx, rx_len, returned);
            }
        }
    }
    wipe(pins, sizeof(pins));
    wipe(&a, sizeof(a));
    return rc;
}

static RESPONSECODE features(PUCHAR rx, DWORD rx_len, LPDWORD returned)
{
    const uint32_t codes[2] = {CODE_VERIFY, CODE_MODIFY};
    const uint8_t tags[2] = {FEATURE_VERIFY_PIN_DIRECT, FEATURE_MODIFY_PIN_DIRECT};
    if (rx_len < 12)
        return IFD_ERROR_INSUFFICIENT_BUFFER;
    for (int i = 0; i < 2; ++i) {
        uint8_t *t = rx + 6 * i;
        t[0] = tags[i];
        t[1] = 4;
        t[2] = (uint8_t)(codes[i] >> 24);
        t[3] = (uint8_t)(codes[i] >> 16);
        t[4] = (uint8_t)(codes[i] >> 8);
        t[5] = (uint8_t)codes[i];
    }
    *returned = 12;
    say("feature request: verify and modify on the keypad");
    return IFD_SUCCESS;
}

/* --- the driver's entry points ---------------------------------------------- */

RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength, PUCHAR RxBuffer,
                         DWORD RxLength, LPDWORD pdwBytesReturned)
{
    if (load_inner() != 0)
        return IFD_COMMUNICATION_ERROR;
    *pdwBytesReturned = 0;
    if (dwControlCode == CM_IOCTL_GET_FEATURE_REQUEST)
        return features(RxBuffer, RxLength, pdwBytesReturned);
    if (dwControlCode == CODE_VERIFY)
        return verify(Lun, TxBuffer, TxLength, RxBuffer, RxLength, pdwBytesReturned);
    if (dwControlCode == CODE_MODIFY)
        return modify(Lun, TxBuffer, TxLength, RxBuffer, RxLength, pdwBytesReturned);
    if (inner.control == NULL)
        return IFD_NOT_SUPPORTED;
    return inner.control(Lun, dwControlCode, TxBuffer, TxLength, RxBuffer, RxLength, pdwBytesReturned);
}

RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName)
{
    return load_inner() != 0 ? IFD_COMMUNICATION_ERROR : inner.create_by_name(Lun, DeviceName);
}

RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD Channel)
{
    return load_inner() != 0 ? IFD_COMMUNICATION_ERROR : inner.create(Lun, Channel);
}

RESPONSECODE IFDHCloseChannel(DWORD Lun)
{
    return load_inner() != 0 ? IFD_COMMUNICATION_ERROR : inner.close(Lun);
}

RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value)
{
    return load_inner() != 0 ? IFD_COMMUNICATION_ERROR : inner.get_caps(Lun, Tag, Length, Value);
}

RESPONSECODE IFDHSetCapabilities(DWORD Lun, DWORD Tag, DWORD Length, PUCHAR Value)
{
    return load_inner() != 0 ? IFD_COMMUNICATION_ERROR : inner.set_caps(Lun, Tag, Length, Value);
}

RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR Flags, UCHAR PTS1, UCHAR PTS2, UCHAR PTS3)
{
    return load_inner() != 0 ? IFD_COMMUNICATION_ERROR : inner.set_protocol(Lun, Protocol, Flags, PTS1, PTS2, PTS3);
}

RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength)
{
    return load_inner() != 0 ? IFD_COMMUNICATION_ERROR : inner.power(Lun, Action, Atr, AtrLength);
}

RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer, DWORD TxLength, PUCHAR RxBuffer,
                               PDWORD RxLength, PSCARD_IO_HEADER RecvPci)
{
    return load_inner() != 0 ? IFD_COMMUNICATION_ERROR
                             : inner.transmit(Lun, SendPci, TxBuffer, TxLength, RxBuffer, RxLength, RecvPci);
}

RESPONSECODE IFDHICCPresence(DWORD Lun)
{
    return load_inner() != 0 ? IFD_COMMUNICATION_ERROR : inner.presence(Lun);
}
