#ifndef RESOURCES_H
#define RESOURCES_H

// Registers the embedded collection "l4t" (pictures under :/imgs, fonts under :/fonts, catalogues
// under :/language). It lives in a static library, whose registration object the linker would drop
// unless something refers to it: start-up calls this, and so does any test that builds a page
// showing a picture. Calling it again does nothing.
void initL4tResources();

#endif // RESOURCES_H
