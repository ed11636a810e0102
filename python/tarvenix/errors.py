"""Exceptions of the Pythonic layer. Where the library explained a failure
through its message sink, the exception carries those texts."""


class TarvenixError(Exception):
    """Base of every error raised by this package."""

    def __init__(self, message: str, library_text: str = ""):
        self.library_text = library_text
        if library_text.strip():
            message = f"{message}\n{library_text.rstrip()}"
        super().__init__(message)


class DriverError(TarvenixError):
    """Port access could not be obtained (registration failed)."""


class SetupError(TarvenixError):
    """AutoSetup failed; the library's report is in the text."""


class InitError(TarvenixError):
    """No box could be initialised from the stored parameters."""


class NotInitialisedError(TarvenixError):
    """A measuring call without an initialised box."""


class InputRangeError(TarvenixError):
    """The input is outside the converter's range (the library's +-99.999 V)."""


class ConversionError(TarvenixError):
    """The converter delivered no result (box not answering)."""


class OutputRangeError(TarvenixError):
    """A D/A output could not be set as asked (clamped or not calibrated)."""


class LogicLoadError(TarvenixError):
    """A logic device of the box could not be loaded."""


class CalibrationError(TarvenixError):
    """The reference sources could not be calibrated."""


class CounterOverflow(TarvenixError):
    """A pulse or gate lasted longer than the counter can count."""


class MeasurementTimeout(TarvenixError):
    """A pulse-width or frequency measurement did not finish in time."""


class SamplingError(TarvenixError):
    """Transient sampling: the converter stopped delivering samples."""


class TriggerTimeout(SamplingError):
    """Transient sampling: no trigger within the trigger timeout."""


class EepromError(TarvenixError):
    """Showing or programming the identity EEPROM failed."""


class CopyError(TarvenixError):
    """Copying the parameter and bitstream files failed."""
