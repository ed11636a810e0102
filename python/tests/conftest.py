"""Test set-up: the simulated box from a box file of known signals, a
private data directory and private XDG directories, all made before the
library is loaded (it reads TARVENIX_DIR at load) and removed afterwards."""

import os
import shutil
import sys
import tempfile
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
PACKAGE_ROOT = HERE.parent
REPO = PACKAGE_ROOT.parent
sys.path.insert(0, str(PACKAGE_ROOT))

# The box's ground truth. The readings are compared with these values.
TRUTH = {
    "ref": 4.6020,          # true reference; the EEPROM holds the same value
    "in0": 2.5,
    "in1": -1.25,
    "in3": 0.3,             # read at gain 10
    "in4": 0.04,            # read at gain 100
    "in5": 12.0,            # outside the -10..+10 V range
    "sine": (0.5, 2.0, 50.0),   # in2: level, amplitude, Hz
    "p1": 0x5A,
    "card_in1": 0xA5,
    "pulse_high_s": 100e-6,
    "freq_hz": 20000.0,
}

BOX_FILE = f"""# box of the Python tests: known dc inputs and a sine
eeprom.ref_voltage = {TRUTH['ref']}
adc.reference = {TRUTH['ref']}
adc.in0 = dc {TRUTH['in0']}
adc.in1 = dc {TRUTH['in1']}
adc.in2 = sine {TRUTH['sine'][0]} {TRUTH['sine'][1]} {TRUTH['sine'][2]}
adc.in3 = dc {TRUTH['in3']}
adc.in4 = dc {TRUTH['in4']}
adc.in5 = dc {TRUTH['in5']}
p1 = {TRUTH['p1']:02X}h
expansion_ports.in1 = {TRUTH['card_in1']:02X}h
timer.pulse_high_us = 100
timer.pulse_low_us = 400
timer.freq_hz = {TRUTH['freq_hz']:g}
timer.events0_hz = 50000
eeprom.keep = no
"""


def _library() -> Path:
    explicit = os.environ.get("TARVENIX_LIBRARY")
    return Path(explicit) if explicit else REPO / "build" / "default" / "bin" / "libtarvenix.so"


LIBRARY = _library()
WORK = Path(tempfile.mkdtemp(prefix="tarvenix-python-"))
DATA_DIR = WORK / "data"
BOX_PATH = WORK / "box.txt"


def _prepare():
    if not LIBRARY.is_file():
        raise pytest.UsageError(f"{LIBRARY} not found: build first or set TARVENIX_LIBRARY")
    bitstreams = Path(os.environ.get("TARVENIX_BITSTREAMS", LIBRARY.parent))
    DATA_DIR.mkdir()
    for lcb in bitstreams.glob("*.LCB"):
        shutil.copy(lcb, DATA_DIR)
    BOX_PATH.write_text(BOX_FILE)
    for sub in ("config", "state"):
        (WORK / sub).mkdir()
    os.environ.update({
        "TARVENIX_BACKEND": "sim",
        "TARVENIX_SIM_BOX": str(BOX_PATH),
        "TARVENIX_DIR": str(DATA_DIR),
        "TARVENIX_LIBRARY": str(LIBRARY),
        "TARVENIX_ANSWER": "no",
        # the setup's D/A self-test draws its trial voltages from a seed of
        # the clock: a fixed time makes every run the same
        "TARVENIX_FIXED_TIME": "1800000000",
        "XDG_CONFIG_HOME": str(WORK / "config"),
        "XDG_STATE_HOME": str(WORK / "state"),
        "MPLBACKEND": "Agg",
        "MPLCONFIGDIR": str(WORK / "config"),
        "PYTHONDONTWRITEBYTECODE": "1",
        "PYTHONPATH": os.pathsep.join(filter(None, [str(PACKAGE_ROOT), os.environ.get("PYTHONPATH")])),
    })
    os.environ.pop("TARVENIX_TRACE", None)


def pytest_configure(config):
    _prepare()
    if not config.option.basetemp:
        # private, so that test runs of other work trees do not share it
        config.option.basetemp = str(WORK / "pytest")


def pytest_unconfigure(config):
    shutil.rmtree(WORK, ignore_errors=True)


@pytest.fixture(scope="session")
def truth():
    return TRUTH


@pytest.fixture(scope="session")
def session_box():
    """One box per process (the library keeps one device state): set up once."""
    import tarvenix
    texts = []
    box = tarvenix.Box(on_message=texts.append)
    box.open()
    result = box.autosetup()
    box.setup_result, box.setup_texts = result, texts
    yield box
    box.close()


@pytest.fixture
def box(session_box):
    """The set-up box, initialised again when a test left it without one."""
    if not session_box.initialised:
        session_box.init()
    yield session_box
