// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLoop.h"
#include "TempFolder.h"
#include "app/desktop/InstanceMessage.h"
#include "app/desktop/LaunchArguments.h"
#include "app/desktop/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tallowin::test {
namespace {

using namespace std::chrono_literals;

// Fixture whose TempFolder is new for each test, so the socket path and the folder the instance
// creates never carry over between tests.
class SingleInstanceTest : public ::testing::Test {
protected:
    /// In a folder of its own that the instance creates.
    [[nodiscard]] QString socketPath() const {
        // The instance itself must create the "tallowin" folder under "runtime"; the first test
        // checks that folder's mode.
        return QString::fromStdString(
            (folder_.path() / "runtime" / "tallowin" / "instance").string());
    }

    // Every instance built here shares one socket path, so whichever claims first listens and
    // later ones act as senders; the short timeouts keep a refused or stalled exchange from
    // holding a test for long.
    std::unique_ptr<SingleInstance> makeInstance() const {
        auto instance = std::make_unique<SingleInstance>(socketPath());
        instance->setTimeouts(5s, 2s);
        return instance;
    }

    /// Sends raw bytes as a later instance would, and says whether the answer came.
    bool sendRaw(const QByteArray& bytes) const {
        // Bypasses SingleInstance on the sending side so hand-made frames, including malformed
        // ones, can be written directly.
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // Waits up to 5 s for the connect attempt to settle; a refused or timed-out connection
        // reports false before anything is written.
        if (!processEventsUntil([&] { return socket.state() != QLocalSocket::ConnectingState; },
                                5s) ||
            socket.state() != QLocalSocket::ConnectedState) {
            return false;
        }
        socket.write(bytes);
        // Waits until a reply byte arrives or the listener closes the connection; a refused frame
        // ends as a close with no data.
        processEventsUntil([&] {
            return socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState;
        });
        // True only if the listener answered; the bytes of the answer are not checked.
        return socket.bytesAvailable() > 0;
    }

    // Four-byte big-endian length prefix, e.g. header(2) gives 00 00 00 02; the length counts the
    // payload including its final NUL, as the largest accepted case below shows.
    static QByteArray header(quint32 length) {
        QByteArray bytes(4, '\0');
        qToBigEndian(length, bytes.data());
        return bytes;
    }

    TempFolder folder_;
};

TEST_F(SingleInstanceTest, ALaterInstanceHandsItsArgumentsToTheFirst) {
    const auto first = makeInstance();
    // True means this instance took the socket; false means it handed its arguments to the one
    // already listening.
    ASSERT_TRUE(first->claimOrForward({}));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath()).constData(), &info), 0);
    ASSERT_EQ(::stat((folder_.path() / "runtime" / "tallowin").c_str(), &info), 0);
    // The runtime folder holding the socket must be private to the owner.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The spy is attached before the second instance runs; the counts checked right after each
    // forwarding call show the signal has already been emitted by the time that call returns.
    QSignalSpy received(first.get(), &SingleInstance::argumentsReceived);

    const QString link = "otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV&issuer=Example";
    const auto second = makeInstance();
    // A relative file, a link, a path with "..", and a file URL with a percent escape.
    EXPECT_FALSE(second->claimOrForward(
        {"links.txt", link, "/tmp/../tmp/x.txt", "file:///home/me/My%20links.txt"}));

    ASSERT_EQ(received.count(), 1);
    // The relative file is resolved against the current folder, the link is unchanged, ".." is
    // collapsed and the file URL becomes a decoded local path.
    EXPECT_EQ(received.first().first().toStringList(),
              (QStringList{QDir::current().absoluteFilePath("links.txt"), link, "/tmp/x.txt",
                           "/home/me/My links.txt"}));

    // Without arguments it only asks the first one to show itself.
    EXPECT_FALSE(makeInstance()->claimOrForward({}));
    ASSERT_EQ(received.count(), 2);
    // An empty argument list still emits the signal, with an empty list, so the first instance can
    // show itself.
    EXPECT_TRUE(received.last().first().toStringList().isEmpty());
}

