// The ID-ROM nodes of the stand-in kernel layer, reached over a socket
// (kernel_nodes.h); one connection is one open node.
#include "kernel_nodes.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kstub/node_protocol.h"

namespace kernelnodes {
namespace {

// Callers close the descriptor before calling this, so close cannot overwrite errno.
int Fail(int err) {
    errno = err;
    return -1;
}

}  // namespace

const char *Socket() { return std::getenv("TAGMEM_KERNEL_SOCKET"); }

int Open(const char *socket, const char *node) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    kstub_node_msg m{};
    // The comparisons with >= keep room for the terminating zero that strcpy adds below.
    if (node == nullptr || std::strlen(node) >= sizeof m.path || std::strlen(socket) >= sizeof addr.sun_path) {
        return Fail(ENOENT);
    }
    std::strcpy(addr.sun_path, socket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return Fail(ENODEV);  // no kernel serves the nodes
    }
    m.op = KSTUB_NODE_OPEN;
    std::strcpy(m.path, node);
    // The reply overwrites the request in m.
    if (!kstub_node_write_all(fd, &m, sizeof m) || !kstub_node_read_all(fd, &m, sizeof m)) {
        close(fd);
        return Fail(EIO);
    }
    if (m.result != 0) {
        close(fd);
        // A negative result is a kernel error number, so -16 becomes errno 16; a positive one is
        // not expected and becomes EIO.
        return Fail(m.result < 0 ? -m.result : EIO);
    }
    return fd;
}

int Ioctl(int fd, unsigned long request, void *arg) {
    kstub_node_msg m{};
    m.op = KSTUB_NODE_IOCTL;
    m.request = static_cast<uint32_t>(request);
    // The size comes from the request number alone, and a request without an argument has size 0
    // and accepts a null arg.
    m.size = kstub_node_arg_size(m.request);
    if (m.size && arg == nullptr) return Fail(EFAULT);
    std::vector<uint8_t> bytes(m.size);
    if (m.size) std::memcpy(bytes.data(), arg, m.size);
    // The request header and the argument bytes go out, then a reply header comes back, which must
    // announce the same size.
    if (!kstub_node_write_all(fd, &m, sizeof m) || !kstub_node_write_all(fd, bytes.data(), bytes.size()) || !kstub_node_read_all(fd, &m, sizeof m) ||
        m.size != bytes.size()) {
        return Fail(EIO);
    }
    std::vector<uint8_t> back(m.size);
    // The argument bytes are read before the result is looked at, because they follow the header
    // even when the driver fails. Left unread, they would be taken for the next reply.
    if (!kstub_node_read_all(fd, back.data(), back.size())) return Fail(EIO);
    // Only what the driver changed is written: a record that it only reads
    // may be the caller's constant.
    if (m.size && std::memcmp(back.data(), arg, m.size) != 0) std::memcpy(arg, back.data(), m.size);
    if (m.result < 0) return Fail(-m.result);
    return m.result;
}

// Closes the descriptor whether or not the server answers, so the caller must not use it again
// even after -1.
int Close(int fd) {
    kstub_node_msg m{};
    m.op = KSTUB_NODE_CLOSE;
    bool answered = kstub_node_write_all(fd, &m, sizeof m) && kstub_node_read_all(fd, &m, sizeof m);
    close(fd);
    if (!answered) return Fail(EIO);
    return m.result < 0 ? Fail(-m.result) : 0;
}

}  // namespace kernelnodes
