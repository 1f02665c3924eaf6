#ifndef DELAY_H
#define DELAY_H

// Waits at least the given time while the window keeps repainting and handling input
// (pending events are processed in slices of at most 100 ms). The target is taken as a time of
// day, so a wait whose target passes midnight returns at once.
void delay(int milliseconds);

#endif // DELAY_H
