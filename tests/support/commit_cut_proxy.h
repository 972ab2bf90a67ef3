#pragma once

#include "db/gateway.h"

#include <QByteArray>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vkt::test {

// A TCP relay in front of PostgreSQL.  Armed, it passes the next simple-query
// "COMMIT" on to the server (or, forward false, drops it), waits while the
// server commits, and then cuts both sides: the client never hears the
// server's answer.  CutOn cuts a connection under a read instead.
class CommitCutProxy {
public:
    explicit CommitCutProxy(int pgPort) : pgPort_(pgPort)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~CommitCutProxy()
    {
        stop_ = true;
        acceptor_.join();
        for (std::thread &t : relays_)
            t.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    // Opens through the relay what direct names.
    bool Open(DbGateway &through, const DbConnectParams &direct, QString *error) const
    {
        DbConnectParams p = direct;
        p.port = port_;
        return through.Open(p, error);
    }
    // Cuts the next COMMIT: reachesServer, the server gets it (and commits);
    // serverAfter, it can be asked afterwards.
    void Arm(bool reachesServer, bool serverAfter)
    {
        forward = reachesServer;
        refuseAfterCut = !serverAfter;
        armed = true;
    }
    std::atomic<bool> armed{false};
    std::atomic<bool> forward{true}; // false: the COMMIT never reaches the server
    std::atomic<int> cut{0};
    std::atomic<bool> refuseAfterCut{false}; // true: once cut, no connection gets through

    // The next times connections that send text (a statement's) are cut
    // before it reaches the server, as if its backend ended.  down: as a
    // server that stops, the first cut ends every other connection too (the
    // one cut last, once they are gone) and no new one gets through until Up().
    void CutOn(const QByteArray &text, int times, bool down)
    {
        std::lock_guard<std::mutex> lock(m_);
        cutText_ = text;
        cutTimes_ = times;
        down_ = down;
    }
    // Connections get through again, and nothing more is cut.
    void Up()
    {
        std::lock_guard<std::mutex> lock(m_);
        cutTimes_ = 0;
        refusing_ = false;
    }

private:
    void Accept()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0)
                continue;
            int born = 0;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (refusing_ || (refuseAfterCut && cut > 0)) {
                    ::close(c);
                    continue;
                }
                born = downs_;
                ++live_;
            }
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(pgPort_));
            if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                ::close(c);
                ::close(s);
                --live_;
                continue;
            }
            relays_.emplace_back([this, c, s, born] { Relay(c, s, born); });
        }
    }
    // Whether data, sent by a client, is to be cut (CutOn); a stop of the
    // server ends every other connection first.
    bool CutHere(const char *data, ssize_t n)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (cutTimes_ <= 0 || !QByteArray::fromRawData(data, n).contains(cutText_))
                return false;
            --cutTimes_;
            if (!down_)
                return true;
            refusing_ = true;
            ++downs_;
        }
        for (int i = 0; i < 5000 && live_ > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    void Relay(int c, int s, int born)
    {
        static const QByteArray commit("Q\0\0\0\x0b" "COMMIT\0", 12);
        std::vector<char> buf(65536);
        while (!stop_ && downs_ == born) {
            pollfd p[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents) {
                const ssize_t n = ::read(c, buf.data(), buf.size());
                if (n <= 0 || CutHere(buf.data(), n))
                    break;
                const bool hit = QByteArray::fromRawData(buf.data(), n).contains(commit) && armed.exchange(false);
                if ((!hit || forward) && ::write(s, buf.data(), size_t(n)) != n)
                    break;
                if (hit) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the server commits
                    ++cut;
                    break;
                }
            }
            if (p[1].revents) {
                const ssize_t n = ::read(s, buf.data(), buf.size());
                if (n <= 0)
                    break;
                if (::write(c, buf.data(), size_t(n)) != n)
                    break;
            }
        }
        ::shutdown(c, SHUT_RDWR);
        ::shutdown(s, SHUT_RDWR);
        ::close(c);
        ::close(s);
        --live_;
    }
    int pgPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> relays_;
    std::mutex m_;
    QByteArray cutText_;
    int cutTimes_ = 0;
    bool down_ = false;
    bool refusing_ = false;
    std::atomic<int> downs_{0}; // stops of the server so far: a relay older than the last one ends
    std::atomic<int> live_{0};  // relays running
};

// The three ways a job's COMMIT is cut, as rows of a data table whose first
// columns are the job, reachesServer (the COMMIT gets to the server, which
// commits) and serverAfter (the server can be asked afterwards); rest fills
// the row's other columns.
template <typename... Rest>
void AddCommitCutRows(const QString &job, const Rest &...rest)
{
    const struct {
        const char *name;
        bool reaches, after;
    } cuts[] = {{"committed, answer lost", true, true},
                {"COMMIT never arrives", false, true},
                {"committed, server out of reach after", true, false}};
    for (const auto &c : cuts)
        ((QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(job, QLatin1String(c.name)))) << job << c.reaches
                                                                                             << c.after) << ... << rest);
}

} // namespace vkt::test
