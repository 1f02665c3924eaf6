/* What a user's hands do, through the XTEST extension, and where a program's windows are.
 *
 *   xpress find PID           the mapped top-level windows of that process (_NET_WM_PID), bottom
 *                             to top: "WINDOW X Y WIDTH HEIGHT TITLE" a line
 *   xpress click X Y          a left click at X,Y of the root window
 *   xpress key WINDOW NAME    gives WINDOW the keyboard and presses a key (Return, Escape,
 *                             ctrl+a)
 *   xpress type WINDOW TEXT   gives WINDOW the keyboard and types TEXT (ASCII) */
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static Display *dpy;

static long pid_of(Window w)
{
    static Atom a_pid;
    if (!a_pid)
        a_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, a_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data)
                == Success
        && n == 1)
        pid = *(long *)data;
    if (data)
        XFree(data);
    return pid;
}

static int find(long pid)
{
    Window root_return, parent, *children = NULL;
    unsigned int n = 0;
    XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable
            || a.class != InputOutput || pid_of(children[i]) != pid)
            continue;
        char *name = NULL;
        XFetchName(dpy, children[i], &name);
        printf("0x%lx %d %d %d %d %s\n", children[i], a.x, a.y, a.width, a.height,
               name ? name : "");
        if (name)
            XFree(name);
    }
    if (children)
        XFree(children);
    return 0;
}

static void focus(Window w)
{
    XRaiseWindow(dpy, w);
    XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    usleep(50 * 1000); /* the toolkit makes the window active when the focus reaches it */
}

static void press(KeySym sym)
{
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (!code)
        return;
    const int shifted = XkbKeycodeToKeysym(dpy, code, 0, 0) != sym;
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    XSync(dpy, False);
}

/* A window that goes while it is looked at (a box closing) is left out, not an end. */
static int ignore(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char **argv)
{
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xpress: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore);
    int event, error, major, minor;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        fprintf(stderr, "xpress: the display has no XTEST\n");
        return 2;
    }
    if (argc == 3 && strcmp(argv[1], "find") == 0)
        return find(atol(argv[2]));
    if (argc == 4 && strcmp(argv[1], "click") == 0) {
        XTestFakeMotionEvent(dpy, -1, atoi(argv[2]), atoi(argv[3]), CurrentTime);
        XSync(dpy, False);
        usleep(30 * 1000);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XSync(dpy, False);
        usleep(30 * 1000);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XSync(dpy, False);
        return 0;
    }
    if (argc == 4 && (strcmp(argv[1], "key") == 0 || strcmp(argv[1], "type") == 0)) {
        focus((Window)strtoul(argv[2], NULL, 0));
        if (argv[1][0] == 'k') {
            const int ctrl = strncmp(argv[3], "ctrl+", 5) == 0;
            const KeySym sym = XStringToKeysym(argv[3] + (ctrl ? 5 : 0));
            if (sym == NoSymbol) {
                fprintf(stderr, "xpress: no key named %s\n", argv[3]);
                return 2;
            }
            const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
            if (ctrl)
                XTestFakeKeyEvent(dpy, control, True, CurrentTime);
            press(sym);
            if (ctrl) {
                XTestFakeKeyEvent(dpy, control, False, CurrentTime);
                XSync(dpy, False);
            }
        } else {
            for (const unsigned char *c = (const unsigned char *)argv[3]; *c; ++c)
                press(*c); /* an ASCII character is its own key symbol */
        }
        return 0;
    }
    fprintf(stderr, "usage: xpress find PID | click X Y | key WINDOW NAME | type WINDOW TEXT\n");
    return 2;
}
