"""The build backend of the plyx module (PEP 517), on the standard library
alone: `pip install` of the source distribution works offline, with or
without build isolation, in any CPython from 3.9 on, with no setuptools or
wheel installed.

The extension is compiled by the project's own CMake files (the library
under core/, then bindings/python), for the interpreter that runs this
file, with pybind11's CMake package: Debian's pybind11-dev, or the
`pybind11` package of the interpreter when it has one.

The source distribution mirrors the repository: the top-level CMake files,
the library, the program (the top level adds it), and bindings/python, with
this file and pyproject.toml also at its root.

Run from a clone, it makes both files (what `make python` does), or the
source distribution alone:
    python3 bindings/python/plyx_build.py OUT_DIR [BUILD_DIR]
    python3 bindings/python/plyx_build.py --sdist OUT_DIR

config_settings (pip's --config-settings): "build-dir", a directory kept
between builds instead of a temporary one (also PLYX_BUILD_DIR in the
environment); "jobs", the compile's parallelism (also
CMAKE_BUILD_PARALLEL_LEVEL).
"""
import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

NAME = "plyx"
SUMMARY = "Merge layered JSON and TOML configuration, with overrides and ${...} interpolation"
REQUIRES_PYTHON = ">=3.9"
CLASSIFIERS = (
    "License :: OSI Approved :: MIT License",
    "Programming Language :: C++",
    "Programming Language :: Python :: 3",
    "Programming Language :: Python :: Implementation :: CPython",
    "Operating System :: POSIX :: Linux",
    "Typing :: Typed",
)
# What the source distribution holds of the project, beside this directory's
# files at its root. The library's sources are found by its own CMake file.
PROJECT_FILES = ("CMakeLists.txt", "LICENSE")
PROJECT_DIRS = ("cmake", "core", "cli", "doc", "completions")
MODULE_DIR = "bindings/python"
MODULE_PARTS = ("CMakeLists.txt", "README.md", "pyproject.toml", "plyx_build.py", "src", "plyx")
HERE = os.path.dirname(os.path.abspath(__file__))


def _project_root():
    """The directory of the top-level CMakeLists.txt: this file's own in a
    source distribution, two levels up in a clone."""
    for candidate in (HERE, os.path.dirname(os.path.dirname(HERE))):
        if os.path.isfile(os.path.join(candidate, "core", "CMakeLists.txt")):
            return candidate
    raise RuntimeError(f"plyx: no project (core/CMakeLists.txt) at or above {HERE}")


