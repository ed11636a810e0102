"""The Pythonic layer: one measurement box as a context manager.

    with tarvenix.Box() as box:
        box.autosetup()                 # or box.init() from stored parameters
        print(box.read("in0"))          # volts, float
        s = box.sample(["in0", "in1"], interval_us=100, count=2000)
        s.plot("signals.png")

The library drives one box per process and is not re-entrant: one Box may be
open at a time, and every call comes from the thread that opened it.
"""

from __future__ import annotations

import ctypes
import logging
import math
import os
import re
import time
from collections import deque
from typing import Callable, Iterable, NamedTuple, Optional, Sequence, Union

import numpy as np

from . import errors as E
from . import raw
from .channels import Channel, channel_name, gain_register, mux_code
from .sampling import Sampling

log = logging.getLogger("tarvenix")

# The library's out-of-range value: the 32-bit float nearest to 99.999.
OVER_RANGE = float(np.float32(99.999))

# Logic configurations of board 007: pulse width and frequency, event counters.
TIMERS_LOGIC = "007CA003.LCB"
COUNTERS_LOGIC = "007CA004.LCB"

_LOAD_RESULTS = {1: "the logic device did not reset", 2: "the configuration file is missing",
                 3: "the logic device did not accept the configuration (DONE low)"}
_STAT_LINE = re.compile(r"Average: ([0-9a-f]+)  Min: ([0-9a-f]+)  Max: ([0-9a-f]+)  "
                        r"Digit: (\d+)  Samples > \+-1: (\d+)")
_FOUND = re.compile(r"address\s*([0-9A-Fa-f]+)h\s*\.\.\.\s*--> found")
_EEPROM_RESULTS = {
    0: "EEPROM programmed and verified",
    1: "port access could not be obtained",
    2: "EEPROM programmed, but the verification found a difference",
    4: "setup data file absent, or it could not be rewritten",
    8: "EEPROM already holds data (shown, not programmed)",
    0x10: "no box answers at the port named in the setup data file",
}

# The sink the library holds. It stays registered in the library after a
# Box is closed, so it must outlive the Box: replaced only by the next
# registration.
_registered_sink = None
_open_box: Optional["Box"] = None


class Statistics(NamedTuple):
    """Noise of an input, in converter digits."""
    average: int
    minimum: int
    maximum: int
    spread: int       # maximum - minimum + 1
    outliers: int     # samples more than one digit away from the pre-run mean


class SetupResult(NamedTuple):
    port: int
    ref_volts: float
    report: str


def _level_of(line: str) -> int:
    if "ERROR" in line:
        return logging.ERROR
    if "WARNING" in line:
        return logging.WARNING
    return logging.INFO


