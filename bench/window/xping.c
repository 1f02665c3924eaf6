/* How long a window goes without processing its events, seen from outside its process.
 *
 *   xping            (commands on standard input, one a line)
 *     start WINDOW   pings WINDOW (_NET_WM_PING) until "stop"; the figures start from zero
 *     stop           prints "pings N longest MS over100 K total MS" and the gaps over 100 ms
 *     quit
 *
 * One ping is out at a time: the next goes 5 ms after the one before, or as soon as its reply
 * comes when that is later, so each gap is one stretch of time the window did not answer.
 * The toolkit answers only from its event processing, by sending the ping back to the root
 * window with SubstructureNotify|SubstructureRedirect; on a display without a window manager
 * this client selects SubstructureRedirect on the root to receive those replies, and so it does
 * the window manager's least part too: it maps and configures the windows that ask. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define INTERVAL_MS 5.0
#define SLOW_MS 100.0
#define MAX_SLOW 4096

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static Display *dpy;
static Window root;
static Atom wm_protocols, net_wm_ping;

static Window target;
static int pinging;
static unsigned long seq;
static int outstanding;
static double sent_at, started_at;
static long pings, over;
static double longest, longest_end, total;
static double slow_at[MAX_SLOW], slow_ms[MAX_SLOW];

static void send_ping(void)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = wm_protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)net_wm_ping;
    e.xclient.data.l[1] = (long)++seq; /* the time field: the toolkit sends it back as it is */
    e.xclient.data.l[2] = (long)target;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XFlush(dpy);
    sent_at = now_ms();
    outstanding = 1;
}

static void record(double gap, double end)
{
    ++pings;
    total += gap;
    if (gap > longest) {
        longest = gap;
        longest_end = end - started_at;
    }
    if (gap > SLOW_MS) {
        if (over < MAX_SLOW) {
            slow_at[over] = end - started_at;
            slow_ms[over] = gap;
        }
        ++over;
    }
}

static void report(void)
{
    /* A ping still out counts as far as it has come: the window has not answered it yet. */
    if (outstanding) {
        const double t = now_ms();
        record(t - sent_at, t);
        outstanding = 0;
    }
    printf("pings %ld longest %.1f at %.0f over100 %ld span %.0f\n", pings, longest, longest_end,
           over, now_ms() - started_at);
    for (long i = 0; i < over && i < MAX_SLOW; ++i)
        printf("slow %.0f %.1f\n", slow_at[i], slow_ms[i]);
    printf("end\n");
    fflush(stdout);
}

static void handle(XEvent *e)
{
    switch (e->type) {
    case MapRequest:
        XMapWindow(dpy, e->xmaprequest.window);
        break;
    case ConfigureRequest: {
        XWindowChanges c;
        c.x = e->xconfigurerequest.x;
        c.y = e->xconfigurerequest.y;
        c.width = e->xconfigurerequest.width;
        c.height = e->xconfigurerequest.height;
        c.border_width = e->xconfigurerequest.border_width;
        c.sibling = e->xconfigurerequest.above;
        c.stack_mode = e->xconfigurerequest.detail;
        XConfigureWindow(dpy, e->xconfigurerequest.window,
                         (unsigned)e->xconfigurerequest.value_mask, &c);
        break;
    }
    case CirculateRequest:
        XCirculateSubwindows(dpy, e->xcirculaterequest.window,
                             e->xcirculaterequest.place == PlaceOnTop ? RaiseLowest : LowerHighest);
        break;
    case ClientMessage:
        if (e->xclient.message_type == wm_protocols && (Atom)e->xclient.data.l[0] == net_wm_ping
            && outstanding && (unsigned long)e->xclient.data.l[1] == seq) {
            const double t = now_ms();
            outstanding = 0;
            if (pinging)
                record(t - sent_at, t);
        }
        break;
    default:
        break;
    }
}

static int other_wm(Display *d, XErrorEvent *e)
{
    (void)d;
    if (e->error_code == BadAccess) {
        fprintf(stderr, "xping: another client holds SubstructureRedirect on the root\n");
        exit(2);
    }
    return 0;
}

static int command(const char *line)
{
    unsigned long w;
    if (sscanf(line, "start %lx", &w) == 1) {
        target = (Window)w;
        pinging = 1;
        outstanding = 0;
        pings = over = 0;
        longest = longest_end = total = 0;
        started_at = now_ms();
        send_ping();
    } else if (strncmp(line, "stop", 4) == 0) {
        if (pinging)
            report();
        else
            printf("pings 0 longest 0 at 0 over100 0 span 0\nend\n");
        fflush(stdout);
        pinging = 0;
    } else if (strncmp(line, "quit", 4) == 0) {
        return 0;
    }
    return 1;
}

int main(void)
{
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xping: cannot open the display\n");
        return 2;
    }
    root = DefaultRootWindow(dpy);
    wm_protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    net_wm_ping = XInternAtom(dpy, "_NET_WM_PING", False);
    XSetErrorHandler(other_wm);
    XSelectInput(dpy, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(dpy, False);
    printf("ready\n");
    fflush(stdout);

    char line[256];
    size_t have = 0;
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            handle(&e);
        }
        double wait = -1;
        if (pinging && !outstanding) {
            wait = sent_at + INTERVAL_MS - now_ms();
            if (wait <= 0) {
                send_ping();
                continue;
            }
        }
        struct pollfd p[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {0, POLLIN, 0}};
        const int n = poll(p, 2, wait < 0 ? -1 : (int)(wait + 0.999));
        if (n < 0 && errno != EINTR)
            return 1;
        if (p[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t got = read(0, line + have, sizeof line - 1 - have);
            if (got <= 0)
                return 0;
            have += (size_t)got;
            line[have] = '\0';
            char *nl;
            while ((nl = strchr(line, '\n'))) {
                *nl = '\0';
                if (!command(line))
                    return 0;
                have -= (size_t)(nl + 1 - line);
                memmove(line, nl + 1, have + 1);
            }
            if (have >= sizeof line - 1)
                have = 0;
        }
    }
}