TEST_F(SingleInstanceTest, TheFirstInstanceGoingAwayLetsTheNextOneLead) {
    auto first = makeInstance();
    ASSERT_TRUE(first->claimOrForward({}));
    // Destroying the leader releases the socket so the next claim can succeed.
    first.reset();
    const auto next = makeInstance();
    EXPECT_TRUE(next->claimOrForward({}));
    QSignalSpy received(next.get(), &SingleInstance::argumentsReceived);
    // The forwarded "/a" reaches the new leader, not the destroyed one.
    EXPECT_FALSE(makeInstance()->claimOrForward({"/a"}));
    EXPECT_EQ(received.count(), 1);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashIsReplaced) {
    // A socket file nobody listens on, as a killed instance leaves it.
    std::filesystem::create_directories(folder_.path() / "runtime" / "tallowin");
    // The folder is made owner-only first; the last test shows that a folder others can enter is
    // not used.
    std::filesystem::permissions(folder_.path() / "runtime" / "tallowin",
                                 std::filesystem::perms::owner_all);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath());
    // The zero-initialised address supplies the terminating NUL after the copied path bytes.
    std::memcpy(address.sun_path, path.constData(), path.size());
    // bind creates the socket file; closing without listening leaves a file that accepts no
    // connection.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    const auto first = makeInstance();
    // Claiming still succeeds over the leftover file, and the forward below shows the new listener
    // works.
    ASSERT_TRUE(first->claimOrForward({}));
    QSignalSpy received(first.get(), &SingleInstance::argumentsReceived);
    EXPECT_FALSE(makeInstance()->claimOrForward({"/a"}));
    EXPECT_EQ(received.count(), 1);
}

TEST_F(SingleInstanceTest, MalformedOrOversizedMessagesAreRefused) {
    const auto first = makeInstance();
    ASSERT_TRUE(first->claimOrForward({}));
    QSignalSpy received(first.get(), &SingleInstance::argumentsReceived);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // One over the size limit, the largest 32-bit length, a payload without its NUL, and a byte
    // pair that is not valid UTF-8 (0x28 is no continuation byte after 0xC3).
    const Case cases[] = {
        {"a length over the limit", header(kMaxInstanceMessageBytes + 1) + "/a"},
        {"the largest length there is", header(0xFFFFFFFFu) + QByteArray(1024, 'x')},
        {"no final NUL", header(2) + "/a"},
        {"not UTF-8", header(3) + QByteArray("\xC3\x28\0", 3)},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.name);
        // Each bad frame must end with the connection closed and no answer.
        EXPECT_FALSE(sendRaw(bad.bytes));
    }
    // A sender that stops halfway is dropped after the receive bound.
    EXPECT_FALSE(sendRaw(header(10) + "/a"));
    EXPECT_EQ(received.count(), 0);

    // The largest message accepted still gets through.
    QByteArray largest(kMaxInstanceMessageBytes - 1, 'a');
    largest[0] = '/';
    EXPECT_TRUE(sendRaw(header(kMaxInstanceMessageBytes) + largest + '\0'));
    ASSERT_EQ(received.count(), 1);
    // The emitted argument is one byte shorter than the frame, because the final NUL is dropped.
    EXPECT_EQ(received.first().first().toStringList().first().size(), largest.size());
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsNotUsed) {
    const auto folder = folder_.path() / "runtime" / "tallowin";
    std::filesystem::create_directories(folder);
    // The others_exec bit makes the folder enterable by others.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::others_exec);
    const auto first = makeInstance();
    // The instance still reports that it leads, but creates no socket in a folder others can
    // enter.
    EXPECT_TRUE(first->claimOrForward({}));
    EXPECT_FALSE(std::filesystem::exists(folder / "instance"));
}

TEST(LaunchArguments, FilesBecomeAbsoluteAndLinksStayAsTheyAre) {
    // Seven inputs give six outputs: the empty argument is dropped; the scheme match ignores case;
    // "file:rel" resolves against the base like a plain relative path.
    EXPECT_EQ(absoluteLaunchArguments({"a.txt", "../b.txt", "/c.txt", "OTPAUTH://totp/x?secret=A",
                                       "file:///d%20e.txt", "file:rel", ""},
                                      "/home/me/work"),
              (QStringList{"/home/me/work/a.txt", "/home/me/b.txt", "/c.txt",
                           "OTPAUTH://totp/x?secret=A", "/d e.txt", "/home/me/work/rel"}));
}

} // namespace
} // namespace tallowin::test
