// encoder-setup: a front that links nothing but the C library. It loads the command line's
// program (encoder-setup-commands.so, Qt Core and SQL) into a scope of its own and runs it.
// Linked in, Qt's libraries would be the process's global scope, which is searched first for
// every symbol of a library loaded later: loading libpq and its twenty libraries for a read of a
// line's server then cost more than the whole question to the server (`--history SERIAL`).
#include "app/program_part.h"

#include <dlfcn.h>
#include <initializer_list>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr int kExitUnexpected = 8;  // as the command line's own table says

// Italian when the system's language is, as the help says it is chosen: the first of these that is
// set. (The command line asks Qt, which this message says is not there.)
bool italian()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value && *value)
            return strncmp(value, "it", 2) == 0;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    char path[PATH_MAX];
    findProgramPart("encoder-setup-commands.so", R_OK, path);  // dlopen says why it is not there
    void* program = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    using Main = int (*)(int, char**);
    const Main run = program ? reinterpret_cast<Main>(dlsym(program, "encoder_setup_main")) : nullptr;
    if (!run) {
        fprintf(stderr,
                italian() ? "encoder-setup: impossibile caricare il programma della riga di comando: %s\n"
                          : "encoder-setup: cannot load the command line's program: %s\n",
                dlerror());
        return kExitUnexpected;
    }
    return run(argc, argv);
}
