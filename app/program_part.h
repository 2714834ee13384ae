// Where encoder-setup's own parts are: beside the running program in the build, under
// ../lib/encoder-setup when installed. The C library only: the front (launcher.cpp) finds its
// command line's program with it before anything else is loaded.
#pragma once

#include <initializer_list>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// True with the part's path in `path` when one of the two places holds `name` as `access(mode)`
// wants it; false otherwise, `path` then holding the last place asked (empty when the running
// program cannot be found).
inline bool findProgramPart(const char* name, int mode, char (&path)[PATH_MAX])
{
    path[0] = '\0';
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    self[n] = '\0';
    *strrchr(self, '/') = '\0';
    for (const char* place : {"/", "/../lib/encoder-setup/"})
        if (snprintf(path, PATH_MAX, "%s%s%s", self, place, name) < PATH_MAX && access(path, mode) == 0)
            return true;
    return false;
}
