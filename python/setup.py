"""Puts the C library and the add-on image into the package, so that the wheel needs nothing
else: from the package's _lib/ where an sdist holds them, else from the CMake build tree that
MPEG_AUDIO_BUILD_DIR names (by default the repository's build/)."""

import os
import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
LIBRARIES = ("libmpeg-audio-decoder.so", "audio_decoder_addon.so")


def library_files():
    packaged = HERE / "mpeg_audio" / "_lib"
    if all((packaged / name).exists() for name in LIBRARIES):
        return [packaged / name for name in LIBRARIES]
    build = Path(os.environ.get("MPEG_AUDIO_BUILD_DIR", HERE.parent / "build"))
    found = [build / name for name in LIBRARIES]
    missing = [str(path) for path in found if not path.exists()]
    if missing:
        raise SystemExit(f"mpeg_audio: {', '.join(missing)} not found: build the library "
                         "first (cmake --build build) or name its build tree in "
                         "MPEG_AUDIO_BUILD_DIR")
    return found


def copy_libraries(package_dir):
    target = Path(package_dir) / "mpeg_audio" / "_lib"
    target.mkdir(parents=True, exist_ok=True)
    for source in library_files():
        # The file itself, not the build tree's symbolic link to it.
        shutil.copyfile(source.resolve(), target / source.name)


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
        copy_libraries(self.build_lib)


class SdistWithLibraries(sdist):
    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        copy_libraries(base_dir)


class LibraryWheel(bdist_wheel):
    """Tied to the platform by the libraries it carries, to no Python version: ctypes loads
    them."""

    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        return ("py3", "none", super().get_tag()[2])


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibraries, "sdist": SdistWithLibraries,
                "bdist_wheel": LibraryWheel},
      distclass=BinaryDistribution)
