"""What tempcheck must answer, and where it stops reading, worked out from its
reading rules alone (the manual page's Input section); its messages."""

LOW = "低温".encode("gbk")
NORMAL = "正常温度".encode("gbk")

WHITESPACE = b"\t\n\v\f\r "
DIGITS = b"0123456789"
INT_MIN, INT_MAX = -(2**31), 2**31 - 1


def read(data: bytes) -> tuple[int, int]:
    """The value read from the start of `data`, and the offset of the first
    byte left unread: the byte that ended the number, or len(data) where the
    input ended first. A sign with no digit after it stays read."""
    i = 0
    while i < len(data) and data[i] in WHITESPACE:
        i += 1
    negative = data[i : i + 1] == b"-"
    if data[i : i + 1] in (b"-", b"+"):
        i += 1
    end = i
    while end < len(data) and data[end] in DIGITS:
        end += 1
    digits = data[i:end].lstrip(b"0")
    if len(digits) > 10:  # beyond any 32-bit value, whatever the digits
        return (INT_MIN if negative else INT_MAX), end
    value = -int(digits or b"0") if negative else int(digits or b"0")
    return max(INT_MIN, min(INT_MAX, value)), end


def message(data: bytes) -> bytes:
    return LOW if read(data)[0] < 0 else NORMAL
