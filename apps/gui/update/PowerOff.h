#pragma once

// Switches the unit off through the kernel's system-request trigger: sync, remount read-only,
// power off. Returns when the kernel did not switch it off.
void powerOff();
