// SPDX-License-Identifier: GPL-3.0-or-later
// Another local user cannot keep the program from starting, nor answer for
// it: the program runs as one user ("daemon") without $XDG_RUNTIME_DIR, while
// a second user ("nobody") has planted in the temporary folder they share
// whatever the names there invite: a lock naming a dead copy, a folder in the
// lock's place, a socket that answers "ok" to everyone, and the private
// folder's own name. The first start must run, a second start must reach it
// and end with status 0, and nobody's sockets must hear from neither. Needs
// root to switch users (root itself would prove nothing: it may remove other
// users' files in a sticky folder).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kWaitMs = 60000;

struct User {
    uid_t uid = 0;
    gid_t gid = 0;
};

std::optional<User> user(const char* name) {
    const passwd* p = ::getpwnam(name);
    if (p == nullptr)
        return std::nullopt;
    return User{p->pw_uid, p->pw_gid};
}

// In a forked child of this process only calls that are safe there.
bool become(const User& u) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(u.gid) == 0 && ::setuid(u.uid) == 0;
}

sockaddr_un socketAddress(const QByteArray& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min<size_t>(size_t(path.size()), sizeof address.sun_path - 1));
    return address;
}

// The other user's doing, in a child process of that user: plants `files`
// (a name and its content; content "/" makes a folder open to everyone) and
// sockets at `sockets` that answer "ok" to every connection, then waits
// until told to stop and reports how many connections the sockets took.
class Planter {
public:
    struct File {
        QByteArray path;
        QByteArray content;
    };

    Planter(const User& as, const std::vector<File>& files,
            const std::vector<QByteArray>& sockets) {
        int ready[2];
        int stop[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0)
            return;
        // Made before the fork: the child of a threaded process must not
        // allocate.
        std::vector<sockaddr_un> addresses;
        for (const QByteArray& s : sockets)
            addresses.push_back(socketAddress(s));
        std::vector<pollfd> polled(sockets.size() + 1, pollfd{-1, POLLIN, 0});
        polled.back().fd = stop[0];
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!become(as))
                ::_exit(100);
            for (const File& f : files) {
                if (f.content == "/") {
                    if (::mkdir(f.path.constData(), 0777) != 0 ||
                        ::chmod(f.path.constData(), 0777) != 0)
                        ::_exit(101);
                    continue;
                }
                const int fd = ::open(f.path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0 || ::write(fd, f.content.constData(), size_t(f.content.size())) !=
                                  ssize_t(f.content.size()))
                    ::_exit(102);
                ::close(fd);
            }
            for (size_t i = 0; i < addresses.size(); ++i) {
                const sockaddr_un& a = addresses[i];
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
                    ::chmod(a.sun_path, 0777) != 0 || ::listen(fd, 8) != 0)
                    ::_exit(103);
                polled[i].fd = fd;
            }
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(104);
            int connections = 0;
            for (;;) {
                if (::poll(polled.data(), polled.size(), -1) < 0 || polled.back().revents)
                    break;
                for (size_t i = 0; i + 1 < polled.size(); ++i) {
                    if (!(polled[i].revents & POLLIN))
                        continue;
                    const int peer = ::accept(polled[i].fd, nullptr, nullptr);
                    if (peer < 0)
                        continue;
                    ++connections;
                    if (::write(peer, "ok\n", 3) != 3) {
                        // The caller may have gone already.
                    }
                    ::close(peer);
                }
            }
            ::_exit(connections > 50 ? 50 : connections);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        m_stop = stop[1];
        pollfd p = {ready[0], POLLIN, 0};
        char r = 0;
        m_ready = m_pid > 0 && ::poll(&p, 1, kWaitMs) == 1 && ::read(ready[0], &r, 1) == 1;
        ::close(ready[0]);
    }
    ~Planter() {
        if (m_pid > 0 && m_stop >= 0)
            stop();
    }
    Planter(const Planter&) = delete;
    Planter& operator=(const Planter&) = delete;

    bool ready() const { return m_ready; }
    // Ends the planting side: the number of connections its sockets took,
    // or -1 when it did not end normally.
    int stop() {
        ::close(m_stop);
        m_stop = -1;
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

private:
    pid_t m_pid = -1;
    int m_stop = -1;
    bool m_ready = false;
};

class OtherUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "switching to two other users needs root";
        const auto d = user("daemon");
        const auto n = user("nobody");
        if (!d || !n)
            GTEST_SKIP() << "the users \"daemon\" and \"nobody\" are needed";
        victim = *d;
        other = *n;
        ASSERT_TRUE(root.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        // A copy of the program that the victim may run from a folder it
        // may read but not write (the build tree may be out of its reach).
        ASSERT_TRUE(QDir().mkpath(root.path() + "/bin"));
        ASSERT_TRUE(QFile::copy(TELVARIO_EXECUTABLE, program()));
        ASSERT_EQ(::chmod(QFile::encodeName(program()).constData(), 0755), 0);
        home = root.path() + "/home";
        ASSERT_EQ(::mkdir(QFile::encodeName(home).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), victim.uid, victim.gid), 0);
    }
    void TearDown() override {
        for (auto& p : started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    QString program() const { return root.path() + "/bin/telvario"; }
    // Where the lock and socket of the usual phonebook would be, in `dir`.
    QString lockBase(const QString& dir) const {
        const QString phonebook =
            QFileInfo(home).canonicalFilePath() + "/.local/share/telvario/TELVA.TVD";
        const QByteArray hash =
            QCryptographicHash::hash(phonebook.toUtf8(), QCryptographicHash::Sha256)
                .toHex()
                .left(20);
        return dir +
               QStringLiteral("/telvario-%1-%2").arg(victim.uid).arg(QString::fromLatin1(hash));
    }

    // Starts the program as the victim, on the usual phonebook, with
    // `shared` as the temporary folder and no $XDG_RUNTIME_DIR.
    QProcess& start(const QString& shared) {
        started.push_back(std::make_unique<QProcess>());
        QProcess& p = *started.back();
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("HOME", home);
        env.insert("TMPDIR", shared);
        env.insert("LANG", "C.UTF-8");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home);
        const User u = victim;
        p.setChildProcessModifier([u] {
            if (!become(u))
                ::_exit(126);
        });
        p.start(program(), {});
        EXPECT_TRUE(p.waitForStarted());
        return p;
    }

    User victim;
    User other;
    QTemporaryDir root;
    QString home;
    std::vector<std::unique_ptr<QProcess>> started;
};

// The dead copy's lock: a process that has ended, on this machine.
QByteArray lockOfADeadCopy() {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QByteArray::number(pid) + "\ntelvario\n" + host + "\n";
}

TEST_F(OtherUserTest, PlantedLocksAndSocketsNeitherStopNorAnswerTheProgram) {
    const QByteArray deadLock = lockOfADeadCopy();
    const struct {
        const char* what;
        bool takePrivateName;  // also runtime-daemon, with a lock and socket in it
        bool lockAsFolder;
        const char* lockLivesIn;  // below the victim's home, or "" for runtime-daemon
    } cases[] = {
        {"a dead copy's lock and a socket that answers, where the lock once lay", false, false, ""},
        {"a folder in the lock's place, and the private folder's name taken", true, true,
         "/.cache/telvario"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A temporary folder that both users share, as /tmp.
        const QString shared = root.path() + QStringLiteral("/tmp%1").arg(++n);
        ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString privateName = shared + "/runtime-daemon";
        std::vector<Planter::File> files = {
            {QFile::encodeName(lockBase(shared) + ".lock"), c.lockAsFolder ? "/" : deadLock}};
        std::vector<QByteArray> sockets = {QFile::encodeName(lockBase(shared) + ".socket")};
        if (c.takePrivateName) {
            files.push_back({QFile::encodeName(privateName), "/"});
            files.push_back({QFile::encodeName(lockBase(privateName) + ".lock"), deadLock});
            sockets.push_back(QFile::encodeName(lockBase(privateName) + ".socket"));
        }
        Planter planter(other, files, sockets);
        ASSERT_TRUE(planter.ready());

        QProcess& first = start(shared);
        const QString folder = *c.lockLivesIn ? home + c.lockLivesIn : privateName;
        const QByteArray socket = QFile::encodeName(lockBase(folder) + ".socket");
        struct stat st = {};
        QDeadlineTimer deadline(kWaitMs);
        while (::lstat(socket.constData(), &st) != 0 && first.state() == QProcess::Running &&
               !deadline.hasExpired())
            first.waitForFinished(20);
        ASSERT_EQ(first.state(), QProcess::Running)
            << "the first start ended: " << first.readAllStandardError().toStdString();
        ASSERT_TRUE(S_ISSOCK(st.st_mode)) << "no socket in " << folder.toStdString();
        EXPECT_EQ(st.st_uid, victim.uid);
        struct stat folderStat = {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &folderStat), 0);
        EXPECT_EQ(folderStat.st_uid, victim.uid);
        EXPECT_EQ(folderStat.st_mode & 07777, 0700u);

        QProcess& second = start(shared);
        ASSERT_TRUE(second.waitForFinished(kWaitMs)) << "the second start hangs";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_EQ(first.state(), QProcess::Running) << "the first copy still runs";
        EXPECT_EQ(planter.stop(), 0) << "the planted sockets heard from neither start";
        first.kill();
        first.waitForFinished();
    }
}

}  // namespace
