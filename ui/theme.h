#ifndef THEME_H
#define THEME_H

// The window's look, written once for every page: dark controls with amber text, the progress
// bar and the message boxes.
namespace Theme {

// Labels and plain buttons in the theme's colours.
extern const char *const ColourStyle;
// Buttons in the theme's colours, greyed while disabled.
extern const char *const ButtonStyle;
// The shared progress bar.
extern const char *const ProgressStyle;
// Message boxes: the light ground, black text, the dark buttons with amber text; the default
// answer has an amber frame.
extern const char *const BoxStyle;

} // namespace Theme

#endif // THEME_H
