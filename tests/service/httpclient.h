/*
 * Sends one blocking GET over a fresh IPv4 socket and gathers the answer in memory, then closes
 * the socket. A failure before the header is complete comes back as Status 0, so callers can poll
 * a service that is still starting without handling errors. The body ends at its Content-Length,
 * or at the peer's close when no length is known. Two helpers supply what such a test needs around
 * the request: a local address that is not loopback, and a port number for the server to listen
 * on. Nothing is shared between calls.
 */
#pragma once
// A plain HTTP/1.1 client for the tests: one request, one answer, over a socket of its own (so
// that it works beside an event loop of the same process, from another thread).
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct HttpAntwort {
    int Status = 0;  // 0: no answer (refused, timed out)
    QMap<QByteArray, QByteArray> Header;  // names in lower case
    // The bytes after the blank line as received; shorter than announced when the peer closed or a
    // read timed out midway.
    QByteArray Body;
};

inline HttpAntwort HttpGet(const QString &host, quint16 port, const QByteArray &path,
                           const QList<QPair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 15000)
{
    HttpAntwort a;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Takes a numeric IPv4 address only: "localhost" is not looked up and ends here with Status 0.
    if (inet_pton(AF_INET, host.toLatin1().constData(), &addr.sin_addr) != 1)
        return a;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return a;
    // 2500 ms becomes 2 s and 500000 µs. The limit holds for each socket call, not for the whole
    // exchange, so an answer that trickles in may take longer.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return a;
    }
    QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: " + host.toLatin1() + "\r\nConnection: close\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    // MSG_NOSIGNAL turns a connection the peer has closed into an error return; without it SIGPIPE
    // would end the test process.
    if (send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        close(fd);
        return a;
    }
    QByteArray in;
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    char buffer[65536];
    while (true) {
        // The 4 is the blank line's CR LF CR LF: with the header ending at 100 and a length of 50,
        // reading stops at 154 bytes.
        if (headerEnd >= 0 && length >= 0 && in.size() >= headerEnd + 4 + length)
            break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        in.append(buffer, qsizetype(n));
        // The header is parsed once, when its blank line has arrived; splitting at LF leaves a CR
        // on each line, which trimmed() removes below.
        if (headerEnd < 0 && (headerEnd = in.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = in.left(headerEnd).split('\n');
            a.Status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    a.Header[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
            }
            // 304 and 204 carry no body, so 0 ends the loop at once; -1 reads on until the peer
            // closes, as the request's Connection: close asks it to.
            length = a.Header.contains("content-length") ? a.Header.value("content-length").toLongLong()
                     : (a.Status == 304 || a.Status == 204)  ? 0
                                                              : -1;
        }
    }
    close(fd);
    if (headerEnd < 0)
        return HttpAntwort{};
    a.Body = in.mid(headerEnd + 4);
    return a;
}

// An IPv4 address of this machine other than loopback, for a client that is not local; empty when
// the machine has none.
inline QString NonLoopbackAddress()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    QString found;
    for (ifaddrs *i = list; i && found.isEmpty(); i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come first.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, text, sizeof text))
            found = QString::fromLatin1(text);
    }
    freeifaddrs(list);
    return found;
}

// A port nobody listens on this moment.
inline quint16 FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    quint16 port = 0;
    // sin_port is still 0 here, which lets the kernel choose a free port; getsockname then reads
    // the choice back. If either call fails, the result is 0.
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}
