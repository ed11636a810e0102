/*
 * Builds the de_DE.UTF-8 locale with localedef into a fresh /tmp directory on the first call to
 * comma_locale and caches the outcome in a function-local static, so the work happens at most once
 * per process. The directory is removed at exit. make gives nullptr when localedef is absent, no
 * directory can be made, LC_NUMERIC is unreadable afterwards, or the radix is not a comma.
 */
#include "comma_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>

namespace testsupport {

namespace {

std::string g_dir;

void remove_dir()
{
    std::error_code ec;
    if (!g_dir.empty())
        std::filesystem::remove_all(g_dir, ec);
}

const char* make()
{
    static const char kName[] = "de_DE.UTF-8";
    if (std::system("command -v localedef >/dev/null 2>&1") != 0)
        return nullptr;
    char t[] = "/tmp/comma-locale-XXXXXX";
    if (mkdtemp(t) == nullptr)
        return nullptr;
    g_dir = t;
    std::atexit(remove_dir);
    // warnings (exit status 1) still give a usable locale; its presence decides
    (void)std::system(("localedef -i de_DE -f UTF-8 '" + g_dir + "/" + kName + "' >/dev/null 2>&1").c_str());
    if (access((g_dir + "/" + kName + "/LC_NUMERIC").c_str(), R_OK) != 0)
        return nullptr;
    // newlocale looks names up under LOCPATH, so this must precede it.
    setenv("LOCPATH", g_dir.c_str(), 1);
    const locale_t loc = newlocale(LC_ALL_MASK, kName, static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return nullptr;
    // The compiled locale must really use a decimal comma, not just exist.
    const bool comma = std::strcmp(nl_langinfo_l(RADIXCHAR, loc), ",") == 0;
    freelocale(loc);
    return comma ? kName : nullptr;
}

}  // namespace

const char* comma_locale()
{
    static const char* const name = make();
    return name;
}

}  // namespace testsupport
