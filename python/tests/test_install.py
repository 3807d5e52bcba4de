"""`pip install --no-build-isolation .` builds and installs the package
offline with Debian's tools, in a virtualenv that sees Debian's packages."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_pip_install_in_a_system_site_packages_venv(tmp_path):
    if shutil.which("cmake") is None:
        pytest.skip("cmake is not on PATH")
    try:
        import setuptools  # noqa: F401
        import venv  # noqa: F401
    except ImportError as missing:
        pytest.skip(f"{missing.name} is not installed (python3-setuptools, python3-venv)")
    venv_dir = tmp_path / "venv"
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv_dir],
                          capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"python3 -m venv cannot run here: {made.stderr.strip()}")
    python = venv_dir / "bin" / "python"
    # The suite's own build tree of the modules when CTest names it (its
    # options are setup.py's, so the build finds them built), else a new one.
    build = os.environ.get("CAPSIFT_PIP_BUILD_DIR") or str(tmp_path / "build")
    env = dict(os.environ, CAPSIFT_BUILD_DIR=build, PIP_NO_INDEX="1")
    env.pop("PYTHONPATH", None)
    installed = subprocess.run(
        [python, "-m", "pip", "install", "--no-build-isolation", "--no-deps", str(ROOT)],
        capture_output=True, text=True, env=env, cwd=tmp_path,
    )
    assert installed.returncode == 0, installed.stdout + installed.stderr
    shown = subprocess.run(
        [python, "-c", "import capsift, sys; print(capsift.__file__); "
         "print(len(capsift.tracks(sys.argv[1])))", str(ROOT / "testdata/mkv/i_subtitles_only.mks")],
        capture_output=True, text=True, env=env, cwd=tmp_path,
    )
    assert shown.returncode == 0, shown.stderr
    location, count = shown.stdout.split()
    assert location.startswith(str(venv_dir)) and count == "2"
    script = subprocess.run([venv_dir / "bin" / "capsift-batch", "--help"], capture_output=True,
                            text=True, env=env, cwd=tmp_path)
    assert (script.returncode, script.stderr) == (0, ""), script.stderr
    assert script.stdout.startswith("usage: capsift-batch")


def test_cmake_install_puts_the_package_and_capsift_batch_in_a_prefix(tmp_path):
    """`cmake --install --component python` into a prefix the interpreter
    does not search: the installed capsift-batch runs that prefix's package,
    whose modules load the libraries installed with them, not the build
    tree's."""
    build = os.environ.get("CAPSIFT_MODULE_BUILD_DIR")
    if not build or shutil.which("cmake") is None:
        pytest.skip("needs the modules' build tree (CAPSIFT_MODULE_BUILD_DIR, set by CTest) and "
                    "cmake")
    prefix = tmp_path / "prefix"
    installed = subprocess.run(["cmake", "--install", build, "--component", "python", "--prefix",
                                prefix], capture_output=True, text=True)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    shown = subprocess.run([prefix / "bin" / "capsift-batch", "--help"], capture_output=True,
                           text=True, env=env, cwd=tmp_path)
    assert (shown.returncode, shown.stderr) == (0, ""), shown.stderr
    assert shown.stdout.startswith("usage: capsift-batch")
    site, = prefix.glob("lib/python3*/dist-packages")
    env.pop("LD_LIBRARY_PATH", None)
    found = subprocess.run([sys.executable, "-c", "import capsift, sys; "
                            "print(capsift.__file__, len(capsift.tracks(sys.argv[1])))\n"
                            "for line in open('/proc/self/maps'):\n"
                            "    if 'libcapsift' in line: print(line.split()[-1])",
                            str(ROOT / "testdata/mkv/i_subtitles_only.mks")],
                           capture_output=True, text=True, env=dict(env, PYTHONPATH=str(site)),
                           cwd=tmp_path)
    assert found.returncode == 0, found.stderr
    location, count, *libraries = found.stdout.split()
    assert location.startswith(str(site)) and count == "2"
    assert libraries and all(lib.startswith(str(prefix)) for lib in libraries), libraries
