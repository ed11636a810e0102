"""The Pythonic layer on the simulated box: setup, readings against the box
file's truth, outputs, ports, timers, and failures mapped to exceptions."""

import logging

import pytest

import tarvenix
from conftest import DATA_DIR, TRUTH
from tarvenix import errors as E

DIGIT = 20.0 / 4096          # volts per digit at gain 1 on the -10..+10 V range


def test_setup_reports_through_callback_and_stores_parameters(session_box):
    result = session_box.setup_result
    assert result.port == 0x378
    assert result.ref_volts == pytest.approx(TRUTH["ref"], abs=1e-6)
    texts = "".join(session_box.setup_texts)
    assert "Search device on I/O address 378h ... --> found\n" in texts
    assert texts.endswith("-> OK\n") and result.report.endswith("-> OK\n")
    assert session_box.parameters_written
    assert (DATA_DIR / "TARVENIX.PAR").is_file()
    assert session_box.data_dir == f"{DATA_DIR}/"


def test_messages_go_to_logging_as_whole_lines(box, caplog):
    caplog.set_level(logging.INFO, logger="tarvenix")
    port = box.init()
    assert port == 0x378
    lines = [r.getMessage() for r in caplog.records if r.name == "tarvenix"]
    # the library sends the line in two texts; logging gets it once, whole
    assert "Init device on I/O address 378h ... --> found" in lines


@pytest.mark.parametrize("channel, gain, volts", [
    ("in0", 1, TRUTH["in0"]),
    ("in1", 1, TRUTH["in1"]),
    ("in0-in1", 1, TRUTH["in0"] - TRUTH["in1"]),
    (("in1", "in0"), 1, TRUTH["in1"] - TRUTH["in0"]),
    ("in3", 10, TRUTH["in3"]),
    ("in4", 100, TRUTH["in4"]),
    ("ref", 1, TRUTH["ref"]),
    ("gnd", 1, 0.0),
    (0x0F, 1, TRUTH["in0"]),    # exchanged inputs: the library restores the sign
])
def test_readings_match_the_box_file(box, channel, gain, volts):
    mean = box.read_mean(channel, gain=gain, samples=400)
    one = box.read(channel, gain=gain)
    assert isinstance(mean, float) and isinstance(one, float)
    # only the gain-1 slope is calibrated: gains 10 and 100 keep their own
    # gain error (-0.25 % and +0.4 % on the default box)
    slope = 0.005 * abs(volts) if gain != 1 else 0.0
    assert mean == pytest.approx(volts, abs=1.5 * DIGIT / gain + slope)
    assert one == pytest.approx(volts, abs=4 * DIGIT / gain + slope)


def test_reference_and_supply(box):
    assert box.reference_voltage() == pytest.approx(TRUTH["ref"], abs=4 * DIGIT)
    assert box.supply_voltage() == pytest.approx(12.0, abs=0.1)


def test_statistics_agree_with_sampled_digits(box):
    stats = box.statistics("in0", samples=2000)
    assert stats.minimum <= stats.average <= stats.maximum
    assert stats.spread == stats.maximum - stats.minimum + 1 and stats.spread <= 5
    digits = box.sample("in0", interval_us=100, count=2000).digits[0]
    assert stats.average == pytest.approx(digits.mean(), abs=1.0)


@pytest.mark.parametrize("output, volts", [(1, 3.0), (2, -4.5), (1, 0.0), (2, 9.5)])
def test_outputs_read_back_through_the_converter(box, output, volts):
    box.set_output(output, volts)
    assert box.read_mean(f"ao{output}", samples=400) == pytest.approx(volts, abs=3 * DIGIT)


def test_digital_ports(box, truth):
    assert box.read_p1() == truth["p1"]
    box.set_port_directions(False, True, True, True)
    assert box.read_port(1) == truth["card_in1"]
    box.write_port(2, 0x3C)
    assert box.read_port(2) == 0x3C


def test_pulse_width_frequency_and_counters(box, truth):
    assert box.pulse_width(counter=0, mode=0) == pytest.approx(truth["pulse_high_s"], rel=0.01)
    # gate of 100 x 128 us: 256 periods of 20 kHz, +-1
    assert box.frequency(gate=100) == pytest.approx(truth["freq_hz"], rel=0.005)
    first = box.count16(0, restart=True)
    later = [box.count16(0) for _ in range(200)]
    assert first <= 1 and later[-1] > later[0] > 0 and later == sorted(later)
    c32 = [box.count32(0, restart=True)] + [box.count32(0) for _ in range(50)]
    assert c32 == sorted(c32) and c32[-1] > c32[0]
    # back to the pulse-width logic: the box loads it again by itself
    assert box.pulse_width() == pytest.approx(truth["pulse_high_s"], rel=0.01)


