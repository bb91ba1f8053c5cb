#include "foundation/prozessschutz.h"

#include <cstring>
#include <strings.h>
#include <sys/stat.h>

void RestrictNewFileModes()
{
    ::umask(S_IRWXG | S_IRWXO);
}

void HidePasswordArguments(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        if (!arg || ::strncasecmp(arg, "PASSWORT", 8) != 0)
            continue;
        char *value = std::strchr(arg, '=');
        if (value)
            std::memset(value + 1, 0, std::strlen(value + 1));
    }
}
