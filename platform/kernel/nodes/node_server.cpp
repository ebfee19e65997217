// The layer's character devices served over a Unix socket (node_server.h),
// one connection per open file.
#include "../kstub/node_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "../kstub/harness.h"
#include "../kstub/node_protocol.h"

namespace kstub {
namespace {

// One connection and the file it stands for. fd is the accepted socket; file stays closed until an
// open message succeeds. Serve's server thread owns the clients and closes both parts when Answer
// returns false or the serving ends.
struct Client {
    int fd;
    File file;
};

// Answers one message of a client; false when the connection is done.
bool Answer(Client &c, const std::vector<NodePath> &nodes) {
    // The message that was read is also the reply: op and request go back as they came, with
    // result and size set for the answer.
    kstub_node_msg m;
    if (!kstub_node_read_all(c.fd, &m, sizeof m)) return false;
    std::vector<uint8_t> arg;
    switch (m.op) {
        case KSTUB_NODE_OPEN: {
            // The path comes off the wire and may fill the array without a terminator, which the
            // comparison below needs.
            m.path[KSTUB_NODE_PATH_MAX - 1] = '\0';
            // This result stands when no node has the path or when the connection already has its
            // file open. A result other than 0 ends the connection once the reply is sent.
            m.result = -ENOENT;
            for (const NodePath &n : nodes)
                if (n.path == m.path && !c.file.IsOpen()) m.result = c.file.Open(n.major, n.minor);
            m.size = 0;
            return kstub_node_write_all(c.fd, &m, sizeof m) && m.result == 0;
        }
        case KSTUB_NODE_IOCTL: {
            // The argument is still unread here, so the stream could not go on at a message
            // boundary; the connection ends without a reply.
            if (m.size > KSTUB_NODE_ARG_MAX) return false;
            arg.resize(m.size);
            if (!kstub_node_read_all(c.fd, arg.data(), arg.size())) return false;
            uint32_t addr = 0;
            if (m.size) {
                // The module's user-space copies reach mapped bytes of the layer's user memory, so
                // the argument is placed there first. With size 0 the module gets address 0.
                addr = UserAlloc(m.size);
                UserWrite(addr, arg.data(), m.size);
            }
            m.result = static_cast<int32_t>(c.file.Ioctl(m.request, addr));
            // Read back whatever the result was, so the client sees what the driver wrote before
            // an error.
            if (m.size) arg = UserRead(addr, m.size);
            return kstub_node_write_all(c.fd, &m, sizeof m) && kstub_node_write_all(c.fd, arg.data(), arg.size());
        }
        case KSTUB_NODE_CLOSE:
            m.result = c.file.Close();
            m.size = 0;
            kstub_node_write_all(c.fd, &m, sizeof m);
            return false;
        default:
            return false;
    }
}

} // namespace

NodeServer::NodeServer(const std::string &socketPath, std::vector<NodePath> nodes)
    : socketPath_(socketPath), nodes_(std::move(nodes)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= keeps room for the terminating zero, which the copy below includes.
    if (socketPath.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + socketPath);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // A socket file left at this path would make bind fail.
    unlink(socketPath.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_, 8) != 0)
        throw std::runtime_error("cannot listen at " + socketPath + ": " + std::strerror(errno));
    chmod(socketPath.c_str(), 0777); // programs in the private root reach it as whoever they are there
}

NodeServer::~NodeServer() {
    if (listen_ >= 0) close(listen_);
    unlink(socketPath_.c_str());
}

void NodeServer::Serve(const std::function<void()> &fn) {
    // The calling thread ends the server's poll through this pipe: a byte written after fn makes
    // stop[0] readable.
    int stop[2];
    if (pipe(stop) != 0) throw std::runtime_error("pipe");
    std::thread server([&] {
        std::vector<std::unique_ptr<Client>> clients;
        for (;;) {
            // Built anew for each poll because clients come and go. Entries 0 and 1 are the pipe
            // and the listener, so client i is at fds[i + 2].
            std::vector<pollfd> fds{{stop[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (auto &c : clients) fds.push_back({c->fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents) break;
            // Going from the last to the first, an erase moves just the clients already visited,
            // and the lower indexes still match fds.
            for (size_t i = clients.size(); i-- > 0;) {
                if (!fds[i + 2].revents) continue;
                if (!Answer(*clients[i], nodes_)) {
                    if (clients[i]->file.IsOpen()) clients[i]->file.Close(); // as the client's exit
                    close(clients[i]->fd);
                    clients.erase(clients.begin() + static_cast<long>(i));
                }
            }
            // Accepted after the walk, since a new client has no entry in this round's fds.
            if (fds[1].revents & POLLIN) {
                int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) clients.push_back(std::make_unique<Client>(Client{fd, File()}));
            }
        }
        for (auto &c : clients) {
            if (c->file.IsOpen()) c->file.Close();
            close(c->fd);
        }
    });
    fn();
    const char bye = 0;
    kstub_node_write_all(stop[1], &bye, 1);
    // After the join the files are released and the layer belongs to the calling thread again.
    server.join();
    close(stop[0]);
    close(stop[1]);
}

} // namespace kstub
