/* The floor that `lirano4 title` is measured against: for each file given, what any reader of a
 * song's first bytes must at least do - open it, read 4096 bytes, close it. Plain C and libc, no
 * output, so the process costs no more than its system calls.
 *
 *   l4_title_floor FILE...
 *   l4_title_floor --args LIST PROGRAM [ARG...]
 *
 * The second form runs PROGRAM (by exec, without a shell) with ARG... and then each line of LIST
 * as one more argument: a list of 20,000 files is too long for a single command string, and
 * starting both the floor and the command this way costs both the same. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[4096];

static int execWithList(const char *list, int argc, char **argv)
{
    int fd = open(list, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        fprintf(stderr, "l4_title_floor: %s: %s\n", list, strerror(errno));
        return 127;
    }
    char *text = malloc((size_t)st.st_size + 1);
    size_t got = 0;
    while (text && got < (size_t)st.st_size) {
        ssize_t r = read(fd, text + got, (size_t)st.st_size - got);
        if (r <= 0)
            break;
        got += (size_t)r;
    }
    close(fd);
    if (!text) {
        fprintf(stderr, "l4_title_floor: out of memory\n");
        return 127;
    }
    text[got] = '\0';
    size_t lines = 1;
    for (size_t i = 0; i < got; ++i)
        lines += text[i] == '\n';
    char **args = malloc(sizeof(char *) * ((size_t)argc + lines + 1));
    if (!args) {
        fprintf(stderr, "l4_title_floor: out of memory\n");
        return 127;
    }
    size_t n = 0;
    for (int i = 0; i < argc; ++i)
        args[n++] = argv[i];
    for (char *p = text; *p;) {
        char *end = strchr(p, '\n');
        if (end)
            *end = '\0';
        if (*p)
            args[n++] = p;
        if (!end)
            break;
        p = end + 1;
    }
    args[n] = NULL;
    execv(args[0], args);
    fprintf(stderr, "l4_title_floor: %s: %s\n", args[0], strerror(errno));
    return 127;
}

int main(int argc, char **argv)
{
    if (argc >= 4 && strcmp(argv[1], "--args") == 0)
        return execWithList(argv[2], argc - 3, argv + 3);
    for (int i = 1; i < argc; ++i) {
        const int fd = open(argv[i], O_RDONLY);
        if (fd < 0)
            continue;
        if (read(fd, buffer, sizeof buffer) < 0)
            fprintf(stderr, "l4_title_floor: cannot read %s\n", argv[i]);
        close(fd);
    }
    return 0;
}
