# Builds the native part of the quorvale module from the conversion core's own sources: core/ holds
# a copy of the repository's convert/ and platform/ (scripts/package.sh python puts it there).
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

here = Path(__file__).parent
core = here / "core"

# The conversion of one list and the POSIX platform layer under it: no walk, no dialogs.
sources = [
    "convert/convert_library.cpp",
    "convert/convert_list.cpp",
    "convert/convert_options.cpp",
    "convert/cue_checks.cpp",
    "convert/cue_line.cpp",
    "convert/frame_rate.cpp",
    "convert/text_reader.cpp",
    "convert/vtt_writer.cpp",
    "platform/code_page.cpp",
    "platform/cstring.cpp",
    "platform/folder.cpp",
    "platform/utf8.cpp",
    "platform/posix/code_page_posix.cpp",
    "platform/posix/folder_posix.cpp",
    "platform/posix/input_file_posix.cpp",
    "platform/posix/output_file_posix.cpp",
    "platform/posix/path_codec.cpp",
    "platform/posix/paths_posix.cpp",
    "platform/posix/standard_streams_posix.cpp",
]

extension = Pybind11Extension(
    "quorvale._quorvale",
    ["src/quorvale_module.cpp"] + [str(Path("core") / s) for s in sources if s.endswith(".cpp")],
    include_dirs=[str(core)],
    cxx_std=20,
    extra_compile_args=["-Wall", "-Wextra", "-Werror", "-O2"],
)

setup(ext_modules=[extension])
