# Builds the native part of the quorvale module from the conversion core's own sources: core/ holds
# a copy of the repository's convert/ and platform/ (scripts/package.sh python puts it there).
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

here = Path(__file__).parent
core = here / "core"

# The conversion of one list and the POSIX platform layer under it: no walk, no dialogs.
WALK = {"convert_folder.cpp", "title_claims.cpp"}
PLATFORM = [
    "code_page.cpp",
    "cstring.cpp",
    "folder.cpp",
    "utf8.cpp",
    "posix/code_page_posix.cpp",
    "posix/folder_posix.cpp",
    "posix/input_file_posix.cpp",
    "posix/output_file_posix.cpp",
    "posix/path_codec.cpp",
    "posix/paths_posix.cpp",
    "posix/standard_streams_posix.cpp",
]
sources = sorted(f"core/convert/{p.name}" for p in (core / "convert").glob("*.cpp") if p.name not in WALK)
sources += [f"core/platform/{name}" for name in PLATFORM]

extension = Pybind11Extension(
    "quorvale._quorvale",
    ["src/quorvale_module.cpp"] + sources,
    include_dirs=[str(core)],
    cxx_std=20,
    extra_compile_args=["-Wall", "-Wextra", "-Werror", "-O2"],
)

setup(ext_modules=[extension])
