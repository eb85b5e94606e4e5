#pragma once

#include <dlfcn.h>
#include <link.h>
#include <cstring>

// Keeps Mesa's driver (dlopen'ed by its GLX library from a ".../dri/" folder) mapped until the
// process ends. The driver keeps screen and context state for good, held by its own globals; when it
// is unloaded before the leak check, those blocks count as leaked from an unknown module that no
// suppression can name. Kept mapped, they stay reachable. Call it once a context exists.
inline void keep_gl_driver_loaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
