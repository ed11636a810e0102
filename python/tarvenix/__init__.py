"""Python access to the Tarvenix measurement box: the library's exports
through ctypes (tarvenix.raw), a Box with voltages as floats and sampled
signals as NumPy arrays, and plots of sampling files
(python -m tarvenix plot CH0TIME.DAT CH0VOLT.DAT)."""

from .box import Box, SetupResult, Statistics
from .channels import mux_code
from .errors import (CalibrationError, ConversionError, CopyError, CounterOverflow, DriverError,
                     EepromError, InitError, InputRangeError, LogicLoadError, MeasurementTimeout,
                     NotInitialisedError, OutputRangeError, SamplingError, SetupError, TarvenixError,
                     TriggerTimeout)
from .sampling import Sampling

__version__ = "1.0"
__all__ = ["Box", "Sampling", "SetupResult", "Statistics", "mux_code",
           "CalibrationError", "ConversionError", "CopyError", "CounterOverflow", "DriverError",
           "EepromError", "InitError", "InputRangeError", "LogicLoadError", "MeasurementTimeout",
           "NotInitialisedError", "OutputRangeError", "SamplingError", "SetupError", "TarvenixError",
           "TriggerTimeout"]