def _version(root):
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(plyx VERSION ([0-9][0-9.]*)", f.read())
    if not found:
        raise RuntimeError("plyx: the top-level CMakeLists.txt names no version")
    return found.group(1)


def _metadata(root):
    with open(os.path.join(root, MODULE_DIR, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {NAME}",
        f"Version: {_version(root)}",
        f"Summary: {SUMMARY}",
        "License: MIT",
        f"Requires-Python: {REQUIRES_PYTHON}",
        *(f"Classifier: {c}" for c in CLASSIFIERS),
        "Description-Content-Type: text/markdown",
    ]
    return "\n".join(lines) + "\n\n" + readme


def _add_tree(tar, source, name):
    if os.path.isdir(source):
        for entry in sorted(os.listdir(source)):
            if entry == "__pycache__" or entry.endswith(".pyc"):
                continue
            _add_tree(tar, os.path.join(source, entry), f"{name}/{entry}")
    else:
        info = tar.gettarinfo(source, name)
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        with open(source, "rb") as f:
            tar.addfile(info, f)


def _add_bytes(tar, name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = 0o644
    tar.addfile(info, io.BytesIO(data))


def build_sdist(sdist_directory, config_settings=None):
    root = _project_root()
    base = f"{NAME}-{_version(root)}"
    path = os.path.join(sdist_directory, base + ".tar.gz")
    module = os.path.join(root, MODULE_DIR)
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        _add_bytes(tar, f"{base}/PKG-INFO", _metadata(root).encode("utf-8"))
        for name in ("pyproject.toml", "plyx_build.py", "README.md"):
            _add_tree(tar, os.path.join(module, name), f"{base}/{name}")
        for name in PROJECT_FILES + PROJECT_DIRS:
            _add_tree(tar, os.path.join(root, name), f"{base}/{name}")
        for name in MODULE_PARTS:
            _add_tree(tar, os.path.join(module, name), f"{base}/{MODULE_DIR}/{name}")
    return os.path.basename(path)


def _tag():
    """The wheel's tag for this interpreter: cp311-cp311-linux_x86_64."""
    if sys.implementation.name != "cpython":
        raise RuntimeError(f"plyx: the module is built for CPython, not {sys.implementation.name}")
    python = f"cp{sys.version_info[0]}{sys.version_info[1]}"
    abi = python + getattr(sys, "abiflags", "")
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{python}-{abi}-{platform}"


def _pybind11_dir():
    """The interpreter's own pybind11's CMake package, when it has one;
    otherwise CMake finds Debian's (/usr/lib/cmake/pybind11)."""
    try:
        import pybind11
    except ImportError:
        return None
    return pybind11.get_cmake_dir()


def _setting(config_settings, key, variable):
    value = (config_settings or {}).get(key) or os.environ.get(variable)
    return value or None


def _run(command, log):
    log.write("$ " + " ".join(command) + "\n")
    log.flush()
    done = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError(f"plyx: `{' '.join(command)}` failed (status {done.returncode}); its output is above")


def _compile(root, build_dir, jobs):
    """CMake configures the project for this interpreter and builds the
    module alone; the package is then laid out in BUILD_DIR/bindings/python/plyx."""
    if shutil.which("cmake") is None:
        raise RuntimeError("plyx: building the module needs CMake 3.25 or later and a C++23 compiler (GCC 12); "
                           "on Debian, `make setup` in a clone installs them")
    # A kept build directory may have found another interpreter before:
    # what CMake remembers of it goes, and the library's objects stay.
    configure = ["cmake", "-S", root, "-B", build_dir, "-U", "Python_*", "-U", "_Python_*", "-U", "pybind11_*",
                 "-DCMAKE_BUILD_TYPE=Release", "-DPLYX_TESTS=OFF", "-DPLYX_NODE=OFF", "-DPLYX_PYTHON=ON",
                 f"-DPython_EXECUTABLE={sys.executable}"]
    if shutil.which("ninja") and not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        configure += ["-G", "Ninja"]
    pybind11_dir = _pybind11_dir()
    if pybind11_dir:
        configure.append(f"-Dpybind11_DIR={pybind11_dir}")
    # CMake's output goes to standard error, which pip shows with -v and on
    # failure.
    log = sys.stderr
    _run(configure, log)
    _run(["cmake", "--build", build_dir, "--target", "plyx-python", "--parallel", str(jobs)], log)
    return os.path.join(build_dir, MODULE_DIR, NAME)


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(path, package, root, tag):
    version = _version(root)
    dist_info = f"{NAME}-{version}.dist-info"
    # A kept build directory may hold the extension built for other
    # interpreters too.
    extension = "_plyx" + sysconfig.get_config_var("EXT_SUFFIX")
    files = []
    for entry in sorted(os.listdir(package)):
        if entry.endswith((".py", ".pyi")) or entry in ("py.typed", extension):
            with open(os.path.join(package, entry), "rb") as f:
                files.append((f"{NAME}/{entry}", f.read()))
    with open(os.path.join(root, "LICENSE"), "rb") as f:
        files.append((f"{dist_info}/LICENSE", f.read()))
    wheel = f"Wheel-Version: 1.0\nGenerator: plyx_build\nRoot-Is-Purelib: false\nTag: {tag}\n"
    files += [
        (f"{dist_info}/METADATA", _metadata(root).encode("utf-8")),
        (f"{dist_info}/WHEEL", wheel.encode("ascii")),
        (f"{dist_info}/top_level.txt", f"{NAME}\n".encode("ascii")),
    ]
    record = "".join(_record_line(name, data) + "\n" for name, data in files) + f"{dist_info}/RECORD,,\n"
    files.append((f"{dist_info}/RECORD", record.encode("utf-8")))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if name.endswith(".so") else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    root = _project_root()
    tag = _tag()
    jobs = int(_setting(config_settings, "jobs", "CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count() or 2)
    kept = _setting(config_settings, "build-dir", "PLYX_BUILD_DIR")
    build_dir = os.path.abspath(kept) if kept else tempfile.mkdtemp(prefix="plyx-build-")
    try:
        package = _compile(root, build_dir, jobs)
        name = f"{NAME}-{_version(root)}-{tag}.whl"
        _write_wheel(os.path.join(wheel_directory, name), package, root, tag)
    finally:
        if not kept:
            shutil.rmtree(build_dir, ignore_errors=True)
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


if __name__ == "__main__":
    arguments = sys.argv[1:]
    sdist_only = arguments[:1] == ["--sdist"]
    if sdist_only:
        arguments = arguments[1:]
    if len(arguments) not in (1, 2) or (sdist_only and len(arguments) != 1):
        sys.exit("usage: plyx_build.py [--sdist] OUT_DIR [BUILD_DIR]")
    out = os.path.abspath(arguments[0])
    os.makedirs(out, exist_ok=True)
    print(os.path.join(out, build_sdist(out)))
    if not sdist_only:
        settings = {"build-dir": arguments[1]} if len(arguments) == 2 else None
        print(os.path.join(out, build_wheel(out, settings)))
