#pragma once
// Drive-noise events the floppy controller raises for the sound side.
enum class FdcSound : int { MotorOn = 0, Step = 1, SeekOrRestore = 2, MotorStop = 3, IndexPulse = 4 };
