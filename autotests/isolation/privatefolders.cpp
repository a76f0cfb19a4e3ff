#include "isolation/privatefolders.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every test program links this object, so its folders exist before QApplication does.
const PrivateFolders folders;

} // namespace

PrivateFolders::PrivateFolders()
{
    const char *temporary = std::getenv("TMPDIR");
    QByteArray pattern = QByteArray(temporary && *temporary ? temporary : "/tmp") + "/zarion-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    base = pattern;
    // Programs a test runs as another user still find the folders, as they did the build's.
    ::chmod(base.constData(), 0755);
    point("XDG_CONFIG_HOME", "config", 0755);
    point("XDG_DATA_HOME", "data", 0755);
    point("XDG_CACHE_HOME", "cache", 0755);
    point("XDG_STATE_HOME", "state", 0755);
    // Qt takes a runtime folder only when it is its owner's alone.
    point("XDG_RUNTIME_DIR", "runtime", 0700);
}

PrivateFolders::~PrivateFolders()
{
    std::error_code ignored;
    std::filesystem::remove_all(base.constData(), ignored);
}

void PrivateFolders::point(const char *variable, const char *folder, unsigned mode)
{
    const QByteArray path = base + '/' + folder;
    if (::mkdir(path.constData(), mode) != 0 || ::chmod(path.constData(), mode) != 0
        || ::setenv(variable, path.constData(), 1) != 0)
        std::abort();
}
