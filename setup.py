"""Builds the capsift Python package through CMake: the extension modules of
python/CMakeLists.txt and the shared libraries they load (found beside
them) in the pure-Python package python/capsift.

CAPSIFT_BUILD_DIR names the CMake build tree (default: under setuptools'
build folder); CAPSIFT_JOBS the build's parallel jobs (default 2)."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(capsift VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Builds the extension modules with CMake, for the interpreter running
    the build."""

    def build_extension(self, ext: Extension) -> None:
        build = os.environ.get("CAPSIFT_BUILD_DIR") or str(
            pathlib.Path(self.build_temp).resolve() / "cmake"
        )
        package = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        package.mkdir(parents=True, exist_ok=True)
        # The interpreter itself, not a virtualenv's link to it: the build
        # tree may outlive the environment (the test suite's does), and its
        # cache must name an interpreter that is still there.
        python = os.path.realpath(sys.executable)
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", build, "-DCMAKE_BUILD_TYPE=Release",
             "-DCAPSIFT_SANITIZE=OFF", "-DCAPSIFT_BUILD_TESTS=OFF", "-DCAPSIFT_BUILD_FUZZ=OFF",
             "-DCAPSIFT_INSTALL=ON", "-DCAPSIFT_BUILD_PYTHON=ON",
             f"-DPython3_EXECUTABLE={python}"],
            check=True,
        )
        subprocess.run(
            ["cmake", "--build", build, "--target", "capsift_python",
             "--parallel", os.environ.get("CAPSIFT_JOBS", "2")],
            check=True,
        )
        built = pathlib.Path(build) / "python" / "capsift"
        for module in [*built.glob("_capsift*.so"), *built.glob("libcapsift*.so.*")]:
            shutil.copy2(module, package / module.name)


setup(
    version=version(),
    package_dir={"": "python"},
    packages=["capsift", "capsift.batch"],
    package_data={"capsift": ["py.typed", "__init__.pyi"]},
    ext_modules=[Extension("capsift._capsift", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
