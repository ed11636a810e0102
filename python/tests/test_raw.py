"""The raw layer: its type table against the header, and how the library is found."""

import ctypes
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import LIBRARY, PACKAGE_ROOT, REPO
from tarvenix import raw

HEADER = REPO / "library" / "tarvenix.h"

C_TYPES = {
    "uint8_t": ctypes.c_uint8, "uint16_t": ctypes.c_uint16, "uint32_t": ctypes.c_uint32,
    "int32_t": ctypes.c_int32, "float": ctypes.c_float,
    "const char *": ctypes.c_char_p, "char *": ctypes.POINTER(ctypes.c_char),
    "const uint16_t *": ctypes.POINTER(ctypes.c_uint16), "uint16_t *": ctypes.POINTER(ctypes.c_uint16),
    "float *": ctypes.POINTER(ctypes.c_float), "int32_t *": ctypes.POINTER(ctypes.c_int32),
    "MessageSink": raw.MessageSink,
}


def _header_text():
    text = HEADER.read_text(encoding="latin-1")
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def _c_type(decl: str, with_name: bool):
    decl = " ".join(decl.replace("*", " * ").split())   # "const uint16_t * list"
    if with_name:
        decl = re.sub(r"\s+\w+$", "", decl)             # drop the parameter name
    if decl == "void":
        return None
    assert decl in C_TYPES, f"type '{decl}' not in the test's map"
    return C_TYPES[decl]


def header_prototypes():
    """{name: (restype, [argtypes])} from the header's TARVENIX_API declarations."""
    protos = {}
    for ret, name, args in re.findall(r"TARVENIX_API\s+([\w\s\*]+?)\s*\b(\w+)\s*\(([^)]*)\)\s*;",
                                      _header_text()):
        args = args.strip()
        argtypes = [] if args in ("", "void") else [_c_type(a, True) for a in args.split(",")]
        protos[name] = (_c_type(ret, False), argtypes)
    return protos


def header_ordinals():
    return {n: int(o) for n, o in re.findall(r"TARVENIX_ORD_(\w+)\s*=\s*(\d+)", _header_text())}


def test_type_table_matches_the_header():
    protos, ordinals = header_prototypes(), header_ordinals()
    assert len(protos) == 45 and len(raw.EXPORTS) == 45
    assert sorted(protos) == sorted(e.name for e in raw.EXPORTS)
    for e in raw.EXPORTS:
        restype, argtypes = protos[e.name]
        assert ordinals[e.name] == e.ordinal, e.name
        assert e.restype is restype, f"{e.name}: result {e.restype} in the table, {restype} in the header"
        assert list(e.argtypes) == argtypes, f"{e.name}: arguments {e.argtypes} vs {argtypes}"
    # the sink's own signature
    m = re.search(r"typedef\s+void\s*\(\s*\*\s*MessageSink\s*\)\s*\(\s*const\s+char\s*\*\s*\w*\s*\)",
                  _header_text())
    assert m and raw.MessageSink._restype_ is None and raw.MessageSink._argtypes_ == (ctypes.c_char_p,)


def test_every_export_is_declared_on_the_loaded_library():
    lib = raw.load()
    for e in raw.EXPORTS:
        fn = getattr(lib, e.name)
        assert fn.restype is e.restype and list(fn.argtypes) == list(e.argtypes), e.name
    # a float result arrives as a float, not as the integer of a default restype
    assert isinstance(lib.GetADRefVoltage(), float)


def _load_in_child(env_changes, cwd):
    env = dict(os.environ)
    for k, v in env_changes.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    code = ("from tarvenix import raw\n"
            "try:\n    raw.load(); print(raw.library_path())\n"
            "except raw.LibraryNotFound as e:\n    print('NOT FOUND', e)\n")
    out = subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True, text=True,
                         timeout=60)
    assert out.returncode == 0, out.stderr
    return out.stdout


def test_library_is_found_by_variable_beside_the_package_and_on_the_library_path(tmp_path):
    # a copy of the package with the library beside it
    beside = tmp_path / "site"
    shutil.copytree(PACKAGE_ROOT / "tarvenix", beside / "tarvenix",
                    ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(LIBRARY, beside / "libtarvenix.so.1")
    cases = [
        ({"TARVENIX_LIBRARY": str(LIBRARY)}, str(LIBRARY)),
        ({"TARVENIX_LIBRARY": None, "PYTHONPATH": str(beside)}, str(beside / "libtarvenix.so.1")),
        # by SONAME when the build made it, else by the unversioned name
        ({"TARVENIX_LIBRARY": None, "LD_LIBRARY_PATH": str(LIBRARY.parent)},
         "libtarvenix.so.1" if (LIBRARY.parent / "libtarvenix.so.1").exists() else "libtarvenix.so"),
    ]
    for env, expected in cases:
        assert _load_in_child(env, tmp_path).strip() == expected, env
    missing = _load_in_child({"TARVENIX_LIBRARY": str(tmp_path / "nowhere.so")}, tmp_path)
    assert missing.startswith("NOT FOUND") and "TARVENIX_LIBRARY" in missing and "nowhere.so" in missing


def _import_from(site: Path, tmp_path: Path) -> str:
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    out = subprocess.run([sys.executable, "-c", "import tarvenix; print(tarvenix.__file__)"], env=env,
                         cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return out.stdout.strip()


def test_package_installs_with_pip_and_with_cmake(tmp_path):
    # pip from a copy of the source, so that nothing is written into the work tree
    src = tmp_path / "src"
    shutil.copytree(PACKAGE_ROOT, src, ignore=shutil.ignore_patterns("__pycache__", "tests", "*.egg-info"))
    site = tmp_path / "site"
    pip = subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-deps",
                          "--no-index", "--target", str(site), str(src)],
                         capture_output=True, text=True, timeout=300)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    assert _import_from(site, tmp_path) == str(site / "tarvenix" / "__init__.py")
    assert (site / "bin" / "tarvenix-plot").is_file()
    # the license where the packaging tools look for it
    info = site / "tarvenix-1.0.dist-info"
    metadata = (info / "METADATA").read_text()
    assert "License: MIT\n" in metadata and "Classifier: License :: OSI Approved :: MIT License\n" in metadata
    assert (info / "LICENSE").read_text() == (PACKAGE_ROOT.parent / "LICENSE").read_text()

    build = os.environ.get("TARVENIX_BUILD_DIR")
    if not build:
        pytest.skip("TARVENIX_BUILD_DIR not set (CTest sets it)")
    prefix = tmp_path / "prefix"
    inst = subprocess.run(["cmake", "--install", build, "--prefix", str(prefix), "--component", "python"],
                          capture_output=True, text=True, timeout=120)
    assert inst.returncode == 0, inst.stdout + inst.stderr
    cm_site = prefix / "lib" / "python3" / "dist-packages"
    assert _import_from(cm_site, tmp_path) == str(cm_site / "tarvenix" / "__init__.py")
    assert not list(cm_site.rglob("__pycache__"))
