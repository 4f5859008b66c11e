"""Subtitle lists to WebVTT, as quorvale-convert converts them.

    import quorvale
    r = quorvale.convert(data, frame_rate=25, timecode="smpte", offset="-10:00:00:00", encoding="cp949")
    r.vtt, r.cues, r.warnings, r.lines_passed_over
    report = quorvale.convert_file("ep1.txt", "ep1.vtt", frame_rate=25)

Every option is optional and means what quorvale-convert's option of the same name means.
"""

from __future__ import annotations

import os
from importlib.metadata import version as _metadata_version
from dataclasses import dataclass, field
from typing import Iterator, List, Mapping, NamedTuple, Optional, Sequence, Union, overload

from . import _quorvale

__all__ = ["Cue", "CueList", "Warning", "Result", "FileReport", "convert", "convert_file"]

__version__ = _metadata_version("quorvale")


class Cue(NamedTuple):
    """A cue: the line it starts on (from 1), its times in milliseconds (None where the list's
    times are no WebVTT times) and its text, lines joined by '\\n'."""

    line: int
    start: Optional[int]
    end: Optional[int]
    text: str


class Warning(NamedTuple):  # noqa: A001 - the name the report uses
    """What a WebVTT reader will mind about a line, or a limit of the guidelines it is past, in
    quorvale-convert's words; guideline names that limit as its option does ("max-cps")."""

    line: int
    message: str
    guideline: Optional[str] = None


class CueList(Sequence[Cue]):
    """The cues of a list, each made a Cue when it is read: a long list costs little until then."""

    def __init__(self, store: "_quorvale.CueStore") -> None:
        self._store = store

    def __len__(self) -> int:
        return len(self._store)

    @overload
    def __getitem__(self, index: int) -> Cue: ...

    @overload
    def __getitem__(self, index: slice) -> List[Cue]: ...

    def __getitem__(self, index: Union[int, slice]) -> Union[Cue, List[Cue]]:
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(len(self)))]
        if index < 0:
            index += len(self)
        if not 0 <= index < len(self):
            raise IndexError("cue index out of range")
        return Cue(*self._store.get(index))

    def __iter__(self) -> Iterator[Cue]:
        get = self._store.get
        return (Cue(*get(i)) for i in range(len(self)))

    def __eq__(self, other: object) -> bool:
        if isinstance(other, (CueList, list, tuple)):
            return len(self) == len(other) and all(a == b for a, b in zip(self, other))
        return NotImplemented

    def __repr__(self) -> str:
        return f"CueList({list(self)!r})" if len(self) <= 10 else f"<CueList of {len(self)} cues>"


@dataclass(frozen=True)
class Result:
    """What convert() made: the .vtt bytes and the report of the list."""

    vtt: bytes
    cues: CueList = field(repr=False)
    warnings: List[Warning]
    lines_passed_over: int


@dataclass(frozen=True)
class FileReport:
    """What convert_file() did: the cues written, the warnings (the first 1000; more_warnings counts
    the rest) and the lines before the first cue that were passed over."""

    cues: int
    warnings: List[Warning]
    more_warnings: int
    lines_passed_over: int


PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _number_text(name: str, value: object) -> str:
    # bool is an int to Python, but no frame rate.
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise TypeError(f"{name}: a number or a string is needed, not {type(value).__name__}")
    return value if isinstance(value, str) else repr(value)


def _text(name: str, value: object) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name}: a string is needed, not {type(value).__name__}")
    return value


# The limits of guidelines: guidelines={"max_cps": 15} is --guidelines --max-cps 15.
_GUIDELINE_LIMITS = ("max_cps", "max_chars", "max_lines", "min_duration", "max_duration", "min_gap")

Guidelines = Union[bool, Mapping[str, Union[int, float, str]], None]


def _guideline_options(guidelines: object) -> list:
    if guidelines is None or guidelines is False:
        return []
    options = [("guidelines", "", "guidelines")]
    if guidelines is True:
        return options
    if not isinstance(guidelines, Mapping):
        raise TypeError(f"guidelines: True, False or a mapping of limits is needed, not {type(guidelines).__name__}")
    for limit, value in guidelines.items():
        name = f"guidelines[{limit!r}]"
        if limit not in _GUIDELINE_LIMITS:
            raise TypeError(f"{name}: no such limit ({', '.join(_GUIDELINE_LIMITS)})")
        options.append((limit.replace("_", "-"), _number_text(name, value), name))
    return options


def _options(frame_rate: object, timecode: object, offset: object, encoding: object, guidelines: object) -> list:
    """The options given, as (quorvale-convert's name, text, our name); the core checks each."""
    options = []
    if frame_rate is not None:
        options.append(("frame-rate", _number_text("frame_rate", frame_rate), "frame_rate"))
    if timecode is not None:
        options.append(("timecode", _text("timecode", timecode), "timecode"))
    if offset is not None:
        options.append(("offset", _text("offset", offset), "offset"))
    if encoding is not None:
        options.append(("encoding", _text("encoding", encoding), "encoding"))
    return options + _guideline_options(guidelines)


def convert(
    data: Union[bytes, bytearray, memoryview],
    *,
    frame_rate: Union[int, float, str, None] = None,
    timecode: Optional[str] = None,
    offset: Optional[str] = None,
    encoding: Optional[str] = None,
    guidelines: Guidelines = None,
    cues: bool = True,
) -> Result:
    """Converts one subtitle list (its bytes, in any encoding quorvale-convert reads) into WebVTT.

    Raises TypeError or ValueError, naming the option, for an option it does not take. With
    cues=False the cues are not listed (Result.cues is empty), which saves their memory.
    """
    if isinstance(data, str):
        raise TypeError("data: bytes are needed, not str (encode it, or pass the file's bytes)")
    vtt, cue_list, warnings, _count, passed_over = _quorvale.convert(
        data, _options(frame_rate, timecode, offset, encoding, guidelines), bool(cues)
    )
    return Result(
        vtt=vtt,
        cues=CueList(cue_list),
        warnings=[Warning(*w) for w in warnings],
        lines_passed_over=passed_over,
    )


def convert_file(
    input: PathLike,  # noqa: A002 - the name quorvale-convert's report uses
    output: PathLike,
    *,
    frame_rate: Union[int, float, str, None] = None,
    timecode: Optional[str] = None,
    offset: Optional[str] = None,
    encoding: Optional[str] = None,
    guidelines: Guidelines = None,
) -> FileReport:
    """Converts the list at input into the .vtt at output, reading and writing a piece at a time.

    The .vtt is written to a temporary file beside it and put in place only when complete: on any
    failure an existing file at output stays as it was. Raises OSError with quorvale-convert's
    words ("cannot open ep1.txt: no such file or directory") when the list cannot be converted.
    """
    cues, warnings, count, passed_over = _quorvale.convert_file(
        os.fsencode(input), os.fsencode(output), _options(frame_rate, timecode, offset, encoding, guidelines)
    )
    kept = [Warning(*w) for w in warnings]
    return FileReport(cues=cues, warnings=kept, more_warnings=count - len(kept), lines_passed_over=passed_over)
