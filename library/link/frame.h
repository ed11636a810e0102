// The library's frame: opening and closing port access for the record.
#pragma once

// Opens port access (port_session().open()) and marks the driver handle in
// DeviceState; 1 = success, 0 = failure.
int driver_load();
// Closes port access; 1 when it was open, else 0.
int driver_close();
