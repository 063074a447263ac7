#include "support/lockfaults.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qira::test {

namespace {

// The capabilities that let root past a file's mode and owner.
constexpr int kFilePowers[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

constexpr uid_t kNobody = 65534;

QByteArray native(const QString &path) { return QFile::encodeName(path); }

void must(bool ok, const char *what, const QString &path)
{
    if (!ok)
        qFatal("%s %s: %s", what, qPrintable(path), strerror(errno));
}

} // namespace

FilePowersOff::FilePowersOff()
{
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &head, data) != 0)
        return;
    m_saved[0] = data[0].effective;
    m_saved[1] = data[1].effective;
    for (int cap : kFilePowers)
        data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    if (data[0].effective == m_saved[0] && data[1].effective == m_saved[1])
        return; // an ordinary user: nothing to take away
    // Only the calling thread's set changes (the raw call, not a library's
    // process-wide one): the operations under test run on this thread.
    m_changed = syscall(SYS_capset, &head, data) == 0;
    if (!m_changed)
        qFatal("cannot drop the file-permission capabilities: %s", strerror(errno));
}

FilePowersOff::~FilePowersOff()
{
    if (!m_changed)
        return;
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    syscall(SYS_capget, &head, data);
    data[0].effective = m_saved[0];
    data[1].effective = m_saved[1];
    syscall(SYS_capset, &head, data);
}

void dropFilePowersInChild()
{
    // Out of the bounding set, they do not come back when the child starts a
    // program as root. Without the right to drop them there are none to drop.
    for (int cap : kFilePowers)
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

bool giveToAnotherUser(const QString &path)
{
    if (::geteuid() != 0)
        return false;
    return ::lchown(native(path).constData(), kNobody, kNobody) == 0;
}

const QList<BadLockCase> &badLocks()
{
    static const QList<BadLockCase> cases{
        {"folder", BadLock::Folder, "На месте файла находится папка"},
        {"link to a file elsewhere", BadLock::Link, "является символической ссылкой"},
        {"dangling link", BadLock::DanglingLink, "является символической ссылкой"},
        {"named pipe", BadLock::Fifo, "не является обычным файлом (на его месте папка, канал или устройство)"},
        {"another user's file nobody may read", BadLock::NoAccess, "Нет прав доступа"},
        {"socket", BadLock::Socket, "не является обычным файлом (на его месте сокет - файл для связи между программами)"},
    };
    return cases;
}

void makeBadLock(BadLock kind, const QString &path, const QString &elsewhere)
{
    QFile::remove(path);
    switch (kind) {
    case BadLock::Folder:
        must(QDir().mkdir(path), "mkdir", path);
        break;
    case BadLock::Link: {
        const QString target = QDir(elsewhere).filePath(QStringLiteral("target.ldb"));
        QFile f(target);
        must(f.open(QIODevice::WriteOnly), "create", target);
        f.close();
        must(::symlink(native(target).constData(), native(path).constData()) == 0, "symlink", path);
        break;
    }
    case BadLock::DanglingLink: {
        const QString target = QDir(elsewhere).filePath(QStringLiteral("nowhere/target.ldb"));
        must(::symlink(native(target).constData(), native(path).constData()) == 0, "symlink", path);
        break;
    }
    case BadLock::Fifo:
        must(::mkfifo(native(path).constData(), 0666) == 0, "mkfifo", path);
        break;
    case BadLock::Socket: {
        // Bound and closed: the name stays, a socket nobody listens on.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = native(path);
        must(size_t(name.size()) < sizeof(addr.sun_path), "socket path too long", path);
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        must(fd >= 0, "socket", path);
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        must(bound, "bind", path);
        break;
    }
    case BadLock::NoAccess: {
        QFile f(path);
        must(f.open(QIODevice::WriteOnly), "create", path);
        f.close();
        must(::chmod(native(path).constData(), 0) == 0, "chmod", path);
        giveToAnotherUser(path);
        break;
    }
    }
}

void makeReadOnlyLock(const QString &path)
{
    QFile::remove(path);
    QFile f(path);
    must(f.open(QIODevice::WriteOnly), "create", path);
    f.close();
    // The mode first: once it is another user's, only root at full power may change it.
    must(::chmod(native(path).constData(), 0444) == 0, "chmod", path);
    giveToAnotherUser(path);
}

} // namespace qira::test
