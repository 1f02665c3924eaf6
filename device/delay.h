#ifndef DELAY_H
#define DELAY_H

// Waits at least the given time while the window keeps repainting and handling input
// (pending events are processed in slices of at most 100 ms). The target is taken as a time of
// day that wraps at midnight, so a wait whose target passes midnight returns at once.
void delay(int milliseconds);

// The time of day in milliseconds since midnight that delay() reads. Tests put in their own clock
// (to stand just before midnight); nullptr restores the real one.
using DelayClock = int (*)();
void setDelayClock(DelayClock clock);

#endif // DELAY_H
