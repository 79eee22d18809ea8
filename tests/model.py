"""What tempcheck must answer, and where it stops reading, worked out from its reading rules alone
(the manual page's Input section) and its answers, which every test takes from here by name."""

from dataclasses import dataclass
from typing import Callable

WHITESPACE = b"\t\n\v\f\r "
DIGITS = b"0123456789"
INT_MIN, INT_MAX = -(2**31), 2**31 - 1


@dataclass(frozen=True)
class Answer:
    name: str  # as the case table and the tests call it
    text: str  # as it is read, written to standard output in GBK
    holds: Callable[[int], bool]  # for the readings it answers

    @property
    def gbk(self) -> bytes:
        return self.text.encode("gbk")


ANSWERS = [
    Answer(name="low", text="低温", holds=lambda reading: reading < 0),
    Answer(name="normal", text="正常温度", holds=lambda reading: reading >= 0),
]
BY_NAME = {answer.name: answer for answer in ANSWERS}


def read(data: bytes) -> tuple[int, int]:
    """The reading taken from the start of `data`, and the offset of the first byte left unread:
    the byte that ended the number, or len(data) where the input ended first. A sign with no
    digit after it stays read."""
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


def answer(reading: int) -> Answer:
    """The one answer that holds for `reading`."""
    holding = [answer for answer in ANSWERS if answer.holds(reading)]
    if len(holding) != 1:
        raise ValueError(f"{reading} has {len(holding)} answers: {[a.name for a in holding]}")
    return holding[0]


def message(data: bytes) -> bytes:
    """What tempcheck writes for the input `data`."""
    return answer(read(data)[0]).gbk
