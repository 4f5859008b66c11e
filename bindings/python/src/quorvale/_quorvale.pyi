# The native part of the quorvale module; quorvale/__init__.py is its interface.
from typing import List, Optional, Sequence, Tuple, Union

_Options = Sequence[Tuple[str, str, str]]

class CueStore:
    def __len__(self) -> int: ...
    def get(self, index: int) -> Tuple[int, Optional[int], Optional[int], str]: ...

def convert(
    data: Union[bytes, bytearray, memoryview], options: _Options, cues: bool
) -> Tuple[bytes, CueStore, List[Tuple[int, str, Optional[str]]], int, int]: ...
def convert_file(
    input: bytes, output: bytes, options: _Options
) -> Tuple[int, List[Tuple[int, str, Optional[str]]], int, int]: ...
