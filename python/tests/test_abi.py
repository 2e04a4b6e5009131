"""The ctypes declarations against the C header they copy: each struct's size and each
field's offset as a C compiler lays them out, the constants, and the library's version."""

from __future__ import annotations

import ctypes
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import mpeg_audio
from conftest import REPOSITORY
from mpeg_audio import _capi

HEADER = REPOSITORY / "host" / "include" / "mpeg-audio-decoder" / "mpeg_audio.h"
STRUCTS = {"mpa_diagnostic": _capi.Diagnostic, "mpa_options": _capi.Options,
           "mpa_facts": _capi.Facts, "mpa_tag": _capi.Tag, "mpa_change": _capi.Change,
           "mpa_damage": _capi.Damage}


def test_structs_are_laid_out_as_the_header_says(tmp_path: Path) -> None:
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        pytest.skip("no C compiler to lay out the header's structs")
    lines = ["#include <stddef.h>", "#include <stdio.h>", '#include "mpeg_audio.h"',
             "int main(void) {"]
    for name, struct in STRUCTS.items():
        lines.append(f'printf("{name} %zu\\n", sizeof({name}));')
        for field, _ in struct._fields_:
            lines.append(f'printf("{name}.{field} %zu\\n", offsetof({name}, {field}));')
    source = tmp_path / "layout.c"
    source.write_text("\n".join(lines + ["return 0; }"]))
    program = tmp_path / "layout"
    subprocess.run([compiler, "-I", str(HEADER.parent), str(source), "-o", str(program)],
                   check=True)
    laid_out = dict(line.split() for line in
                    subprocess.run([str(program)], capture_output=True, text=True,
                                   check=True).stdout.splitlines())
    for name, struct in STRUCTS.items():
        assert int(laid_out[name]) == ctypes.sizeof(struct), name
        for field, _ in struct._fields_:
            assert int(laid_out[f"{name}.{field}"]) == getattr(struct, field).offset, field


def test_constants_are_the_headers() -> None:
    text = HEADER.read_text()
    declared = {name: int(value) for name, value in
                re.findall(r"\b(MPA_[A-Z0-9_]+) = (-?\d+)", text)}
    mirrored = {name: value for name, value in vars(_capi).items()
                if name.startswith("MPA_") and isinstance(value, int)}
    assert mirrored and all(declared[name] == value for name, value in mirrored.items())
    statuses = {name for name in declared if name.startswith("MPA_ERROR_")}
    assert statuses <= set(mirrored), "a status the package does not know"


def test_the_library_version_is_the_headers() -> None:
    numbers = [re.search(rf"#define MPA_VERSION_{part} (\d+)", HEADER.read_text()).group(1)
               for part in ("MAJOR", "MINOR", "PATCH")]
    assert mpeg_audio.library_version() == ".".join(numbers)
