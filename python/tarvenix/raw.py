"""The library's 45 exports with their exact C argument and result types.

Everything here is a thin ctypes binding: names, ordinals and types as in
``tarvenix.h``. A wrong ``restype`` would silently turn a float result into
an integer (ctypes defaults to ``int``), so every export is declared from
the one table ``EXPORTS`` below, and a test compares that table with the
header's prototypes.

The Pythonic layer is in ``tarvenix.box``; use this module directly only
for register access or to call an export exactly as a C program would.
"""

from __future__ import annotations

import ctypes
import os
from ctypes import (CFUNCTYPE, POINTER, c_char, c_char_p, c_float, c_int32,
                    c_uint8, c_uint16, c_uint32)
from pathlib import Path
from typing import NamedTuple, Optional, Sequence

# One complete text of the library (zero-terminated, Windows-1252).
MessageSink = CFUNCTYPE(None, c_char_p)

u8, u16, u32, i32, f32 = c_uint8, c_uint16, c_uint32, c_int32, c_float
text = c_char_p                      # const char *: file name or path
buffer = POINTER(c_char)             # char *: caller-owned buffer the library writes
u16_array = POINTER(c_uint16)        # ChannelList, sample ring, trigger index
f32_array = POINTER(c_float)         # output array of getADTesDat
i32_ref = POINTER(c_int32)           # AutoSetup's port (in and out)
f32_ref = POINTER(c_float)           # AutoSetup's reference voltage (in and out)


class Export(NamedTuple):
    ordinal: int
    name: str
    restype: Optional[type]          # None: void
    argtypes: Sequence[type]


EXPORTS = (
    Export(1, "outbyte", None, (u8, u8)),
    Export(2, "inbyte", u8, (u8,)),
    Export(3, "outbyte_na", None, (u8,)),
    Export(4, "inbyte_na", u8, ()),
    Export(5, "init_da", i32, (f32,)),
    Export(6, "ShowDARefValues", i32, (i32,)),
    Export(7, "lcasetup", i32, (text,)),
    Export(8, "lcasetup_013", i32, (text,)),
    Export(9, "lcaLPTsetup", u16, (text, i32)),
    Export(10, "lcaMM0setup", u16, (text, i32)),
    Export(11, "UM", u16, (f32,)),
    Export(12, "U0", u16, (f32,)),
    Export(13, "U1", u16, (f32,)),
    Export(14, "SetIT1Volt", u16, (f32,)),
    Export(15, "GetUDC", f32, ()),
    Export(16, "InitTarvenix_EEPROM", i32, (i32,)),
    Export(17, "AutoSetup", i32, (i32, i32, i32_ref, f32_ref)),
    Export(18, "InitTarvenixDevice", i32, (i32,)),
    Export(19, "DeInitTarvenix", i32, ()),
    Export(20, "IsTarvenixParFileWritten", i32, ()),
    Export(21, "IsTarvenixInitialized", i32, ()),
    Export(22, "SetDigitalPortP0", None, (u8,)),
    Export(23, "GetDigitalPortP1", u8, ()),
    Export(24, "BcKestel1SetDigitalPortDir", None, (u8, u8, u8, u8)),
    Export(25, "BcKestel1SetDigitalPort", None, (i32, u8)),
    Export(26, "BcKestel1GetDigitalPort", u8, (i32,)),
    Export(27, "getADV", f32, (u8, u8)),
    Export(28, "getADmStat", u16, (u8, u8, i32)),
    Export(29, "getADVm", f32, (u8, u8, i32)),
    Export(30, "GetADRefVoltage", f32, ()),
    Export(31, "putDAVolt", i32, (u8, f32, u8)),
    Export(32, "BcKestel1putDAVolt", None, (i32, f32, u8)),
    Export(33, "StartPWM16", None, (u8, u8)),
    Export(34, "GetPWM16", f32, (u8, u8)),
    Export(35, "StartFreqM", None, (u8, u8, u16)),
    Export(36, "GetFreqM", f32, (u8, u16)),
    Export(37, "GetCount16", u16, (u8, u8)),
    Export(38, "GetCount32", u32, (u8, u8)),
    Export(39, "FindMaxTesRate", i32, (u16,)),
    # list, ring, post, interval, trigger entry, pre, level (digits), mode,
    # trigger timeout (samples), trigger index
    Export(40, "getADTes", u16, (u16_array, u16_array, u16, u16, i32, u16, u16, u8, u32, u16_array)),
    # list, ring, output, count, interval, trigger entry, pre, level (volts),
    # mode, trigger timeout (samples), trigger index
    Export(41, "getADTesDat", u16, (u16_array, u16_array, f32_array, u16, u16, i32, u16, f32, u8, u32,
                                    u16_array)),
    Export(42, "enableDLLmessages_PortwardInit", i32, (MessageSink,)),
    Export(43, "CopyParaAndLcbFiles2DiademDir", i32, (text,)),
    Export(44, "GetTarvenixDllDir", i32, (buffer, i32)),
    Export(45, "enableDLLmessages_PortwardInitVb", i32, ()),
)

BY_NAME = {e.name: e for e in EXPORTS}

SONAME = "libtarvenix.so.1"
LINKER_NAME = "libtarvenix.so"
RING_SAMPLES = 0x6000                # the sample ring of the transient sampling: 24,576 words
MAX_CHANNELS = 24                    # entries of a ChannelList


class LibraryNotFound(OSError):
    """The shared library could not be found or loaded."""


def _candidates() -> list:
    """Places to look, in order: TARVENIX_LIBRARY, beside the package, the
    library path by SONAME, then by the unversioned name."""
    found = []
    explicit = os.environ.get("TARVENIX_LIBRARY")
    if explicit:
        return [explicit]
    here = Path(__file__).resolve().parent
    dirs = [here, here.parent]
    # <prefix>/lib/python3/dist-packages/tarvenix -> <prefix>/lib
    if here.parent.name in ("dist-packages", "site-packages"):
        dirs.append(here.parent.parent.parent)
    for d in dirs:
        for name in (SONAME, LINKER_NAME):
            if (d / name).is_file():
                found.append(str(d / name))
    found += [SONAME, LINKER_NAME]
    return found


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    for e in EXPORTS:
        fn = getattr(lib, e.name)
        fn.restype = e.restype
        fn.argtypes = list(e.argtypes)
    return lib


_lib: Optional[ctypes.CDLL] = None


def load(path: Optional[str] = None) -> ctypes.CDLL:
    """Loads the library once per process and declares all 45 exports.

    The library reads TARVENIX_DIR when it is loaded, so set that variable
    before the first call. A second call returns the library already loaded
    (the library keeps one device state per process)."""
    global _lib
    if _lib is not None:
        return _lib
    tried = []
    for cand in ([path] if path else _candidates()):
        try:
            lib = ctypes.CDLL(cand)
        except OSError as err:
            tried.append(f"{cand}: {err}")
            continue
        missing = [e.name for e in EXPORTS if not hasattr(lib, e.name)]
        if missing:
            tried.append(f"{cand}: not the Tarvenix library (missing {', '.join(missing[:3])} ...)")
            continue
        _lib = _declare(lib)
        return _lib
    raise LibraryNotFound("libtarvenix could not be loaded; set TARVENIX_LIBRARY to its path.\n  "
                          + "\n  ".join(tried))


def library_path(lib: Optional[ctypes.CDLL] = None) -> str:
    """The file the library was loaded from."""
    lib = lib or load()
    return lib._name