@pytest.mark.parametrize("call, error", [
    (lambda b: b.read("in12"), ValueError),
    (lambda b: b.read("in0-in1-in2"), ValueError),
    (lambda b: b.read("in0", gain=5), ValueError),
    (lambda b: b.read_mean("in0", samples=0), ValueError),
    (lambda b: b.set_output(3, 1.0), ValueError),
    (lambda b: b.autosetup(ref_volts=0.0), ValueError),
    (lambda b: b.init(port=0x10000), ValueError),
    (lambda b: b.write_port(4, 1), ValueError),
    (lambda b: b.write_p0(256), ValueError),
    (lambda b: b.pulse_width(counter=3), ValueError),
    (lambda b: b.sample(["in0"] * 25, 100, 10), ValueError),
    (lambda b: b.sample(["in0", "in1"], 100, 12288), ValueError),
    (lambda b: b.sample("in0", 100, 100, pre=100), ValueError),
    (lambda b: b.sample("in0", 100, 100, trigger="up"), ValueError),
    (lambda b: b.read("in5"), E.InputRangeError),
    (lambda b: b.read_mean("in0", gain=100), E.InputRangeError),
    (lambda b: b.set_output(1, 25.0), E.OutputRangeError),
    (lambda b: b.load_logic("NOFILE.LCB"), E.LogicLoadError),
])
def test_bad_calls_raise(box, call, error):
    with pytest.raises(error):
        call(box)


def test_out_of_range_text_and_clamped_output_still_written(box):
    with pytest.raises(E.InputRangeError, match=r"in5 at gain 1: .*\+99\.999"):
        box.read("in5")
    with pytest.raises(E.OutputRangeError, match="AO2"):
        box.set_output(2, -30.0)
    assert box.read_mean("ao2", samples=100) == pytest.approx(-10.0, abs=0.1)


def test_no_trigger_raises_trigger_timeout(box):
    with pytest.raises(E.TriggerTimeout, match=r"no rising edge through 9\.000 V on in0"):
        box.sample("in0", interval_us=100, count=100, trigger="rising", level=9.0, timeout=0.05)


def test_failed_init_and_setup_carry_the_library_text(box, caplog):
    caplog.set_level(logging.INFO, logger="tarvenix")
    with pytest.raises(E.InitError) as init_err:
        box.init(port=0x278)
    assert "Init device on I/O address 278h ... --> not found" in str(init_err.value)
    assert not box.initialised
    with pytest.raises(E.NotInitialisedError):
        box.read("in0")
    with pytest.raises(E.SetupError) as setup_err:
        box.autosetup(port=0x3BC)
    assert "-> FATAL ERROR, Tarvenix not ready" in setup_err.value.library_text
    assert "FATAL ERROR, Tarvenix measurement system error" in str(setup_err.value)
    levels = {r.getMessage(): r.levelno for r in caplog.records if r.name == "tarvenix"}
    assert levels["-> FATAL ERROR, Tarvenix not ready"] == logging.ERROR
    assert levels["Search device on I/O address 3BCh... --> not found"] == logging.INFO
    assert box.init() == 0x378
    assert box.read_mean("in0") == pytest.approx(TRUTH["in0"], abs=2 * DIGIT)


def test_only_one_box_at_a_time(box):
    with pytest.raises(RuntimeError, match="another Box is open"):
        tarvenix.Box().open()


def test_message_callback_errors_do_not_break_the_call(box, caplog):
    def broken(text):
        raise RuntimeError("callback failed")
    box.on_message, keep = broken, box.on_message
    try:
        assert box.init() == 0x378
    finally:
        box.on_message = keep
    assert any("message callback failed" in r.getMessage() for r in caplog.records)


def test_message_callback_cannot_call_the_box(box):
    seen = []

    def reenter(text):
        try:
            box.read("in0")
        except E.TarvenixError as err:
            seen.append(str(err))
    box.on_message, keep = reenter, box.on_message
    try:
        box.init()
    finally:
        box.on_message = keep
    assert seen and all("must not call the box" in t for t in seen)


def test_copy_files_into_a_directory(box, tmp_path):
    target = tmp_path / "diadem"
    target.mkdir()
    box.copy_files(target)              # a directory without the trailing '/'
    names = {p.name.upper() for p in target.iterdir()}
    assert {"TARVENIX.PAR", "AD.378", "007CA003.LCB"} <= names
    assert not any(p.name.upper() == "TARVENIX.PAR" for p in tmp_path.iterdir())
    with pytest.raises(E.CopyError):
        box.copy_files(tmp_path / "missing")


def test_eeprom_without_setup_data_file(box):
    with pytest.raises(E.EepromError, match="setup data file absent") as err:
        box.eeprom()
    assert "INFO: menu option not available" in err.value.library_text
