"""What tempcheck must answer for a given input, worked out from its reading
rules alone (the manual page's Input section), for the differential test in
behaviour.py and the messages that harness.py expects."""

LOW = "低温".encode("gbk")
NORMAL = "正常温度".encode("gbk")

WHITESPACE = b"\t\n\v\f\r "
DIGITS = b"0123456789"
INT_MIN, INT_MAX = -(2**31), 2**31 - 1


def reading(data: bytes) -> int:
    """The value read from the start of `data`."""
    i = 0
    while i < len(data) and data[i] in WHITESPACE:
        i += 1
    negative = False
    if i < len(data) and data[i] in b"+-":
        negative = data[i] == ord("-")
        i += 1
    end = i
    while end < len(data) and data[end] in DIGITS:
        end += 1
    digits = data[i:end].lstrip(b"0")
    if not digits:
        return 0  # no digit at all, or only zeros
    if len(digits) > 10:  # beyond any 32-bit value, whatever the digits
        return INT_MIN if negative else INT_MAX
    value = -int(digits) if negative else int(digits)
    return max(INT_MIN, min(INT_MAX, value))


def message(data: bytes) -> bytes:
    return LOW if reading(data) < 0 else NORMAL