class Box:
    """The measurement box behind the library.

    on_message: called with every text of the library as it arrives (a str,
    possibly without line end; it must not call back into the box).
    Complete lines also go to the logger "tarvenix" (ERROR, WARNING or INFO
    by their words). The last texts are kept in ``messages``."""

    def __init__(self, on_message: Optional[Callable[[str], None]] = None,
                 logger: Optional[logging.Logger] = None, library: Optional[str] = None):
        self.lib = raw.load(library)
        self.on_message = on_message
        self.logger = logger or log
        self.messages: deque = deque(maxlen=2000)
        self.port: Optional[int] = None
        self._partial = ""
        self._capture: Optional[list] = None
        self._open = False
        self._ready = False
        self._in_sink = False
        self._logic: Optional[str] = None
        self._ring = (ctypes.c_uint16 * raw.RING_SAMPLES)()
        self._ring_np = np.frombuffer(self._ring, dtype=np.uint16)
        self._sink = raw.MessageSink(self._on_text)

    # -- messages -------------------------------------------------------
    def _on_text(self, data: bytes) -> None:
        text = data.decode("cp1252", errors="replace") if data else ""
        try:
            self.messages.append(text)
            if self._capture is not None:
                self._capture.append(text)
            lines = (self._partial + text).split("\n")
            self._partial = lines.pop()
            for line in lines:
                if line.strip():
                    self.logger.log(_level_of(line), "%s", line.strip())
            if self.on_message is not None:
                self._in_sink = True
                try:
                    self.on_message(text)
                finally:
                    self._in_sink = False
        except Exception:  # an exception must not unwind through the library's C frames
            self.logger.exception("message callback failed")

    def _call(self, fn, *args):
        """Calls an export and returns (result, the texts it sent)."""
        self._capture = []
        try:
            result = fn(*args)
            return result, "".join(self._capture)
        finally:
            self._capture = None

    # -- registration and release ---------------------------------------
    def open(self) -> "Box":
        """Registers the message sink and obtains port access (no box yet)."""
        global _registered_sink, _open_box
        if self._open:
            return self
        if _open_box is not None:
            raise RuntimeError("another Box is open; the library drives one box per process")
        _registered_sink = self._sink
        ok, text = self._call(self.lib.enableDLLmessages_PortwardInit, self._sink)
        if ok != 1:
            raise E.DriverError("port access could not be obtained (TARVENIX_BACKEND, permissions?)", text)
        self._open = True
        _open_box = self
        return self

    def close(self) -> None:
        """Releases the box: outputs to 0 V, counters stopped, port access withdrawn."""
        global _open_box
        if not self._open:
            return
        try:
            self.lib.DeInitTarvenix()
        finally:
            self._open = self._ready = False
            self._logic = None
            if self._partial.strip():
                self.logger.log(_level_of(self._partial), "%s", self._partial.strip())
            self._partial = ""
            _open_box = None

    def __enter__(self) -> "Box":
        return self.open()

    def __exit__(self, *exc) -> None:
        self.close()

    def _need_open(self):
        if self._in_sink:
            raise E.TarvenixError("the message callback must not call the box (the library is inside a call)")
        if not self._open:
            raise E.NotInitialisedError("the Box is not open (use 'with Box() as box:' or box.open())")

    def _need_box(self):
        if not self._ready or self._in_sink:
            self._need_open()
            raise E.NotInitialisedError("no box initialised: call box.autosetup() or box.init() first")

    @property
    def initialised(self) -> bool:
        return self._ready

    # -- bringing the box into service ----------------------------------
    def autosetup(self, port: Optional[int] = None, ref_volts: Optional[float] = None) -> SetupResult:
        """Finds the box (at port, or at 3BCh, 378h, 278h), calibrates it and
        stores its parameters. ref_volts: the reference voltage printed on the
        box; None keeps the stored one. When a new value would overwrite the
        one in the box's memory, the library asks on the terminal, or takes
        TARVENIX_ANSWER (yes/no) when there is none."""
        if ref_volts is not None and not 0.0 < ref_volts < 100.0:
            # 0.0 would mean "keep the stored value" to the library
            raise ValueError(f"reference voltage must be positive, not {ref_volts!r}")
        self._need_open()
        c_port = ctypes.c_int32(0 if port is None else self._check_port(port))
        c_ref = ctypes.c_float(0.0 if ref_volts is None else float(ref_volts))
        ok, text = self._call(self.lib.AutoSetup, 1 if port is None else 0, 1 if ref_volts else 0,
                              ctypes.byref(c_port), ctypes.byref(c_ref))
        if ok != 1:
            # a box found but not calibrated stays at its port in the library;
            # it is not measured with until a setup or init succeeds
            self._ready = False
            where = "at any port" if port is None else f"at {port:X}h"
            raise E.SetupError(f"automatic setup failed {where}", text)
        self._ready = True
        self._logic = TIMERS_LOGIC
        self.port = c_port.value & 0xFFFF
        return SetupResult(self.port, c_ref.value, text)

    def init(self, port: Optional[int] = None) -> int:
        """Initialises the box from its stored parameters (at port, or by
        searching 3BCh, 378h, 278h); returns the port."""
        self._need_open()
        ok, text = self._call(self.lib.InitTarvenixDevice, 0 if port is None else self._check_port(port))
        if ok != 1:
            self._ready = False
            where = "at any port" if port is None else f"at {port:X}h"
            raise E.InitError(f"no box initialised {where}", text)
        found = _FOUND.findall(text)
        self.port = int(found[-1], 16) if found else port
        self._ready = True
        self._logic = TIMERS_LOGIC
        return self.port

    @staticmethod
    def _check_port(port: int) -> int:
        if not isinstance(port, int) or not 0 < port <= 0xFFFF:
            raise ValueError(f"port must be an I/O address such as 0x378, not {port!r}")
        return port

    # -- analog input ---------------------------------------------------
    def _volts(self, v: float, channel: Channel, gain: int) -> float:
        if -OVER_RANGE < v < OVER_RANGE:
            return v
        if abs(v) == OVER_RANGE:
            raise E.InputRangeError(f"{channel_name(channel)} at gain {gain}: input outside the "
                                    f"converter's range ({v:+.3f})")
        raise E.ConversionError(f"{channel_name(channel)}: the converter delivered no result")

    def read(self, channel: Channel, gain: int = 1) -> float:
        """One conversion, in volts."""
        code = mux_code(channel)
        gain_register(gain)
        self._need_box()
        return self._volts(self.lib.getADV(gain, code), channel, gain)

    def read_mean(self, channel: Channel, gain: int = 1, samples: int = 100) -> float:
        """Mean of samples conversions, in volts."""
        code = mux_code(channel)
        gain_register(gain)
        if not 1 <= samples <= 0x7FFFFFFF:
            raise ValueError(f"samples must be at least 1, not {samples}")
        self._need_box()
        return self._volts(self.lib.getADVm(gain, code, samples), channel, gain)

    def statistics(self, channel: Channel, gain: int = 1, samples: int = 1000) -> Statistics:
        """Noise of an input over samples conversions (after a pre-run of 2000), in digits."""
        code = mux_code(channel)
        gain_register(gain)
        if not 1 <= samples <= 0x7FFFFFFF:
            raise ValueError(f"samples must be at least 1, not {samples}")
        self._need_box()
        avg, text = self._call(self.lib.getADmStat, gain, code, samples)
        m = _STAT_LINE.search(text)
        if m is None:
            raise E.TarvenixError("the library sent no statistics line", text)
        a, lo, hi = (int(x, 16) for x in m.group(1, 2, 3))
        return Statistics(avg, lo, hi, int(m.group(4)), int(m.group(5)))

    def reference_voltage(self) -> float:
        """The converter's reference input, one conversion, in volts."""
        self._need_box()
        return self._volts(self.lib.GetADRefVoltage(), "ref", 1)

    def supply_voltage(self) -> float:
        """The box's supply voltage in volts. On newer boxes this sets P0 to 00h."""
        self._need_box()
        return float(self.lib.GetUDC())

    # -- outputs and reference sources ----------------------------------
    def set_output(self, output: int, volts: float, update: bool = True) -> None:
        """Sets AO1 (output 1) or AO2 (output 2). update=False defers the
        change to the next update of either output."""
        if output not in (1, 2):
            raise ValueError(f"output must be 1 (AO1) or 2 (AO2), not {output!r}")
        self._need_box()
        if self.lib.putDAVolt(output, float(volts), 1 if update else 0) != 0:
            raise E.OutputRangeError(f"AO{output}: {volts:.3f} V is outside the calibrated range, or the "
                                     "output is not calibrated; it was set to its limit")

    def set_expansion_output(self, channel: int, volts: float, update: bool = True) -> None:
        """Sets D/A channel 1-8 of the expansion card (-10..+10 V, limited)."""
        if channel not in range(1, 9):
            raise ValueError(f"expansion D/A channel must be 1-8, not {channel!r}")
        if not -10.0 <= volts <= 10.0:
            raise E.OutputRangeError(f"expansion D/A channel {channel}: {volts:.3f} V outside -10..+10 V")
        self._need_box()
        self.lib.BcKestel1putDAVolt(channel, float(volts), 1 if update else 0)

    def set_um(self, volts: float) -> int:
        """Reference source UM; returns the count written."""
        self._need_box()
        return self.lib.UM(float(volts))

    def set_u0(self, volts: float) -> int:
        """Reference output U0; returns the count written."""
        self._need_box()
        count = self.lib.U0(float(volts))
        if count == 0:
            raise E.OutputRangeError("U0 is not calibrated")
        return count

    def set_u1(self, volts: float) -> int:
        """Reference output U1; returns the count written."""
        self._need_box()
        count = self.lib.U1(float(volts))
        if count == 0:
            raise E.OutputRangeError("U1 is not calibrated (or a fixed source on this box)")
        return count

    def set_it1(self, volts: float) -> int:
        """Trigger threshold of input IT1 (through U0); returns the count written."""
        self._need_box()
        count = self.lib.SetIT1Volt(float(volts))
        if count == 0:
            raise E.OutputRangeError("U0 is not calibrated, IT1 cannot be set")
        return count

    def calibrate_references(self, u1_volts: float = 15.0) -> None:
        """Calibrates UM, U0 and U1 against the box's 2.5 V and 10 V references."""
        self._need_box()
        r, text = self._call(self.lib.init_da, float(u1_volts))
        if r == 1:
            raise E.CalibrationError("reference sources: the 2.5 V and 10 V comparator codes are not "
                                     "in the ratio 3-5 (UM or comparators faulty)", text)
        if r != 0:
            raise E.CalibrationError("reference sources: the slope or 1-point of U0 or U1 is outside "
                                     "its limits", text)

    def reference_values(self, header: bool = True) -> str:
        """The reference calibration values as the library prints them."""
        self._need_box()
        return self._call(self.lib.ShowDARefValues, 1 if header else 0)[1]

    # -- digital ports --------------------------------------------------
    def write_p0(self, value: int) -> None:
        self._need_box()
        self.lib.SetDigitalPortP0(self._byte(value))

    def read_p1(self) -> int:
        self._need_box()
        return self.lib.GetDigitalPortP1()

    def set_port_directions(self, d1: bool, d2: bool, d3: bool, d4: bool) -> None:
        """Expansion card: one flag per line group, True = output."""
        self._need_box()
        self.lib.BcKestel1SetDigitalPortDir(*(1 if d else 0 for d in (d1, d2, d3, d4)))

    def write_port(self, port: int, value: int) -> None:
        """Expansion card port 1-3."""
        self._check_card_port(port)
        self._need_box()
        self.lib.BcKestel1SetDigitalPort(port, self._byte(value))

    def read_port(self, port: int) -> int:
        """Expansion card port 1-3."""
        self._check_card_port(port)
        self._need_box()
        return self.lib.BcKestel1GetDigitalPort(port)

    @staticmethod
    def _byte(value: int) -> int:
        if not isinstance(value, int) or not 0 <= value <= 0xFF:
            raise ValueError(f"a port value is 0-255, not {value!r}")
        return value

    @staticmethod
    def _check_card_port(port: int) -> None:
        if port not in (1, 2, 3):
            raise ValueError(f"expansion card port must be 1, 2 or 3, not {port!r}")

    # -- logic devices, timers and counters -----------------------------
    def load_logic(self, file: str) -> None:
        """Loads a board 007 configuration (e.g. "007CA004.LCB" for the event counters)."""
        self._need_box()
        r, text = self._call(self.lib.lcasetup, file.encode("cp1252"))
        if r != 0:
            self._logic = None
            raise E.LogicLoadError(f"{file}: {_LOAD_RESULTS.get(r, f'result {r}')}", text)
        self._logic = file.upper()

    def _need_logic(self, file: str) -> None:
        if self._logic != file:
            self.load_logic(file)

    @staticmethod
    def _check_counter(counter: int, top: int = 2) -> None:
        if counter not in range(top + 1):
            raise ValueError(f"counter must be 0-{top}, not {counter!r}")

    def _poll(self, read: Callable[[], float], waiting: Iterable[float], overflow: float,
              what: str, timeout: float) -> float:
        deadline = time.monotonic() + timeout
        while True:
            v = read()
            if v == overflow:
                raise E.CounterOverflow(f"{what}: counter overflow")
            if v not in waiting:
                return float(v)
            if time.monotonic() > deadline:
                raise E.MeasurementTimeout(f"{what}: no result within {timeout:g} s")

    def pulse_width(self, counter: int = 0, mode: int = 0, timeout: float = 1.0) -> float:
        """Measures one pulse, in seconds. mode bits 3-2 select the time base
        (125 ns, 4 us, 128 us per count), bits 1-0 the variant."""
        self._check_counter(counter)
        if not 0 <= mode <= 0x0A:
            raise ValueError(f"pulse-width mode is 00h-0Ah, not {mode!r}")
        self._need_box()
        self._need_logic(TIMERS_LOGIC)
        self.lib.StartPWM16(counter, mode)
        return self._poll(lambda: self.lib.GetPWM16(counter, mode), (-1.0, -2.0), -3.0,
                          f"pulse width on counter {counter}", timeout)

    def frequency(self, gate: int = 8, gate_counter: int = 1, count_counter: int = 2,
                  timeout: float = 1.0) -> float:
        """Measures a frequency in hertz over a gate of gate x 128 us."""
        self._check_counter(gate_counter)
        self._check_counter(count_counter)
        if not 1 <= gate <= 0xFFFF:
            raise ValueError(f"gate must be 1-65535 (x 128 us), not {gate!r}")
        self._need_box()
        self._need_logic(TIMERS_LOGIC)
        self.lib.StartFreqM(gate_counter, count_counter, gate)
        return self._poll(lambda: self.lib.GetFreqM(count_counter, gate), (-1.0, -3.0), -2.0,
                          f"frequency on counter {count_counter}", timeout)

    def count16(self, counter: int, restart: bool = False) -> int:
        """Events on counter 0-2 since its restart (16 bits, modulo 65535)."""
        self._check_counter(counter)
        self._need_box()
        self._need_logic(COUNTERS_LOGIC)
        return self.lib.GetCount16(counter, 1 if restart else 0)

    def count32(self, channel: int, restart: bool = False) -> int:
        """Events of counter pair 0 (counters 0+1) or 1 (1+2) since its restart."""
        self._check_counter(channel, 1)
        self._need_box()
        self._need_logic(COUNTERS_LOGIC)
        return self.lib.GetCount32(channel, 1 if restart else 0)

    # -- transient sampling ---------------------------------------------
    def find_max_rate(self, start_us: int = 3000) -> int:
        """The shortest sampling interval (us) at which two inputs are sampled without loss."""
        if not 1 <= start_us <= 0xFFFF:
            raise ValueError(f"start interval must be 1-65535 us, not {start_us!r}")
        self._need_box()
        r = self.lib.FindMaxTesRate(start_us)
        if r == 0:
            raise MemoryError("no memory for the sampling buffers")
        if r < 0:
            raise E.SamplingError(f"already the start interval of {start_us} us loses samples or times "
                                  f"out (result {-r:04X}h); try a longer one")
        return r

    def sample(self, channels: Union[Channel, Sequence[Channel]], interval_us: int, count: int,
               trigger: Optional[str] = None, level: float = 0.0, pre: int = 0,
               gain: Union[int, Sequence[int]] = 1, trigger_channel: Optional[Channel] = None,
               timeout: float = 1.0) -> Sampling:
        """Samples channels in turn every interval_us microseconds.

        channels: one channel or a list of them (a tuple is one differential
        pair, not two channels).
        count samples per channel, pre of them before the trigger.
        trigger: None (start at once), "rising" or "falling" through level
        volts on trigger_channel (default: the first channel).
        timeout: seconds of sampling without a trigger before TriggerTimeout.
        Returns a Sampling: times (s, relative to the trigger) and volts as
        NumPy arrays of shape (channels, count)."""
        if isinstance(channels, (str, int, tuple)):
            channels = [channels]
        channels = list(channels)
        n = len(channels)
        if not 1 <= n <= raw.MAX_CHANNELS:
            raise ValueError(f"1 to {raw.MAX_CHANNELS} channels, not {n}")
        gains = list(gain) if isinstance(gain, (list, tuple)) else [gain] * n
        if len(gains) != n:
            raise ValueError(f"{len(gains)} gains for {n} channels")
        entries = [(gain_register(g) << 8) | mux_code(c) for c, g in zip(channels, gains)]
        if not 1 <= interval_us <= 0xFFFF:
            raise ValueError(f"interval must be 1-65535 us, not {interval_us!r}")
        if count < 1 or count * n >= raw.RING_SAMPLES:
            raise ValueError(f"count x channels must be 1 to {raw.RING_SAMPLES - 1}, not {count} x {n}")
        if not 0 <= pre < count:
            raise ValueError(f"pre must be 0 to count - 1 ({count - 1}), not {pre!r}")
        modes = {None: 2, "immediate": 2, "rising": 1, "falling": 0}
        if trigger not in modes:
            raise ValueError(f"trigger must be None, 'rising' or 'falling', not {trigger!r}")
        mode = modes[trigger]
        entry = 1
        if mode != 2 and trigger_channel is not None:
            try:
                entry = channels.index(trigger_channel) + 1
            except ValueError:
                raise ValueError(f"trigger channel {trigger_channel!r} is not among the sampled channels") \
                    from None
        if not timeout > 0:
            raise ValueError("timeout must be positive")
        timeout_samples = min(0xFFFFFFFF, math.ceil(timeout * 1e6 / interval_us))
        self._need_box()

        clist = (ctypes.c_uint16 * (n + 1))(n, *entries)
        out = np.empty(2 * count * n, dtype=np.float32)
        index = ctypes.c_uint16(0)
        r, text = self._call(self.lib.getADTesDat, clist, self._ring,
                             out.ctypes.data_as(raw.f32_array), count, interval_us, entry, pre,
                             float(level), mode, timeout_samples, ctypes.byref(index))
        if r == 0xFFFF:
            raise E.SamplingError(f"the converter delivered no new sample within {interval_us} status reads "
                                  "(interval too short for the port, or no box)", text)
        if r == 0xFFFE:
            raise E.TriggerTimeout(f"no {trigger} edge through {level:.3f} V on "
                                   f"{channel_name(channels[entry - 1])} within {timeout:g} s", text)
        if r:
            self.logger.warning("%u samples lost", r)
        result = Sampling.from_buffers(channels, gains, interval_us, count, pre, entry, index.value,
                                       r, out, self._ring_np)
        result.trigger = None if mode == 2 else trigger
        result.level = float(np.float32(level))
        return result

    # -- files and memory -----------------------------------------------
    def eeprom(self, program: bool = False) -> int:
        """Shows the identity EEPROM, or programs it from AD_SETUP_DATA.TXT
        (program=True overwrites data already there). Leaves no box initialised."""
        self._need_open()
        r, text = self._call(self.lib.InitTarvenix_EEPROM, 1 if program else 0)
        self._ready = False
        self._logic = None
        if r in (0, 8):
            return r
        raise E.EepromError(f"EEPROM: {_EEPROM_RESULTS.get(r, f'result {r}')}", text)

    def copy_files(self, target: str) -> None:
        """Copies the parameter file and the bitstream files into directory target."""
        # the library takes everything up to the last '/' as the directory
        data = os.path.join(os.fspath(target), "").encode("cp1252")
        if len(data) >= 260:
            raise ValueError("target path must be shorter than 260 characters")
        r, text = self._call(self.lib.CopyParaAndLcbFiles2DiademDir, data)
        if r != 1:
            raise E.CopyError(f"copying the parameter and bitstream files to {target} failed", text)

    @property
    def data_dir(self) -> str:
        """The directory of the library's data files."""
        buf = ctypes.create_string_buffer(4096)
        if self.lib.GetTarvenixDllDir(buf, len(buf)) != 1:
            raise E.TarvenixError("the library's directory does not fit 4096 characters")
        return buf.value.decode("cp1252")

    @property
    def parameters_written(self) -> bool:
        """The parameter file was written since the Box was opened."""
        return bool(self.lib.IsTarvenixParFileWritten())
