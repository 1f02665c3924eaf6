/* A drag from a file manager, dropped at one point of a window: the XDND protocol's source side.
 *
 *   xdrag WINDOW X Y PATH...   drops the paths (text/uri-list) at X,Y of the root window onto
 *                              WINDOW (the top-level holding XdndAware); prints "accepted" or
 *                              "refused" once the target has sent XdndFinished (or its status)
 *
 * XdndEnter, XdndPosition until XdndStatus, XdndDrop, then the target's request of XdndSelection
 * as text/uri-list (answered at any time, as the target may ask while the drag is still over
 * it), and XdndFinished. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Plays one whole drag against a window given by number and turns the target's replies into a
   printed word and an exit status. The path list is built first, in uris, so it is complete before
   anyone can ask for it. main then makes the source window, owns the selection with a server time
   and sends the drag messages, and wait_for both collects the replies and serves the data through
   answer. The display, the two windows, the atoms and uris are shared by these functions, so they
   must be set before the first message goes out. */
static Display *dpy;
static Window src, target;
static Atom a_aware, a_enter, a_position, a_status, a_drop, a_finished, a_leave, a_selection,
        a_copy, a_uri_list, a_targets;
static char *uris;

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Sends one drag message to target. Its first data word is the source window in each message, so
   callers pass just the other four, l1 to l4 landing in data.l[1] to data.l[4]. The flush matters
   because Xlib would otherwise keep the event in its output buffer. */
static void message(Atom type, long l1, long l2, long l3, long l4)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)src;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XFlush(dpy);
}

static void answer(XSelectionRequestEvent *r)
{
    XEvent n;
    memset(&n, 0, sizeof n);
    n.xselection.type = SelectionNotify;
    n.xselection.requestor = r->requestor;
    n.xselection.selection = r->selection;
    n.xselection.target = r->target;
    n.xselection.time = r->time;
    /* Old requestors may name no property; by the selection convention the target atom then serves
       as the property name. */
    n.xselection.property = r->property ? r->property : r->target;
    if (r->target == a_uri_list) {
        XChangeProperty(dpy, r->requestor, n.xselection.property, a_uri_list, 8, PropModeReplace,
                        (unsigned char *)uris, (int)strlen(uris));
    } else if (r->target == a_targets) {
        /* Format 32 data is handed to Xlib as an array of longs, which Atom matches in size, even
           where a long has 64 bits. */
        Atom t[2] = {a_targets, a_uri_list};
        XChangeProperty(dpy, r->requestor, n.xselection.property, XA_ATOM, 32, PropModeReplace,
                        (unsigned char *)t, 2);
    } else {
        /* A property of None tells the requestor that the conversion was refused; it still gets
           its notify and need not wait. */
        n.xselection.property = None;
    }
    /* Sent after the property is written, since the requestor reads it as soon as this event
       arrives. */
    XSendEvent(dpy, r->requestor, False, NoEventMask, &n);
    XFlush(dpy);
}

/* Waits for a client message of `type` from the target, answering the selection meanwhile. */
static int wait_for(Atom type, XEvent *out, double timeout_ms)
{
    const double until = now_ms() + timeout_ms;
    for (;;) {
        /* The queue is emptied before polling: events Xlib has already read no longer make the
           socket readable. Events of other kinds are dropped here. */
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == SelectionRequest)
                answer(&e.xselectionrequest);
            else if (e.type == ClientMessage && e.xclient.message_type == type) {
                *out = e;
                return 1;
            }
        }
        const double left = until - now_ms();
        if (left <= 0)
            return 0;
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        /* The cast cuts the fraction, so 0.4 ms left becomes a wait of 1 ms instead of a busy loop
           of zero waits. */
        poll(&p, 1, (int)left + 1);
    }
}

static Time server_time(void)
{
    /* The time of a property change on our own window: a real server time for the selection. */
    XEvent e;
    /* Appending nothing leaves the name as it is but still raises PropertyNotify. The window must
       already have PropertyChangeMask selected, or the next call would block for good. */
    XChangeProperty(dpy, src, XA_WM_NAME, XA_STRING, 8, PropModeAppend, (unsigned char *)"", 0);
    XWindowEvent(dpy, src, PropertyChangeMask, &e);
    return e.xproperty.time;
}

