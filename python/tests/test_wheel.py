"""The wheel that python3 -m build makes carries the library and the add-on image: installed
into a fresh virtual environment, it decodes with nothing else."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np

from conftest import REPOSITORY, mpadec_samples, vector


def test_the_wheel_decodes_alone(tmp_path: Path) -> None:
    source = tmp_path / "source"
    shutil.copytree(REPOSITORY / "python", source,
                    ignore=shutil.ignore_patterns("_lib", "build", "dist", "*.egg-info",
                                                  "__pycache__"))
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("MPEG_AUDIO_LIBRARY", "PYTHONPATH")}
    library = Path(os.environ["MPEG_AUDIO_LIBRARY"])
    subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir",
                    str(tmp_path / "dist"), str(source)], check=True, capture_output=True,
                   env=dict(environment, MPEG_AUDIO_BUILD_DIR=str(library.parent)))
    wheels = list((tmp_path / "dist").glob("mpeg_audio-*-py3-none-*.whl"))
    assert len(wheels) == 1
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "--quiet",
                    "--no-index", "--no-deps", str(wheels[0])], check=True, env=environment)
    name = "conformance/l3-si.bit"
    output = tmp_path / "samples.npy"
    subprocess.run([str(venv / "bin" / "python"), "-c",
                    "import sys, numpy, mpeg_audio; "
                    "assert 'site-packages' in mpeg_audio.__file__; "
                    "numpy.save(sys.argv[2], mpeg_audio.read(sys.argv[1], 'int16', "
                    "always_2d=True)[0])", str(vector(name)), str(output)],
                   check=True, cwd=tmp_path, env=environment)
    np.testing.assert_array_equal(np.load(output), mpadec_samples(name))
