#ifndef DELAY_H
#define DELAY_H

// Waits at least the given time while the window keeps repainting and handling input. The time
// is measured on a monotonic clock, so midnight or a change of the computer's clock neither
// lengthens nor cuts the wait, and the thread sleeps until the next event or the end of the wait
// instead of polling. Without an application object it just sleeps.
void delay(int milliseconds);

#endif // DELAY_H