static void add_uri(size_t *len, size_t *cap, const char *path)
{
    static const char hex[] = "0123456789ABCDEF";
    /* Worst case: each byte becomes three, and the last 3 are for CR, LF and the closing zero. A
       path of 10 bytes reserves 7 + 30 + 3 = 40. */
    const size_t need = *len + strlen("file://") + 3 * strlen(path) + 3;
    if (need > *cap) {
        *cap = need * 2;
        uris = realloc(uris, *cap);
    }
    *len += (size_t)sprintf(uris + *len, "file://");
    for (const unsigned char *c = (const unsigned char *)path; *c; ++c) {
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')
            || strchr("/-_.~", *c)) {
            uris[(*len)++] = (char)*c;
        } else {
            uris[(*len)++] = '%';
            /* The high half of the byte comes first: a space, 0x20, is written as %20. */
            uris[(*len)++] = hex[*c >> 4];
            uris[(*len)++] = hex[*c & 15];
        }
    }
    uris[(*len)++] = '\r';
    uris[(*len)++] = '\n';
    uris[*len] = '\0';
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: xdrag WINDOW X Y PATH...\n");
        return 2;
    }
    target = (Window)strtoul(argv[1], NULL, 0);
    const int x = atoi(argv[2]), y = atoi(argv[3]);
    size_t len = 0, cap = 0;
    for (int i = 4; i < argc; ++i)
        add_uri(&len, &cap, argv[i]);

    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xdrag: cannot open the display\n");
        return 2;
    }
#define ATOM(v, name) v = XInternAtom(dpy, name, False)
    ATOM(a_aware, "XdndAware");
    ATOM(a_enter, "XdndEnter");
    ATOM(a_position, "XdndPosition");
    ATOM(a_status, "XdndStatus");
    ATOM(a_drop, "XdndDrop");
    ATOM(a_finished, "XdndFinished");
    ATOM(a_leave, "XdndLeave");
    ATOM(a_selection, "XdndSelection");
    ATOM(a_copy, "XdndActionCopy");
    ATOM(a_uri_list, "text/uri-list");
    ATOM(a_targets, "TARGETS");

    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(dpy, target, a_aware, 0, 1, False, AnyPropertyType, &type, &format, &n,
                           &after, &data)
                != Success
        || n < 1) {
        /* A window without the property still gives Success, with n at 0, so the count is what
           catches it. */
        fprintf(stderr, "xdrag: window 0x%lx takes no drops (no XdndAware)\n", target);
        return 1;
    }
    /* The lower of the target's version and 5 is spoken: a target at 4 gets 4, one at 6 gets 5. */
    const long version = *(long *)data < 5 ? *(long *)data : 5;
    XFree(data);

    src = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(dpy, src, PropertyChangeMask);
    const Time t = server_time();
    XSetSelectionOwner(dpy, a_selection, src, t);

    XEvent e;
    /* The version sits in the top byte, so 5 is sent as 0x05000000. The low bit stays clear, which
       says that the types are all in this message and no longer list need be read. */
    message(a_enter, version << 24, (long)a_uri_list, 0, 0);
    /* Root coordinates share one word, x in the high half: 100,50 gives 0x00640032. The mask keeps
       a negative y from overwriting x. */
    message(a_position, 0, ((long)x << 16) | (y & 0xffff), (long)t, (long)a_copy);
    if (!wait_for(a_status, &e, 10000)) {
        fprintf(stderr, "xdrag: no XdndStatus from the target\n");
        return 1;
    }
    /* Bit 0 of the status says whether the target would take a drop here; without it the drag is
       ended by a leave. */
    if (!(e.xclient.data.l[1] & 1)) {
        message(a_leave, 0, 0, 0, 0);
        printf("refused\n");
        return 1;
    }
    message(a_drop, 0, (long)t, 0, 0);
    if (!wait_for(a_finished, &e, 60000)) {
        fprintf(stderr, "xdrag: no XdndFinished from the target\n");
        return 1;
    }
    /* The success bit in XdndFinished exists from version 5 on; for an older target its arrival
       alone counts as accepted. */
    const int accepted = version < 5 || (e.xclient.data.l[1] & 1);
    printf("%s\n", accepted ? "accepted" : "refused");
    XCloseDisplay(dpy);
    return accepted ? 0 : 1;
}
